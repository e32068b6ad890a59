// ShortcutsSettingsPane: the two shortcuts that accept a suggestion (the next word, the whole
// completion) with the options of accepting one word, what Escape does while a suggestion shows,
// and the three shortcuts that switch completions on and off. Each shortcut is a recorder bound
// to the key the shortcut listener and manager read; the switches and the picker write their
// settings through the shared observers. The attention banner at the top is evaluated again when
// the pane appears and whenever the settings window becomes key. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "completion/manager/shortcut_validators.h"
#include "platform/swiftui/declarative_views.h"
#include "platform/swiftui/view_context.h"
#include "settings/settings_services.h"

namespace quillet {

struct ShortcutsSettingsPane {
    SharedSettingsServices services{};
    // Made with the pane; each recorder takes its validator when it is made.
    std::shared_ptr<const BogusShortcutValidator> bogusShortcutValidator = std::make_shared<BogusShortcutValidator>();
    std::shared_ptr<const AppLifetimeShortcutValidator> appLifetimeShortcutValidator =
        std::make_shared<AppLifetimeShortcutValidator>();

    AnyView body(ViewContext& ctx) const;
};

}  // namespace quillet
