#include "onboarding/pages/accessibility_onboarding_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analytics/analytics_test_support.h"
#include "onboarding/completed_onboarding_steps.h"
#include "onboarding/elements/stacked_element_kinds.h"
#include "onboarding/media/full_width_video_element.h"
#include "onboarding/onboarding_preference_keys.h"
#include "onboarding/onboarding_services_test_support.h"
#include "onboarding/pages/skippable_onboarding_view_controller.h"
#include "onboarding/window/onboarding_test_pages.h"
#include "onboarding/window/onboarding_window_controller_v2.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_page_controller.h"
#include "platform/net/url.h"
#include "platform/sim/sim_test.h"
#include "preferences/preferences_holder.h"
#include "settings/setupactions/setup_actions.h"

namespace quillet {
namespace {

class AccessibilityPageTest : public sim::SimTest {
protected:
    void SetUp() override {
        sim.desktop().permissions().accessibility = false;
        MainAppPreferences::sharedInstance().removeValue(OnboardingPreferenceKeys::completedOnboardingSteps);
    }
    void tick() {
        runtime.advance(std::chrono::seconds(1));
        runtime.runUntilIdle();
    }
    void settle() {
        runtime.advance(fromSeconds(NSPageController::kTransitionDuration));
        runtime.runUntilIdle();
    }
    void grant() { sim.desktop().permissions().accessibility = true; }
    std::vector<std::string> opened() {
        std::vector<std::string> addresses;
        for (const URL& url : sim.desktop().openedURLs()) addresses.push_back(url.absoluteString());
        return addresses;
    }
    std::vector<AnalyticsAttributes> attributesOf(const std::string& name) {
        std::vector<AnalyticsAttributes> found;
        for (const auto& event : analytics.recorder().events()) {
            if (event.name == name && event.attributes) found.push_back(*event.attributes);
        }
        return found;
    }
    bool completed(const std::string& type) {
        return completedOnboardingSteps(MainAppPreferences::sharedInstance()).count(type) > 0;
    }
    // The page wrapped as the first-run list wraps it, between two plain pages.
    void openWindow() {
        log = std::make_shared<std::vector<std::string>>();
        page = std::make_shared<AccessibilityOnboardingController>();
        wrapper = std::make_shared<SkippableOnboardingViewController>(page, 15.0);
        controller = std::make_shared<OnboardingWindowControllerV2>(testing::onboardingServices());
        controller->setViewControllers({std::make_shared<testing::RecordingPage>("first", log), wrapper,
                                        std::make_shared<testing::RecordingPage>("last", log)});
        controller->showWindow(nullptr);
        settle();
    }
    void click(NSButton& button) {
        button.performClick();
        settle();
    }
    int shown() const { return controller->pageController->selectedIndex(); }

