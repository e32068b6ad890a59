/*
 * Exercises the page against a simulated desktop. Tests set the two permission flags, build a page
 * or advance the simulated clock so that it reads them, then check buttons, forward, polling and
 * the addresses opened. Pages are constructed directly where the offer itself is not under test,
 * so they exist even with both permissions granted.
 */
#include "onboarding/pages/permission_refresh_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analytics/analytics_test_support.h"
#include "platform/net/url.h"
#include "platform/sim/sim_test.h"
#include "settings/setupactions/setup_actions.h"

namespace quillet {
namespace {

// Shared tools for the tests: set changes the flags, tick lets the page notice them, and opened
// reports what the desktop was asked to open.
class PermissionRefreshTest : public sim::SimTest {
protected:
    // Changes the desktop only. A page already built shows the new values after its next refresh.
    void set(bool accessibility, bool screenRecording) {
        sim.desktop().permissions().accessibility = accessibility;
        sim.desktop().permissions().screenRecording = screenRecording;
    }
    // One second matches the page's timer period, so one call brings one check.
    void tick() { runtime.advance(std::chrono::seconds(1)); }
    // Collected afresh on each call, so back() gives the latest address at that moment.
    std::vector<std::string> opened() {
        std::vector<std::string> addresses;
        for (const URL& url : sim.desktop().openedURLs()) addresses.push_back(url.absoluteString());
        return addresses;
    }
    testing::RecordedAnalytics analytics;
};

TEST_F(PermissionRefreshTest, OfferedWhileEitherPermissionIsMissing) {
    struct Row {
        bool accessibility, screenRecording, offered;
    };
    // All four combinations, of which only the one with both permissions present yields no page.
    for (const Row row :
         {Row{true, true, false}, Row{false, true, true}, Row{true, false, true}, Row{false, false, true}}) {
        set(row.accessibility, row.screenRecording);
        EXPECT_EQ(PermissionRefreshController::makeIfNeeded() != nullptr, row.offered)
            << row.accessibility << row.screenRecording;
    }
    EXPECT_EQ(sim.desktop().trustPrompts(), 0) << "checking never asks";
}

TEST_F(PermissionRefreshTest, TheButtonsFollowThePermissionsAndReturnGoesToTheFirstMissingOne) {
    struct Row {
        bool accessibility, screenRecording;
        bool axEnabled, screenEnabled, finderEnabled, forward;
        const char* axReturn;
        const char* screenReturn;
    };
    // Third row as an example: with accessibility granted and screen recording missing, the first
    // button is off, the other two are on, forward is open and Return sits on screen recording.
    const std::vector<Row> rows = {
        {false, false, true, true, true, false, "\r", ""},
        {false, true, true, false, true, false, "\r", ""},
        {true, false, false, true, true, true, "", "\r"},
        {true, true, false, false, false, true, "", ""},
    };
    for (const Row& row : rows) {
        set(row.accessibility, row.screenRecording);
        // A new page for each row and no tick, so these values come from the refresh in the
        // constructor.
        PermissionRefreshController page;
        // Names the failing row by its flags, such as 10 for accessibility alone.
        const std::string label = std::to_string(row.accessibility) + std::to_string(row.screenRecording);
        EXPECT_EQ(page.accessibilityButton()->isEnabled(), row.axEnabled) << label;
        EXPECT_EQ(page.screenRecordingButton()->isEnabled(), row.screenEnabled) << label;
        EXPECT_EQ(page.finderButton()->isEnabled(), row.finderEnabled) << label;
        EXPECT_EQ(page.forwardButtonEnabled(), row.forward) << label;
        EXPECT_EQ(page.shouldGoForward(), row.forward) << label;
        EXPECT_EQ(page.accessibilityButton()->keyEquivalent(), row.axReturn) << label;
        EXPECT_EQ(page.screenRecordingButton()->keyEquivalent(), row.screenReturn) << label;
        EXPECT_EQ(page.accessibilityButton()->title(),
                  row.accessibility ? "✓ Accessibility Permission Granted" : "Open Accessibility Preferences");
        EXPECT_EQ(page.screenRecordingButton()->title(),
                  row.screenRecording ? "✓ Screen Recording Permission Granted" : "Open Screen Recording Preferences");
    }
}

// Grants arrive one at a time on a single page, which shows that a tick moves the state on and
// that accessibility alone opens forward without ending the polling.
TEST_F(PermissionRefreshTest, TheTicksFollowTheGrantsAndStopOnceBothArePresent) {
    set(false, false);
    PermissionRefreshController page;
    tick();
    EXPECT_TRUE(page.isPolling());
    set(true, false);
    tick();
    EXPECT_TRUE(page.forwardButtonEnabled());
    EXPECT_EQ(page.screenRecordingButton()->keyEquivalent(), "\r") << "Return moves to the next missing one";
    EXPECT_TRUE(page.isPolling());
    set(true, true);
    tick();
    EXPECT_FALSE(page.isPolling());
    EXPECT_FALSE(page.finderButton()->isEnabled());
}

// The grants come after the page has resigned. The accessibility button staying enabled shows that
// the old state was left alone, which a null timer pointer would not prove by itself.
TEST_F(PermissionRefreshTest, LeavingThePageStopsItsTimer) {
    set(false, false);
    PermissionRefreshController page;
    page.willResignCurrent();
    EXPECT_FALSE(page.isPolling());
    set(true, true);
    tick();
    EXPECT_TRUE(page.accessibilityButton()->isEnabled()) << "no tick after the page was left";
}

TEST_F(PermissionRefreshTest, TheButtonsRevealTheProgramAndOpenThePanes) {
    set(false, false);
    PermissionRefreshController page;
    EXPECT_TRUE(page.accessibilityButton()->sendAction());
    EXPECT_EQ(opened().back(), SetupActions::kAccessibilitySettingsURL);
    // One click leaves two entries, the program's location and then the settings pane, so back()
    // above sees the pane.
    EXPECT_EQ(opened().size(), 2u) << "the program first, in the Finder";
    EXPECT_TRUE(page.screenRecordingButton()->sendAction());
    EXPECT_EQ(opened().back(), SetupActions::kScreenRecordingSettingsURL);
    // Building the page and checking permissions add nothing to this count; the single request
    // comes from the click.
    EXPECT_EQ(sim.desktop().screenCaptureRequests(), 1);
    EXPECT_TRUE(page.finderButton()->sendAction());
    // Two entries from accessibility, one from screen recording and one from the Finder button
    // make four.
    EXPECT_EQ(opened().size(), 4u);
    EXPECT_TRUE(opened().back().starts_with("file://"));
}

}  // namespace
}  // namespace quillet
