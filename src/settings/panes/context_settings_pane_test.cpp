/*
 * Tests the context pane and its permission model against a simulated desktop, pasteboard and
 * system version. A test sets permissions and preferences, hosts the pane, and then acts through
 * its controls or posts the activation notification. Both paths deliver on the main queue, so each
 * action is followed by a run until idle before texts, stored values or opened settings are
 * checked. The preferences outlive a single pane, so the fixture resets them around each test.
 */
#include "settings/panes/context_settings_pane.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_pasteboard.h"
#include "platform/appkit/ns_switch.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_system.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/hosting_render_test_support.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/system/ns_notification_center.h"
#include "preferences/preference_observer.h"
#include "preferences/urlcommands/url_command.h"
#include "screencontext/cursor_line_alignment.h"
#include "screencontext/text_field_context_capture.h"
#include "settings/setupactions/setup_actions.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

using Access = NSPasteboard::AccessBehavior;

// Just the first sentence of the warning; showsText compares beginnings, so the advice that
// follows can be reworded without touching the tests.
constexpr const char* kWarning = "Quillet does not have permission to read the clipboard.";

void resetContextSettings() {
    TextFieldContextCapture::screenshotContextEnabled().reset();
    TextFieldContextCapture::pasteboardContextEnabled().reset();
    CursorLineAlignment::Settings::useScreenshotsForAppearance().reset();
}

class ContextSettingsPaneTest : public sim::SimTest {
protected:
    // Running until idle after the reset lets the published copies of the preferences catch up.
    // Otherwise a late delivery could reach a new model and look like a change of the switch.
    void SetUp() override {
        resetContextSettings();
        runtime.runUntilIdle();
    }
    void TearDown() override {
        resetContextSettings();
        // The web host is shared as well; left in place it would add links to the descriptions of
        // later tests.
        URLCommand::setWebHostForTesting(std::nullopt);
        runtime.runUntilIdle();
    }
    std::shared_ptr<NSHostingView> host() {
        auto h = std::make_shared<NSHostingView>(AnyView(ContextSettingsPane{}));
        h->setFrame(CGRect(0, 0, 600, 1000));
        h->update();
        runtime.runUntilIdle();
        return h;
    }
    // Matches the beginning because the descriptions end with text that varies, such as the
    // privacy link.
    static bool showsText(const ViewInspector& inspector, const std::string& start) {
        for (const auto* r : inspector.findAll("Text"))
            if (r->text.starts_with(start)) return true;
        return false;
    }
    // The model handles the notification on the main queue, so posting alone would leave the flags
    // as they were.
    void becomeActive() {
        NSNotificationCenter::defaultCenter().post(NSApplicationDidBecomeActiveNotification);
        runtime.runUntilIdle();
    }
};

TEST_F(ContextSettingsPaneTest, TheScreenDescriptionsUseTheOnePrivacyClauseAndEachLinkNamesItsCampaign) {
    URLCommand::setWebHostForTesting("quillet.example");
    const std::string clause = SetupActions::screenContentsPrivacyClause();
    struct Case {
        std::string text;
        std::string campaign;
        bool sharesClause;
    };
    const std::vector<Case> cases{
        {ContextSettingsPane::screenshotsDescription(true), "contextSettingsScreenshots", true},
        {ContextSettingsPane::screenshotsDescription(false), "contextSettingsScreenshotsNeedPermission", true},
        {ContextSettingsPane::clipboardDescription(), "contextSettingsClipboard", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.campaign);
        // Compares presence with expectation in both directions. An empty clause would be found in
        // any text and so fail the clipboard case.
        EXPECT_EQ(c.text.find(clause) != std::string::npos, c.sharesClause);
        EXPECT_TRUE(
            c.text.ends_with(" [Learn more about how Quillet protects your privacy](https://quillet.example/"
                             "help/privacy?utm_source=app&utm_medium=link&utm_campaign=" +
                             c.campaign + ")."));
    }
    // The screen text is kept with the typing history, so that promise is made only of the
    // clipboard.
    EXPECT_EQ(cases[0].text.find("never stored"), std::string::npos);
    EXPECT_EQ(cases[1].text.find("never stored"), std::string::npos);
    EXPECT_NE(cases[2].text.find("never stored or sent anywhere."), std::string::npos);

    // Without a host the link is left out together with its leading space, so the text must end
    // exactly at the promise's full stop.
    URLCommand::setWebHostForTesting(std::nullopt);
    EXPECT_TRUE(ContextSettingsPane::clipboardDescription().ends_with("never stored or sent anywhere."));
}

