#include "onboarding/pages/skippable_onboarding_view_controller.h"

#include <gtest/gtest.h>

#include "analytics/analytics_test_support.h"
#include "onboarding/onboarding_services_test_support.h"
#include "onboarding/window/onboarding_test_pages.h"
#include "onboarding/window/onboarding_window_controller_v2.h"
#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_button.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

using testing::RecordingPage;

class SkippableTest : public sim::SimTest {
protected:
    // A shown window whose page `at` (of three) is wrapped with that delay.
    void open(int at, double delay) {
        OnboardingPages list;
        for (int i = 0; i < 3; ++i) {
            auto page = std::make_shared<RecordingPage>("p" + std::to_string(i), log);
            pages.push_back(page);
            if (i == at) {
                wrapper = std::make_shared<SkippableOnboardingViewController>(page, delay);
                list.push_back(wrapper);
            } else {
                list.push_back(page);
            }
        }
        controller = std::make_shared<OnboardingWindowControllerV2>(testing::onboardingServices());
        controller->setViewControllers(std::move(list));
        controller->showWindow(nullptr);
        runtime.runUntilIdle();
        log->clear();
    }
    void settle() {
        runtime.advance(fromSeconds(NSPageController::kTransitionDuration));
        runtime.runUntilIdle();
    }
    bool skipInWindow() const {
        return wrapper->skipButton() && wrapper->skipButton()->superview() == controller->window()->contentView().get();
    }

    testing::RecordedAnalytics analytics;
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::vector<std::shared_ptr<RecordingPage>> pages;
    std::shared_ptr<SkippableOnboardingViewController> wrapper;
    std::shared_ptr<OnboardingWindowControllerV2> controller;
};

TEST_F(SkippableTest, TheSkipLinkWaitsItsDelayThenShowsAtTheTopRight) {
    open(0, 15);
    EXPECT_EQ(wrapper->typeName(), "SkippableOnboardingViewController<p0>");
    ASSERT_TRUE(wrapper->skipButton());
    EXPECT_EQ(wrapper->skipButton()->title(), "Skip");
    EXPECT_TRUE(skipInWindow());
    EXPECT_TRUE(wrapper->skipButton()->isHidden());
    runtime.advance(fromSeconds(14.9));
    EXPECT_TRUE(wrapper->skipButton()->isHidden()) << "no skipping in the first 15 s";
    runtime.advance(fromSeconds(0.2));
    EXPECT_FALSE(wrapper->skipButton()->isHidden());
    controller->window()->layoutIfNeeded();
    const CGRect frame = wrapper->skipButton()->frame();
    EXPECT_EQ(frame.maxX(), 880 - 2);
    EXPECT_GT(frame.minY(), 560) << "near the top";
}

TEST_F(SkippableTest, WithoutADelayTheLinkFadesInAtOnce) {
    open(0, 0);
    EXPECT_FALSE(wrapper->skipButton()->isHidden());
    ASSERT_TRUE(skipInWindow());
    const auto layer = wrapper->skipButton()->layer();
    EXPECT_EQ(layer->presentation().opacity, 0);
    runtime.advance(fromSeconds(0.1));
    EXPECT_GT(layer->presentation().opacity, 0);
    EXPECT_LT(layer->presentation().opacity, 1);
    runtime.advance(fromSeconds(0.2));
    EXPECT_EQ(layer->presentation().opacity, 1);
}

