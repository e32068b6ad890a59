/*
 * Runs the shortcuts pane against a simulated desktop and reads back what it shows and stores. A
 * test changes a setting through the pane's controls, through a recorder or straight in the user
 * defaults, lets the runtime go idle so the pane can follow, then looks at the view records or the
 * stored value. The stored settings and the desktop's Secure Input state are shared beyond one
 * pane, so the fixture resets them around each test. One test needs a real key window and builds
 * it itself; the render test leaves the hosting to its helper.
 */
#include "settings/panes/shortcuts_settings_pane.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "attention/attention_center.h"
#include "completion/acceptance/accept_settings.h"
#include "completion/manager/escape_behavior.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/shortcut_recorder_view.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/system/ns_notification_center.h"
#include "platform/system/user_defaults.h"
#include "preferences/preferences_holder.h"
#include "settings/panes/pane_render_test_support.h"
#include "settings/panes/shortcut_recorder_wrapper.h"
#include "settings/panes/shortcut_warnings.h"
#include "settings/settings_services_test_support.h"
#include "settings/settings_window_notifications.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

using Keys = ShortcutPreferenceKeys;

class ShortcutsSettingsPaneTest : public sim::SimTest {
protected:
    // Cleared before as well as after, so a test that expects nothing stored does not depend on
    // what ran earlier.
    void SetUp() override { clear(); }
    void TearDown() override {
        // The pane goes first, so clearing the settings below does not make a live view follow
        // each removal.
        host.reset();
        // Ends the hold that the banner test gives to another process; left in place, it could
        // block plain-key shortcuts in a later test.
        sim.desktop().setSecureInput(std::nullopt);
        clear();
        // Work queued by the clearing finishes here and does not run on into the next test.
        runtime.runUntilIdle();
    }
    static void clear() {
        escapeBehaviorSetting().reset();
        AcceptSettings::addSpaceAfterAcceptedWord().reset();
        AcceptSettings::includeTrailingPunctuation().reset();
        // One key for each of the pane's five recorders. A recorder added to the pane needs its
        // key here too, or its recording stays behind for the next test.
        for (const auto key :
             {Keys::acceptNextWordShortcutKey, Keys::acceptFullCompletionShortcutKey, Keys::forceActivateShortcutKey,
              Keys::temporaryToggleShortcutKey, Keys::globalToggleShortcutKey}) {
            UserDefaults::standard().removeObjectForKey(key);
        }
    }
    void show() {
        // Hosted without a window, which is enough to build, read and operate the pane, but not to
        // send it key presses.
        host = std::make_shared<NSHostingView>(AnyView(ShortcutsSettingsPane{testing::settingsServices()}));
        host->setFrame(CGRect(0, 0, 640, 1000));
        // The first pass builds the views; the idle run after it lets the work that pass started
        // settle before a test looks.
        host->update();
        runtime.runUntilIdle();
    }
    // Takes a new inspector for each question, so the answer comes from the pane as it stands now
    // and not from an earlier look.
    bool shows(const std::string& text) const { return ViewInspector(*host).shows(text); }
    std::shared_ptr<NSHostingView> host;
};