TEST_F(ContextSettingsPaneTest, WithoutScreenRecordingOnlyThePermissionRowShowsAndTheSettingsStayAsStored) {
    sim.desktop().permissions().screenRecording = false;
    // Set to false explicitly, so that the checks below can tell a kept value from one that the
    // button or the granted permission switched on.
    TextFieldContextCapture::screenshotContextEnabled().setValue(false);
    auto h = host();
    ViewInspector inspector(*h);
    // The inspector throws when it finds no such control, which shows that the switches are absent
    // and not merely disabled.
    EXPECT_THROW(inspector.toggle("Use screenshots for context"), Error);
    EXPECT_THROW(inspector.find("Use screenshots to improve suggestion appearance"), Error);
    EXPECT_TRUE(showsText(inspector, "Reading your screen requires Screen Recording permission."));

    inspector.button("Open System Settings").tap();
    runtime.runUntilIdle();
    // The button does two things: it makes one screen capture request and opens the settings page.
    // Neither may alter the two preferences checked next.
    EXPECT_EQ(sim.desktop().screenCaptureRequests(), 1);
    ASSERT_FALSE(sim.desktop().openedURLs().empty());
    EXPECT_EQ(sim.desktop().openedURLs().back().absoluteString(), SetupActions::kScreenRecordingSettingsURL);
    EXPECT_FALSE(TextFieldContextCapture::screenshotContextEnabled().value());
    EXPECT_TRUE(CursorLineAlignment::Settings::useScreenshotsForAppearance().value());

    // Granted in System Settings: coming back shows the switches with the stored values.
    sim.desktop().permissions().screenRecording = true;
    becomeActive();
    EXPECT_FALSE(dynamic_cast<NSSwitch&>(inspector.toggle("Use screenshots for context").view()).isOn());
    EXPECT_FALSE(showsText(inspector, "Reading your screen requires"));
}

TEST_F(ContextSettingsPaneTest, TheAlignmentRowIsDimmedWithScreenshotsOffAndKeepsItsValue) {
    CursorLineAlignment::Settings::useScreenshotsForAppearance().setValue(false);
    TextFieldContextCapture::screenshotContextEnabled().setValue(false);
    auto h = host();
    ViewInspector inspector(*h);
    // Looks the row up afresh on each use, since a rebuilt pane may have replaced the control
    // found earlier.
    const auto alignmentRow = [&] { return inspector.toggle("Use screenshots to improve suggestion appearance"); };
    EXPECT_FALSE(alignmentRow().record().enabled);
    // Acting on the disabled row must not reach the preference, so the stored false has to
    // survive.
    alignmentRow().set(true);
    runtime.runUntilIdle();
    EXPECT_FALSE(CursorLineAlignment::Settings::useScreenshotsForAppearance().value());

    inspector.toggle("Use screenshots for context").set(true);
    runtime.runUntilIdle();
    // Switching screenshots on enables the row but does not switch it on: it shows the false that
    // was stored all along.
    EXPECT_TRUE(alignmentRow().record().enabled);
    EXPECT_FALSE(dynamic_cast<NSSwitch&>(alignmentRow().view()).isOn());
}

