// Recording a new next-word shortcut in the settings window, then typing in another application:
// the settings window opens on the Shortcuts pane, a click on the next-word row's recorder and
// Option-Tab on the simulated keyboard store the shortcut, and the suggestions that follow are
// accepted word by word with it while a plain Tab is the field's own key again.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "completion/acceptance/accept_desktop_test_support.h"
#include "completion/manager/shortcut_listener.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/shortcut_recorder_view.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/system/user_defaults.h"
#include "preferences/urlcommands/pane_identifier.h"
#include "settings/settings_services_test_support.h"
#include "settings/settings_window_manager.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

using Keys = ShortcutPreferenceKeys;

class NextWordShortcutRecording : public testing::AcceptDesktopTest {
protected:
    ~NextWordShortcutRecording() override {
        settings.reset();
        listener.reset();
        runtime.runUntilIdle();
        for (const auto key : {Keys::acceptNextWordShortcutKey, Keys::acceptFullCompletionShortcutKey}) {
            UserDefaults::standard().removeObjectForKey(key);
        }
    }

    std::optional<Shortcut> stored(std::string_view key) const {
        const auto data = UserDefaults::standard().dataForKey(key);
        return data ? Shortcut::unarchive(*data) : std::nullopt;
    }

    // Clicks the recorder of the Shortcuts pane that is bound to `key`, where the pointer would.
    void clickRecorder(std::string_view key) {
        const ViewInspector inspector(*settings->hostingView());
        for (const auto* record : inspector.findAll("Representable")) {
            const auto* recorder = dynamic_cast<const ShortcutRecorderView*>(record->view.get());
            if (!recorder || recorder->associatedUserDefaultsKey() != key) continue;
            const CGPoint p = ViewInspector::Control(*record).centerInWindow();
            const NSWindow& window = *settings->settingsWindow();
            sim.desktop().mouse().click(NSScreen::flipped(window.convertRectToScreen(CGRect(p.x, p.y, 0, 0))).origin);
            runtime.runUntilIdle();
            return;
        }
        FAIL() << "no recorder for " << key;
    }

    std::shared_ptr<ShortcutListener> listener = ShortcutListener::create();
    std::unique_ptr<SettingsWindowManager> settings =
        std::make_unique<SettingsWindowManager>(testing::settingsServices(), [] {
            return SetupFacts{true, true, false, true};
        });
};

TEST_F(NextWordShortcutRecording, OptionTabRecordedForTheNextWordTakesOneWordAndAPlainTabReachesTheField) {
    ASSERT_TRUE(manager);
    script({"See the example text now"});

    settings->showSettings(PaneIdentifier::shortcuts);
    runtime.runUntilIdle();
    ASSERT_TRUE(settings->isShown());
    ASSERT_NO_THROW(ViewInspector(*settings->hostingView()).find("Complete only the next word"));
    clickRecorder(Keys::acceptNextWordShortcutKey);
    EXPECT_TRUE(listener->hotKeysPaused()) << "the recorder took the click";
    sim.desktop().keyboard().press(kVK_Tab, ModifierFlags::option);
    runtime.runUntilIdle();
    ASSERT_EQ(stored(Keys::acceptNextWordShortcutKey), Shortcut(kVK_Tab, ModifierFlags::option));
    EXPECT_FALSE(listener->hotKeysPaused());
    settings->close();
    runtime.runUntilIdle();

    sim::SimElement& field = openField("See the", " ");
    typeKeys("exa");
    ASSERT_EQ(shown(), "mple text now");

    pressKey(kVK_Tab, ModifierFlags::option);
    EXPECT_EQ(fieldText(), "See the example");
    EXPECT_EQ(shown(), " text now") << "the rest stays on screen";
    pressKey(kVK_Tab, ModifierFlags::option);
    EXPECT_EQ(fieldText(), "See the example text");

    // A plain Tab is no shortcut any more: the editor gets it, and the suggestion is not taken.
    pressKey(kVK_Tab);
    EXPECT_EQ(fieldText(), "See the example text\t");
    EXPECT_EQ(field.text()->text().find("now"), std::string::npos);
}

}  // namespace
}  // namespace quillet