TEST_F(ShortcutsSettingsPaneTest, FiveRecordersTheEscapePickerAndTheTwoSwitchesWriteTheirSettings) {
    show();
    ViewInspector inspector(*host);
    // A "Representable" record is a wrapped AppKit view. The recorders are the only ones in this
    // pane, so wrapping another AppKit control in it would change this count.
    EXPECT_EQ(inspector.findAll("Representable").size(), 5u);
    auto picker = inspector.picker("When you press Escape");
    EXPECT_EQ(picker.selectedTitle(), "Pause completions for a few seconds") << "nothing stored";
    // Compared as a whole vector, so the order of the rows is fixed along with their wording.
    EXPECT_EQ(picker.menuRows(), (std::vector<std::string>{"Pause completions for a few seconds",
                                                           "Turn completions off until I switch apps",
                                                           "Do nothing (always send Escape to the app)"}));
    picker.selectTitle("Do nothing (always send Escape to the app)");
    runtime.runUntilIdle();
    // The stored form is a string, not a position in the menu. Renaming it would make choices
    // already saved read as the default, as the end of this test shows for a string that names no
    // case.
    EXPECT_EQ(UserDefaults::standard().stringForKey(Keys::escapeBehavior), "passToApp");
    EXPECT_EQ(ViewInspector(*host).picker("When you press Escape").selectedTitle(),
              "Do nothing (always send Escape to the app)");

    ViewInspector(*host).toggle("Include trailing space").set(true);
    ViewInspector(*host).toggle("Include trailing punctuation").set(true);
    runtime.runUntilIdle();
    // Read through the settings' own accessors, so a toggle bound to the wrong key fails here even
    // if it looks switched on.
    EXPECT_TRUE(AcceptSettings::addSpaceAfterAcceptedWord().value());
    EXPECT_TRUE(AcceptSettings::includeTrailingPunctuation().value());

    // A stored behaviour that names no case reads as the default.
    UserDefaults::standard().setObject(PropertyList("sometimes"), Keys::escapeBehavior);
    // The value was written behind the open pane, so this also checks that the picker follows the
    // store without being built again. It showed "Do nothing" until now, so the default cannot be
    // a leftover.
    runtime.runUntilIdle();
    EXPECT_EQ(ViewInspector(*host).picker("When you press Escape").selectedTitle(),
              "Pause completions for a few seconds");
}

TEST_F(ShortcutsSettingsPaneTest, TheTypingKeyWarningsStandUnderTheirRecorders) {
    show();
    // A shortcut is stored as its archive inside a property list, the same form the pane reads.
    // The modifier value 0 makes it a bare D, which is what calls for the typing warning.
    UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_ANSI_D, 0).archive()),
                                       Keys::acceptNextWordShortcutKey);
    // Tab writes no letter, so at first only the next-word shortcut is on a letter key.
    UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_Tab, 0).archive()),
                                       Keys::acceptFullCompletionShortcutKey);
    runtime.runUntilIdle();
    EXPECT_TRUE(
        shows("“D” is a key you write with. While a suggestion is showing, pressing it accepts the next word "
              "instead of writing “D”. We recommend using Tab or the key above Tab."));
    // Now both shortcuts are a bare D. The sentence expected next says "the suggestion" where the
    // first said "the next word", so the first recorder's warning cannot satisfy it.
    UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_ANSI_D, 0).archive()),
                                       Keys::acceptFullCompletionShortcutKey);
    runtime.runUntilIdle();
    EXPECT_TRUE(
        shows("“D” is a key you write with. While a suggestion is showing, pressing it accepts the suggestion "
              "instead of writing “D”. We recommend using Tab or the key above Tab."));
}

