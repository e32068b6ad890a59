// SettingsView: the settings window's root. A sidebar of the panes in four sections, each
// entry with its attention marker, and the selected pane beside it. The selected pane and the
// badges are state its window manager owns, so an open window can be switched to a pane and
// its markers refreshed from outside. Contact Support is an action, never a selection. Main
// thread only.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "attention/attention_issue.h"
#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_context.h"
#include "preferences/urlcommands/pane_identifier.h"
#include "settings/settings_services.h"

namespace quillet {

using AttentionBadges = std::map<PaneIdentifier, AttentionIssue::Severity>;

struct SettingsMetricsWindow {
    static constexpr CGFloat minWidth = 800, minHeight = 600;
    static constexpr CGFloat idealWidth = 1000, idealHeight = 700;
    static constexpr CGFloat sidebarMinWidth = 180, sidebarIdealWidth = 200, sidebarMaxWidth = 250;
};

// The sidebar's sections, in order; Battery follows Shortcuts.
const std::vector<std::vector<PaneIdentifier>>& settingsSidebarSections();

// The pane the detail column shows for a selection: Contact Support shows About.
PaneIdentifier detailPane(PaneIdentifier selected);

struct SettingsView {
    State<PaneIdentifier> selectedPane;
    State<AttentionBadges> attentionBadges;
    // Contact Support's action; the selection stays as it is.
    std::function<void()> contactSupport;
    // The view of a pane; none: a placeholder with the pane's title.
    std::function<AnyView(PaneIdentifier)> makePane;
    // The badges of the current issues; none: the attention centre's.
    std::function<AttentionBadges()> currentBadges;
    // Whose model repository's availability the sidebar follows.
    SharedSettingsServices services{};

    // A split view: the sidebar, which refreshes the badges when it comes on screen, on either
    // notification and when the model's availability has flipped since the last pass, and the
    // selected pane beside it.
    AnyView body(ViewContext& ctx) const;
    AnyView sidebar() const;
    // Replaces the badges with the current ones.
    void refreshBadges() const;
};

// The page of a pane without a view of its own: its title in an empty group.
AnyView placeholderPane(PaneIdentifier pane);
// The view of each pane that has its own, over the services, else its placeholder.
AnyView settingsPane(const SharedSettingsServices& services, PaneIdentifier pane);

}  // namespace quillet
