#include "platform/appkit/ns_page_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/ca_layer.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/events/ns_event.h"

namespace quillet {
namespace {

class Page final : public NSViewController {
public:
    explicit Page(std::vector<std::string>& log, std::string name) : log_(log), name_(std::move(name)) {}
    void viewWillAppear() override { log_.push_back(name_ + ".willAppear"); }
    void viewDidDisappear() override { log_.push_back(name_ + ".didDisappear"); }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

// Pages by the objects' text; it ends each transition itself.
class Pages final : public NSPageControllerDelegate {
public:
    std::string identifierForObject(NSPageController&, const std::string& object) override { return "id" + object; }
    std::shared_ptr<NSViewController> viewControllerForIdentifier(NSPageController&,
                                                                  const std::string& identifier) override {
        ++made;
        return std::make_shared<Page>(log, identifier);
    }
    void pageControllerWillStartLiveTransition(NSPageController& controller) override {
        log.push_back("willStart " + std::to_string(controller.selectedIndex()));
    }
    void pageControllerDidEndLiveTransition(NSPageController& controller) override {
        log.push_back("didEnd");
        controller.completeTransition();
    }
    std::vector<std::string> log;
    int made = 0;
};

class NSPageControllerTest : public ::testing::Test {
protected:
    void advance(double seconds) {
        runtime.advance(fromSeconds(seconds));
        runtime.runUntilIdle();
    }
    ManualRuntime runtime;
};

TEST_F(NSPageControllerTest, ATransitionCrossFadesOnTheClockThenSelects) {
    for (const bool swipes : {true, false}) {
        Pages pages;
        std::shared_ptr<NSPageController> controller =
            swipes ? std::make_shared<NSPageController>() : std::make_shared<NoSwipePageController>();
        controller->view()->setFrame(CGRect(0, 0, 200, 100));
        controller->setDelegate(&pages);
        int notices = 0;
        const auto observation = controller->observe("selectedIndex", [&](const std::string&) { ++notices; });
        controller->setArrangedObjects({"0", "1", "2"});
        EXPECT_EQ(controller->selectedIndex(), 0);
        EXPECT_EQ(notices, 1);
        const auto first = controller->selectedViewController();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->view()->frame(), CGRect(0, 0, 200, 100));

        controller->takeSelectedIndexFrom(2);
        EXPECT_EQ(controller->selectedIndex(), 0) << "until the transition completes";
        EXPECT_TRUE(controller->isTransitioning());
        EXPECT_EQ(controller->view()->subviews().size(), 2u);
        advance(NSPageController::kTransitionDuration / 2);
        const auto incoming = controller->view()->subviews().back();
        EXPECT_NEAR(incoming->layer()->presentation().opacity, 0.5, 0.01);
        EXPECT_NEAR(first->view()->layer()->presentation().opacity, 0.5, 0.01);
        advance(NSPageController::kTransitionDuration / 2);
        EXPECT_EQ(controller->selectedIndex(), 2);
        EXPECT_EQ(notices, 2);
        EXPECT_FALSE(controller->isTransitioning());
        EXPECT_EQ(controller->view()->subviews(), (std::vector<std::shared_ptr<NSView>>{incoming}));
        EXPECT_EQ(incoming->layer()->presentation().opacity, 1);
        EXPECT_EQ(pages.log, (std::vector<std::string>{"id0.willAppear", "willStart 0", "id2.willAppear", "didEnd",
                                                       "id0.didDisappear"}));

        // Ignored: the selected index and an index outside the objects.
        controller->takeSelectedIndexFrom(2);
        controller->takeSelectedIndexFrom(3);
        EXPECT_FALSE(controller->isTransitioning());

        // A swipe pages, unless swipes are off.
        NSEvent scroll;
        scroll.type = NSEvent::EventType::scrollWheel;
        scroll.scrollingDeltaY = 3;
        controller->scrollWheel(scroll);
        EXPECT_EQ(controller->isTransitioning(), swipes);
        advance(NSPageController::kTransitionDuration);
        EXPECT_EQ(controller->selectedIndex(), swipes ? 1 : 2);
        EXPECT_EQ(pages.made, swipes ? 3 : 2) << "pages are kept by identifier";
    }
}

// A move during a transition ends the running one through the delegate's end callback, as the
// window controller needs to hear every end; the first one's timer leaves the second alone.
TEST_F(NSPageControllerTest, AMoveDuringATransitionEndsItFirstAsAnyEndAndAGoneControllerEndsNothing) {
    Pages pages;
    auto controller = std::make_shared<NSPageController>();
    controller->setDelegate(&pages);
    controller->setArrangedObjects({"0", "1", "2"});
    pages.log.clear();
    controller->takeSelectedIndexFrom(1);
    advance(NSPageController::kTransitionDuration * 0.4);
    controller->takeSelectedIndexFrom(2);
    EXPECT_EQ(controller->selectedIndex(), 1);
    EXPECT_EQ(pages.log, (std::vector<std::string>{"willStart 0", "id1.willAppear", "didEnd", "id0.didDisappear",
                                                   "willStart 1", "id2.willAppear"}));
    advance(NSPageController::kTransitionDuration * 0.6);
    EXPECT_TRUE(controller->isTransitioning()) << "the first transition's timer ends nothing of the second";
    advance(NSPageController::kTransitionDuration * 0.4);
    EXPECT_EQ(controller->selectedIndex(), 2);
    EXPECT_FALSE(controller->isTransitioning());

    // A change of the selection or of the objects ends a running transition as well.
    controller->takeSelectedIndexFrom(0);
    pages.log.clear();
    controller->setSelectedIndex(1);
    EXPECT_EQ(pages.log.front(), "didEnd");
    controller->takeSelectedIndexFrom(2);
    pages.log.clear();
    controller->setArrangedObjects({"0", "1"});
    EXPECT_EQ(pages.log.front(), "didEnd");
    EXPECT_EQ(controller->selectedIndex(), 0);

    controller->takeSelectedIndexFrom(1);
    controller.reset();
    advance(1);
}

// Without a delegate the page controller ends its transitions itself.
TEST_F(NSPageControllerTest, WithoutADelegateATransitionEndsOnItsOwn) {
    Pages pages;
    auto controller = std::make_shared<NSPageController>();
    controller->setDelegate(&pages);
    controller->setArrangedObjects({"0", "1", "2"});
    controller->setDelegate(nullptr);
    controller->takeSelectedIndexFrom(1);
    advance(NSPageController::kTransitionDuration);
    EXPECT_EQ(controller->selectedIndex(), 1);
    EXPECT_FALSE(controller->isTransitioning());
}

}  // namespace
}  // namespace quillet