// Recording a combination another of the program's shortcuts has is kept, and a warning in the
// warnings' style names the other shortcut under the recorder; so is one the system holds.
TEST_F(ShortcutsSettingsPaneTest, ACombinationAlreadyUsedIsRecordedAndWarnedAboutUnderItsRecorder) {
    sim.desktop().keyboard().setLayout("com.apple.keylayout.US");
    const Shortcut optionTab(kVK_Tab, ModifierFlags::option);
    // Stored before the pane is made: the next-word shortcut already has the combination when the
    // other recorder is given it.
    UserDefaults::standard().setObject(PropertyList(optionTab.archive()), Keys::acceptNextWordShortcutKey);
    host = std::make_shared<NSHostingView>(AnyView(ShortcutsSettingsPane{testing::settingsServices()}));
    // Key presses go to the key window of the active application, so recording needs the pane in a
    // real window, the application active and that window key.
    NSWindow window(CGRect(100, 100, 640, 1000), NSWindow::titled);
    window.setContentView(host);
    host->setFrame(window.contentView()->bounds());
    NSApplication::shared().activate(true);
    window.makeKeyAndOrderFront(nullptr);
    runtime.runUntilIdle();
    window.layoutIfNeeded();
    // Finds a recorder by the defaults key it writes, so the order of the rows does not matter. It
    // searches again on each call, because a pass may have changed the views, and throws when
    // there is none, which ends the test with a message instead of a null access.
    const auto recorder = [&](std::string_view key) -> ShortcutRecorderView& {
        for (const auto* r : ViewInspector(*host).findAll("Representable")) {
            if (auto* view = dynamic_cast<ShortcutRecorderView*>(r->view.get());
                view && view->associatedUserDefaultsKey() == key) {
                return *view;
            }
        }
        throw std::runtime_error("no recorder");
    };
    // Each sentence names the other shortcut: this one belongs under the force-activate row, the
    // next under the next-word row.
    const std::string forceWarning =
        "“⌥⇥” is also the shortcut for “Complete only the next word”, so only one of the two can work. Please pick "
        "a different combination.";
    const std::string wordWarning =
        "“⌥⇥” is also the shortcut for “Force-activate completions”, so only one of the two can work. Please pick a "
        "different combination.";
    // Only one shortcut has the combination so far, so the conflict must come from the recording
    // below.
    EXPECT_FALSE(shows(forceWarning));

    // The press travels through the simulated keyboard to the recorder, which takes the
    // combination and stops recording by itself; nothing here stops it.
    recorder(Keys::forceActivateShortcutKey).startRecording();
    sim.desktop().keyboard().press(kVK_Tab, ModifierFlags::option);
    runtime.runUntilIdle();
    EXPECT_FALSE(recorder(Keys::forceActivateShortcutKey).isRecording());
    EXPECT_EQ(storedShortcut(Keys::forceActivateShortcutKey), optionTab) << "the recording is kept";
    // Fatal on failure, because the line with this text is looked up and its font read below.
    ASSERT_TRUE(shows(forceWarning)) << ViewInspector(*host).dump();
    EXPECT_TRUE(shows(wordWarning)) << "both rows tell";
    // In the warnings' own style: the orange triangle beside a secondary 11-point line.
    const auto& line = ViewInspector(*host).find(forceWarning);
    EXPECT_EQ(line.style, ForegroundStyle::secondary().name());
    ASSERT_TRUE(line.font);
    EXPECT_EQ(*line.font, Font::system(11));
    // Under its own recorder: after the force-activate row, before the next one.
    const auto records = host->records();
    // An index equal to records.size() means "not found". With 40 records, a missing warning stays
    // at 40, and 40 is not below a next row of at most 40, so the second comparison fails; a
    // missing force-activate row fails the first.
    std::size_t row = records.size(), warning = records.size(), next = records.size();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i]->text == "Force-activate completions") row = i;
        if (records[i]->text == forceWarning) warning = i;
        if (records[i]->text == "Temporarily toggle completions in the current app") next = i;
    }
    EXPECT_LT(row, warning);
    EXPECT_LT(warning, next);

    // Another combination: both warnings go.
    recorder(Keys::forceActivateShortcutKey).startRecording();
    // The next-word shortcut still has Option-Tab. Moving just one of the pair ends the conflict
    // for both, so both rows must drop their warnings.
    sim.desktop().keyboard().press(kVK_ANSI_F, ModifierFlags::control | ModifierFlags::option);
    runtime.runUntilIdle();
    EXPECT_FALSE(shows(forceWarning));
    EXPECT_FALSE(shows(wordWarning));

    // A combination the system holds.
    sim.desktop().input().reserveHotKey(kVK_Space, ModifierFlags::command, 77);
    // Written to the store instead of recorded, so the warning has to follow from the stored
    // value, however it came there.
    UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_Space, ModifierFlags::command).archive()),
                                       Keys::globalToggleShortcutKey);
    runtime.runUntilIdle();
    EXPECT_TRUE(
        shows("“⌘Space” is already used by a system-wide shortcut, so Quillet can't receive it. Please pick a "
              "different combination."));
    // The window is local to this test while the host lives until TearDown, so it leaves the
    // screen while both still exist.
    window.orderOut(nullptr);
}

