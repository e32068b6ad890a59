#include "onboarding/pages/screen_recording_onboarding_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analytics/analytics_test_support.h"
#include "onboarding/completed_onboarding_steps.h"
#include "onboarding/onboarding_preference_keys.h"
#include "onboarding/onboarding_services_test_support.h"
#include "onboarding/window/onboarding_test_pages.h"
#include "onboarding/window/onboarding_window_controller_v2.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_page_controller.h"
#include "platform/sim/sim_test.h"
#include "preferences/preferences_holder.h"

namespace quillet {
namespace {

class Forwards final : public OnboardingWindowControllerV2ElementDelegate {
public:
    void willChangeButtonStates() override {}
    void didChangeButtonStates() override {}
    void willChangeForwardButtonTitle() override { log.push_back("will"); }
    void didChangeForwardButtonTitle() override { log.push_back("did"); }
    void performForwardAction(const void*) override { log.push_back("forward"); }
    std::vector<std::string> log;
};

class ScreenRecordingPageTest : public sim::SimTest {
protected:
    void SetUp() override {
        sim.desktop().permissions().screenRecording = false;
        MainAppPreferences::sharedInstance().removeValue(OnboardingPreferenceKeys::completedOnboardingSteps);
    }
    void tick() { runtime.advance(std::chrono::seconds(1)); }
    void grant() { sim.desktop().permissions().screenRecording = true; }
    std::optional<AnalyticsAttributes> attributesOf(const std::string& name) {
        for (const auto& event : analytics.recorder().events()) {
            if (event.name == name) return event.attributes;
        }
        return std::nullopt;
    }
    testing::RecordedAnalytics analytics;
};

TEST_F(ScreenRecordingPageTest, AlreadyGrantedItDoesNotPollAndIsSteppedOver) {
    grant();
    ScreenRecordingOnboardingController page;
    EXPECT_FALSE(page.isPolling());
    EXPECT_TRUE(page.shouldBeSkipped());
    EXPECT_EQ(page.forwardButtonTitle(), std::nullopt);
}

TEST_F(ScreenRecordingPageTest, ForwardAsksForThePermissionAndMovesOnInEveryCase) {
    ScreenRecordingOnboardingController page;
    EXPECT_TRUE(page.isPolling());
    EXPECT_FALSE(page.shouldBeSkipped());
    EXPECT_EQ(page.forwardButtonTitle(), "Grant Permission");
    EXPECT_TRUE(page.shouldGoForward());
    EXPECT_EQ(sim.desktop().screenCaptureRequests(), 1);
    EXPECT_FALSE(page.animationsEnabled());
}

TEST_F(ScreenRecordingPageTest, AGrantWhileShownMovesOnWithinOneTickAndStopsPolling) {
    const auto page = std::make_shared<ScreenRecordingOnboardingController>();
    const auto window = std::make_shared<Forwards>();
    page->setDelegate(window);
    page->didBecomeCurrent();
    tick();
    EXPECT_TRUE(window->log.empty()) << "nothing changed";
    grant();
    tick();
    EXPECT_EQ(window->log, (std::vector<std::string>{"will", "did", "forward"}));
    EXPECT_TRUE(page->permissionAvailable());
    EXPECT_FALSE(page->isPolling());
    EXPECT_EQ(page->forwardButtonTitle(), std::nullopt);
    tick();
    EXPECT_EQ(window->log.size(), 3u);
}

TEST_F(ScreenRecordingPageTest, AGrantWhileAnotherPageIsShownOnlyUpdatesTheState) {
    // Moving on would press forward for the page that is shown, which may be halfway through
    // its own work (an address being typed).
    const auto page = std::make_shared<ScreenRecordingOnboardingController>();
    const auto window = std::make_shared<Forwards>();
    page->setDelegate(window);
    page->didBecomeCurrent();
    page->willResignCurrent();
    grant();
    tick();
    EXPECT_EQ(window->log, (std::vector<std::string>{"will", "did"}));
    EXPECT_TRUE(page->shouldBeSkipped());
    EXPECT_FALSE(page->isPolling());
}

TEST_F(ScreenRecordingPageTest, InTheWindowAGrantElsewhereLetsTheWindowStepOverThePage) {
    const auto log = std::make_shared<std::vector<std::string>>();
    const auto first = std::make_shared<testing::RecordingPage>("first", log);
    const auto page = std::make_shared<ScreenRecordingOnboardingController>();
    const auto last = std::make_shared<testing::RecordingPage>("last", log);
    const auto controller = std::make_shared<OnboardingWindowControllerV2>(testing::onboardingServices());
    controller->setViewControllers({first, page, last});
    controller->showWindow(nullptr);
    runtime.runUntilIdle();
    grant();
    tick();
    runtime.advance(fromSeconds(NSPageController::kTransitionDuration));
    runtime.runUntilIdle();
    EXPECT_EQ(controller->pageController->selectedIndex(), 0) << "the shown page was not moved on";
    controller->forwardButton->performClick();
    runtime.advance(fromSeconds(NSPageController::kTransitionDuration));
    runtime.runUntilIdle();
    EXPECT_EQ(controller->pageController->selectedIndex(), 2);
    controller->backButton->performClick();
    runtime.advance(fromSeconds(NSPageController::kTransitionDuration));
    runtime.runUntilIdle();
    EXPECT_EQ(controller->pageController->selectedIndex(), 0) << "Back steps over it too";
    controller->close();
    runtime.runUntilIdle();
}

TEST_F(ScreenRecordingPageTest, CompletingRecordsTheStepUnlessSkippedAndReportsTheGrant) {
    ScreenRecordingOnboardingController page;
    bool went = false;
    page.complete(true, [&](bool go) { went = go; });
    EXPECT_TRUE(went);
    EXPECT_FALSE(completedOnboardingSteps(MainAppPreferences::sharedInstance()).count(page.typeName()));
    EXPECT_EQ(attributesOf("ScreenRecordingOnboardingController.goForward"),
              (AnalyticsAttributes{{"isSkipping", true}, {"screenRecordingGranted", false}}));
    grant();
    page.complete(false, nullptr);
    EXPECT_TRUE(completedOnboardingSteps(MainAppPreferences::sharedInstance()).count(page.typeName()));
    page.onboardingWillAbort();
    EXPECT_EQ(attributesOf("ScreenRecordingOnboardingController.aborting"),
              (AnalyticsAttributes{{"screenRecordingGranted", true}}));
}

}  // namespace
}  // namespace quillet
