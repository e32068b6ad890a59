// AppOverridesSettingsPane: the App Settings pane. A search field and the entry list (the
// default entry, the applications and the domains, each kind in a collapsible section) on the
// left, where applications are added with the chooser or by dropping them and domains in a
// popover; the selected entry, or a placeholder, on the right, under the notice of a change
// that could not be saved. Command-F moves the focus into the search field. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_context.h"
#include "settings/overrides/app_overrides_settings_view_model.h"

namespace quillet {

class NSWindow;
class NSView;

// An entry's icon in a square: its image, else the globe symbol.
AnyView overrideEntryIcon(const AppOverridesSettingsViewModel::OverrideEntry& entry, CGFloat side);

// One row of the list: icon, name (struck through when completions are off), the overrides
// marker and the recorded-text count.
struct OverrideEntryRow {
    AppOverridesSettingsViewModel::OverrideEntry entry;
    AnyView body(ViewContext& ctx) const;

    // "Completions disabled" for an entry whose completions are off, else none.
    static std::optional<std::string> rowHelp(const AppOverridesSettingsViewModel::OverrideEntry& entry);
    static std::string countHelp(std::int64_t count);
};

// What a dropped item hands over: the data of a file URL, or something else.
struct DroppedItem {
    std::string typeIdentifier;
    std::vector<std::uint8_t> data;
};

struct AppOverridesSettingsPane {
    static constexpr CGFloat kListWidth = 250;
    static constexpr CGFloat kDetailMinWidth = 400;
    static constexpr CGFloat kDetailIdealWidth = 500;
    static constexpr CGFloat kWindowWidth = 1060;

    // The hint under the domain field, and whether it is the red one.
    static std::string domainHint(std::string_view normalizedDomain);
    static bool domainHintIsError(std::string_view normalizedDomain);

    // The bundle a dropped item names: a file URL's data forming an absolute URL whose path
    // extension is exactly "app". None for anything else.
    static std::optional<URL> droppedApplication(const DroppedItem& item);

    // Widens a window narrower than the pane wants to 1,060 points, by the same amount on each
    // side, keeping its height and vertical position.
    static void widen(NSWindow& window);

    // Runs the chooser modally and adds the chosen application.
    static void chooseApplication(AppOverridesSettingsViewModel& model);

    // Makes the pane's model when it is first shown; none: over the services.
    std::function<std::shared_ptr<AppOverridesSettingsViewModel>()> makeModel;
    SharedSettingsServices services{};

    AnyView body(ViewContext& ctx) const;
};

}  // namespace quillet