TEST_F(ShortcutsSettingsPaneTest, TheBannerIsEvaluatedAgainWhenTheSettingsWindowBecomesKey) {
    // The full-accept shortcut is a plain key, which Secure Input held by another application blocks.
    sim.desktop().keyboard().setLayout("com.apple.keylayout.US");
    MainAppPreferences::sharedInstance().setData(Shortcut(kVK_ANSI_Grave, 0).archive(),
                                                 Keys::acceptFullCompletionShortcutKey);
    show();
    // The plain key alone raises no issue; it takes a process holding Secure Input as well.
    EXPECT_FALSE(AttentionCenter::secureInputIssue());
    // Secure Input is held by process id, so a second application has to be running to be the
    // holder.
    auto& vault =
        sim.desktop().launch({.bundleIdentifier = "com.example.Vault", .name = "Vault Agent", .activationPolicy = 1});
    sim.desktop().setSecureInput(vault.pid());
    runtime.runUntilIdle();
    const auto issue = AttentionCenter::secureInputIssue();
    // Fatal on failure, since the banner's title is read from here on.
    ASSERT_TRUE(issue && issue->banner);
    EXPECT_FALSE(shows(issue->banner->title)) << "the banner is read again only when asked";
    // No window was made in this test, so the posted notification is the only thing that can
    // prompt the pane to look again.
    NSNotificationCenter::defaultCenter().post(kSettingsWindowDidBecomeKey);
    runtime.runUntilIdle();
    ASSERT_TRUE(shows(issue->banner->title));
    // At the top: before every row of the pane.
    const auto records = host->records();
    // The first match of each text counts, so a later repeat of the title or the row name cannot
    // move its index. Both start at records.size(), meaning not found.
    std::size_t banner = records.size(), firstRow = records.size();
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i]->text == issue->banner->title && banner == records.size()) banner = i;
        if (records[i]->text == "Complete only the next word" && firstRow == records.size()) firstRow = i;
    }
    EXPECT_LT(banner, firstRow);
}

TEST_F(ShortcutsSettingsPaneTest, Renders) {
    // A key code names a place on the keyboard and the layout decides its letter, so the layout is
    // fixed for the letters in the rendered warnings.
    sim.desktop().keyboard().setLayout("com.apple.keylayout.US");
    // A bare D and Shift-S both write a letter, so each of the two accept recorders has a typing
    // key in this picture.
    UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_ANSI_D, 0).archive()),
                                       Keys::acceptNextWordShortcutKey);
    UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_ANSI_S, ModifierFlags::shift).archive()),
                                       Keys::acceptFullCompletionShortcutKey);
    // The helper makes and returns its own host; the fixture's stays null throughout this test.
    const auto warnings = testing_support::renderPane(
        sim.desktop(), runtime, AnyView(ShortcutsSettingsPane{testing::settingsServices()}), "shortcuts-warnings");
    ASSERT_TRUE(warnings.renders.light && warnings.renders.dark);

    // Two shortcuts on one combination.
    UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_Tab, ModifierFlags::option).archive()),
                                       Keys::acceptNextWordShortcutKey);
    UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_Tab, ModifierFlags::option).archive()),
                                       Keys::forceActivateShortcutKey);
    const auto conflict = testing_support::renderPane(
        sim.desktop(), runtime, AnyView(ShortcutsSettingsPane{testing::settingsServices()}), "shortcuts-conflict");
    ASSERT_TRUE(conflict.renders.light && conflict.renders.dark);
    // Without this the force-activate row would still hold Option-Tab in the next picture.
    UserDefaults::standard().removeObjectForKey(Keys::forceActivateShortcutKey);
    UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_ANSI_D, 0).archive()),
                                       Keys::acceptNextWordShortcutKey);

    UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_Tab, 0).archive()), Keys::acceptNextWordShortcutKey);
    const auto recording =
        testing_support::renderPane(sim.desktop(), runtime, AnyView(ShortcutsSettingsPane{testing::settingsServices()}),
                                    "shortcuts-recording", [](auto& render) {
                                        // Index 1 is the second recorder in the pane's order. Both
                                        // at() and the cast to a reference throw if the rows
                                        // change, so a wrong view is not put into recording
                                        // unnoticed.
                                        const auto recorders = ViewInspector(*render.host).findAll("Representable");
                                        dynamic_cast<ShortcutRecorderView&>(*recorders.at(1)->view).startRecording();
                                    });
    ASSERT_TRUE(recording.renders.light && recording.renders.dark);
    const auto recorders = ViewInspector(*recording.host).findAll("Representable");
    // Checked on the host the helper gave back: the recorder must still be recording once the
    // rendering is over.
    EXPECT_TRUE(dynamic_cast<ShortcutRecorderView&>(*recorders.at(1)->view).isRecording());
}

}  // namespace
}  // namespace quillet