    testing::RecordedAnalytics analytics;
    std::shared_ptr<std::vector<std::string>> log;
    std::shared_ptr<AccessibilityOnboardingController> page;
    std::shared_ptr<SkippableOnboardingViewController> wrapper;
    std::shared_ptr<OnboardingWindowControllerV2> controller;
};

TEST_F(AccessibilityPageTest, AlreadyTrustedItDoesNotPollAndLetsTheWindowOn) {
    grant();
    AccessibilityOnboardingController granted;
    EXPECT_FALSE(granted.isPolling());
    EXPECT_TRUE(granted.shouldBeSkipped());
    EXPECT_EQ(granted.forwardButtonTitle(), std::nullopt) << "the window's own title";
    EXPECT_TRUE(granted.shouldGoForward());
    EXPECT_TRUE(opened().empty());
    EXPECT_EQ(sim.desktop().trustPrompts(), 0) << "checking never makes the system ask";
}

TEST_F(AccessibilityPageTest, ThePageHoldsItsTextsAndTheLoopingVideo) {
    AccessibilityOnboardingController waiting;
    EXPECT_TRUE(waiting.isPolling());
    EXPECT_FALSE(waiting.animationsEnabled());
    ASSERT_EQ(waiting.elements().size(), 4u);
    ASSERT_TRUE(waiting.videoElement());
    const auto* row = dynamic_cast<const AlignedElement*>(waiting.elements().back().get());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->innerStackedElement, waiting.videoElement()) << "last, centred at its visible width";
    EXPECT_EQ(waiting.videoElement()->video().videoName, OnboardingVideo::accessibilityVentura().videoName);
    EXPECT_EQ(waiting.videoElement()->visibleWidth(), AccessibilityOnboardingController::kVideoVisibleSize.width);
    EXPECT_EQ(waiting.forwardButtonTitle(), "Authorize");
    EXPECT_EQ(sim.desktop().trustPrompts(), 0);
}

TEST_F(AccessibilityPageTest, AuthorizeRevealsTheProgramThenOpensThePaneAndStays) {
    openWindow();
    click(*controller->forwardButton);
    ASSERT_EQ(shown(), 1);
    EXPECT_EQ(controller->forwardButton->title(), "Authorize");
    click(*controller->forwardButton);
    const auto addresses = opened();
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_TRUE(addresses[0].starts_with("file://")) << "the Finder first, to drag the program from";
    EXPECT_EQ(addresses[1], SetupActions::kAccessibilitySettingsURL);
    EXPECT_EQ(shown(), 1) << "the page stays until the permission arrives";
    EXPECT_FALSE(completed(page->typeName()));
}

TEST_F(AccessibilityPageTest, AGrantWhileShownMovesTheWindowOnWithinOneTick) {
    openWindow();
    click(*controller->forwardButton);
    ASSERT_EQ(shown(), 1);
    tick();
    EXPECT_EQ(shown(), 1) << "nothing changed";
    grant();
    tick();
    settle();
    EXPECT_EQ(shown(), 2) << "without a click, through the wrapper";
    EXPECT_FALSE(page->isPolling());
    EXPECT_TRUE(completed(page->typeName()));
    EXPECT_EQ(attributesOf("AccessibilityOnboardingController.goForward"),
              (std::vector<AnalyticsAttributes>{{{"isSkipping", false}, {"accessibilityGranted", true}}}));

    // Back from the next page steps over the granted page.
    click(*controller->backButton);
    EXPECT_EQ(shown(), 0);
    controller->close();
    runtime.runUntilIdle();
}

TEST_F(AccessibilityPageTest, AGrantWhileAnotherPageIsShownOnlyUpdatesTheState) {
    // Moving on would press forward for the page that is shown, which may be halfway through
    // its own work.
    openWindow();
    ASSERT_EQ(shown(), 0);
    grant();
    tick();
    settle();
    EXPECT_EQ(shown(), 0) << "the shown page was not moved on";
    EXPECT_TRUE(page->permissionAvailable());
    EXPECT_FALSE(page->isPolling());
    EXPECT_FALSE(completed(page->typeName()));
    click(*controller->forwardButton);
    EXPECT_EQ(shown(), 2) << "the window steps over the granted page";
    controller->close();
    runtime.runUntilIdle();
}

TEST_F(AccessibilityPageTest, SkippingRecordsNothingAndClosingReportsTheTrustThen) {
    openWindow();
    click(*controller->forwardButton);
    ASSERT_EQ(shown(), 1);
    runtime.advance(std::chrono::seconds(15));
    runtime.runUntilIdle();
    ASSERT_TRUE(wrapper->skipButton());
    EXPECT_FALSE(wrapper->skipButton()->isHidden());
    click(*wrapper->skipButton());
    EXPECT_EQ(shown(), 2);
    EXPECT_EQ(attributesOf("AccessibilityOnboardingController.goForward"),
              (std::vector<AnalyticsAttributes>{{{"isSkipping", true}, {"accessibilityGranted", false}}}));
    EXPECT_FALSE(completed(page->typeName())) << "offered again at the next launch";

    for (const bool trustedAtClose : {false, true}) {
        SCOPED_TRACE(trustedAtClose ? "trusted" : "not trusted");
        analytics.recorder().clear();
        sim.desktop().permissions().accessibility = trustedAtClose;
        AccessibilityOnboardingController closing;
        closing.onboardingWillAbort();
        EXPECT_EQ(attributesOf("AccessibilityOnboardingController.aborting"),
                  (std::vector<AnalyticsAttributes>{{{"accessibilityGranted", trustedAtClose}}}));
    }
    controller->close();
    runtime.runUntilIdle();
}

}  // namespace
}  // namespace quillet