TEST_F(ContextSettingsPaneTest, TheClipboardWarningFollowsTheSwitchTheSystemVersionAndTheAccessBehaviour) {
    struct Case {
        OperatingSystemVersion system;
        Access access;
        bool warns;
    };
    // The first two cases warn: denial on 15.5 and on 15.4, the first version that reports it.
    // With 15.3 the same denial gives no warning, and on 15.5 the other three behaviours give none
    // either.
    const std::vector<Case> cases{
        {{15, 5, 0}, Access::alwaysDeny, true},   {{15, 4, 0}, Access::alwaysDeny, true},
        {{15, 3, 0}, Access::alwaysDeny, false},  {{15, 5, 0}, Access::ask, false},
        {{15, 5, 0}, Access::alwaysAllow, false}, {{15, 5, 0}, Access::defaultBehavior, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.system.minorVersion) + " access " + std::to_string(int(c.access)));
        sim.system().setOperatingSystemVersion(c.system);
        NSPasteboard::general().setAccessBehavior(c.access);
        // Each case hosts a new pane, and the previous one is gone by then. A second live model
        // would also react to the switch and make the read count rise by two.
        auto h = host();
        ViewInspector inspector(*h);
        // The switch is still off here, so even a denial must not show yet.
        EXPECT_FALSE(showsText(inspector, kWarning));
        // The count keeps growing from case to case, so the test compares against the value just
        // before the switch is used.
        const auto reads = NSPasteboard::general().stringReadCount();
        inspector.toggle("Use clipboard for context").set(true);
        runtime.runUntilIdle();
        // Holds for 15.3 as well: the read does not depend on whether the system can report the
        // access behaviour.
        EXPECT_EQ(NSPasteboard::general().stringReadCount(), reads + 1) << "switching on reads the clipboard once";
        EXPECT_EQ(showsText(inspector, kWarning), c.warns);

        // Clears the warning without another read, and leaves the switch off as the starting point
        // of the next case.
        inspector.toggle("Use clipboard for context").set(false);
        runtime.runUntilIdle();
        EXPECT_FALSE(showsText(inspector, kWarning));
        EXPECT_EQ(NSPasteboard::general().stringReadCount(), reads + 1);
    }
}

TEST_F(ContextSettingsPaneTest, BecomingActiveChecksTheClipboardOnlyWhileItsSwitchIsOn) {
    auto h = host();
    ViewInspector inspector(*h);
    // Denied while the switch is off: refresh skips the clipboard, so the flag stays false
    // although the application became active.
    NSPasteboard::general().setAccessBehavior(Access::alwaysDeny);
    becomeActive();
    EXPECT_FALSE(showsText(inspector, kWarning));

    // On with access allowed, then denied in System Settings: the return shows the warning,
    // whose button opens the clipboard's privacy settings.
    NSPasteboard::general().setAccessBehavior(Access::alwaysAllow);
    // Switching on with access allowed leaves the flag false. The warning further down can
    // therefore come only from the later activation and not from the switch.
    inspector.toggle("Use clipboard for context").set(true);
    runtime.runUntilIdle();
    EXPECT_FALSE(showsText(inspector, kWarning));
    NSPasteboard::general().setAccessBehavior(Access::alwaysDeny);
    becomeActive();
    EXPECT_TRUE(showsText(inspector, kWarning));
    const auto buttons = inspector.findAll("Button");
    ASSERT_FALSE(buttons.empty());
    // The last button is the warning's, because the clipboard group follows the screenshot group
    // and the warning is its last row. The title would not single it out, as the row for a missing
    // screen permission has a button with the same one.
    dynamic_cast<NSButton&>(*buttons.back()->view).performClick();
    runtime.runUntilIdle();
    ASSERT_FALSE(sim.desktop().openedURLs().empty());
    EXPECT_EQ(sim.desktop().openedURLs().back().absoluteString(), ContextSettingsPane::kPasteboardSettingsURL);
}

TEST_F(ContextSettingsPaneTest, Renders) {
    URLCommand::setWebHostForTesting("quillet.example");
    const auto plain =
        sim::renderHostedInBothAppearances(sim.desktop(), AnyView(ContextSettingsPane{}), 600, "settings", "context");
    EXPECT_TRUE(plain.renders.light && plain.renders.dark);

    TextFieldContextCapture::pasteboardContextEnabled().setValue(true);
    NSPasteboard::general().setAccessBehavior(Access::alwaysDeny);
    // The switch has to reach its published copy before the pane is made. The new model then
    // starts with the switch on and finds the denial in its first refresh, without any change of
    // the switch.
    runtime.runUntilIdle();
    const auto warning = sim::renderHostedInBothAppearances(sim.desktop(), AnyView(ContextSettingsPane{}), 600,
                                                            "settings", "context-clipboard-warning");
    EXPECT_TRUE(warning.renders.light && warning.renders.dark);
    // Confirms that the rendered pane really contained the warning; the check before it only shows
    // that both appearances produced a result.
    EXPECT_TRUE(showsText(ViewInspector(*warning.host), kWarning));
}

}  // namespace
}  // namespace quillet