// The link's click sends "skipForward:" up the responder chain to the window controller, which
// moves on past a page that would not let the forward button go.
TEST_F(SkippableTest, SkipMovesOnPastAPageThatSaysNo) {
    open(0, 0);
    pages[0]->allowForward = false;
    controller->forward(nullptr);
    EXPECT_EQ(controller->pageController->selectedIndex(), 0);
    log->clear();
    wrapper->skipButton()->performClick();
    EXPECT_FALSE(wrapper->isSkipping());
    EXPECT_EQ(*log, (std::vector<std::string>{"p0.willGoForward", "p0.complete", "p0.willResignCurrent"}))
        << "asked nothing, it completes skipping";
    EXPECT_EQ(pages[0]->lastSkipping, true);
    settle();
    EXPECT_EQ(controller->pageController->selectedIndex(), 1);

    wrapper->shouldBeUnskippable = true;
    log->clear();
    wrapper->skip(nullptr);
    EXPECT_TRUE(log->empty()) << "an unskippable wrapper does nothing";
}

TEST_F(SkippableTest, BackRemovesTheLinkAndReturningShowsItAgain) {
    open(1, 0);
    EXPECT_FALSE(skipInWindow()) << "not current yet";
    controller->forward(nullptr);
    settle();
    EXPECT_TRUE(skipInWindow());
    controller->back(nullptr);
    settle();
    runtime.runUntilIdle();
    EXPECT_EQ(controller->pageController->selectedIndex(), 0);
    EXPECT_FALSE(wrapper->skipButton()->superview());
    controller->forward(nullptr);
    settle();
    EXPECT_TRUE(skipInWindow());
    EXPECT_FALSE(controller->window()->unsatisfiedConstraintCount());
}

// The wrapper's view is placed by constraints: the page area shows it, and the page inside,
// where an unwrapped page would be, whether it is the first page or arrives by a change.
TEST_F(SkippableTest, TheWrappedPageFillsThePageArea) {
    for (const int at : {0, 1}) {
        SCOPED_TRACE(at);
        pages.clear();
        open(at, 0);
        if (at == 1) {
            controller->forward(nullptr);
            settle();
        }
        controller->window()->layoutIfNeeded();
        const CGRect area = controller->pageController->view()->bounds();
        EXPECT_EQ(wrapper->view()->frame(), area);
        EXPECT_EQ(pages[static_cast<std::size_t>(at)]->view()->convertTo(
                      pages[static_cast<std::size_t>(at)]->view()->bounds(), controller->pageController->view().get()),
                  area);
        EXPECT_EQ(controller->window()->unsatisfiedConstraintCount(), 0);
    }
}

// A second click on Skip while the change it started runs does nothing: the link is off from
// the change's start, and on again when the page is shown again.
TEST_F(SkippableTest, TheLinkIsOffDuringTheChangeAndWhileThePageWorks) {
    open(0, 0);
    NSButton& skip = *wrapper->skipButton();
    EXPECT_TRUE(skip.isEnabled());
    skip.performClick();
    EXPECT_FALSE(skip.isEnabled());
    skip.performClick();
    wrapper->skip(nullptr);
    EXPECT_EQ(*log, (std::vector<std::string>{"p0.willGoForward", "p0.complete", "p0.willResignCurrent"}));
    settle();
    controller->back(nullptr);
    settle();
    EXPECT_TRUE(skip.isEnabled());

    // While the page works on a forward request the link waits for its answer.
    pages[0]->answer = RecordingPage::Answer::later;
    controller->forward(nullptr);
    EXPECT_FALSE(skip.isEnabled());
    pages[0]->heldCompletion(false);
    EXPECT_TRUE(skip.isEnabled()) << "the page stays: Skip is back";
}

TEST_F(SkippableTest, ADelayThatEndsAfterTheWrapperIsGoneDoesNothing) {
    auto page = std::make_shared<RecordingPage>("p", log);
    auto alone = std::make_shared<SkippableOnboardingViewController>(page, 15);
    alone->view();
    alone->viewWillAppear();
    alone->didBecomeCurrent();  // no window: only the page hears it
    EXPECT_EQ(*log, (std::vector<std::string>{"p.didBecomeCurrent"}));
    alone.reset();
    runtime.advance(fromSeconds(16));
    runtime.runUntilIdle();
}

}  // namespace
}  // namespace quillet
