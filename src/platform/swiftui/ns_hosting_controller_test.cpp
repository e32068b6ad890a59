/*
 * Checks the window that makeWindow builds, and the appear and disappear actions as that window is
 * shown, closed and shown again. The root view records its events in a shared object that outlives
 * each body call, where it also leaves a handle to its state for the test to write through.
 */
#include "platform/swiftui/ns_hosting_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ns_screen.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/view_context.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

struct Events {
    int appeared = 0;
    int disappeared = 0;
    // Empty until the body has first run, so a test may use it only after a pass.
    std::optional<State<int>> count;
};

struct Root {
    std::shared_ptr<Events> events;
    AnyView body(ViewContext& ctx) const {
        auto e = events;
        e->count = ctx.state<int>("count", 0);
        // Minimum and ideal differ on both axes, so a mix-up between the two measures would be
        // caught.
        return Text::verbatim("count " + std::to_string(e->count->get()))
            .frame(
                FrameLimits{.minWidth = 500, .idealWidth = 640, .maxWidth = 2000, .minHeight = 300, .idealHeight = 420})
            .onAppear([e] { ++e->appeared; })
            .onDisappear([e] { ++e->disappeared; });
    }
};

class HostingControllerTest : public sim::SimTest {};

TEST_F(HostingControllerTest, TheWindowHasTheDefaultStyleTheIdealSizeAndTheMinimum) {
    auto events = std::make_shared<Events>();
    auto controller = std::make_shared<NSHostingController>(Root{events});
    // Measuring evaluates the root if no pass has run yet; the host is still off screen, so no
    // appear action follows.
    EXPECT_EQ(controller->minimumSize(), (CGSize{500, 300}));
    EXPECT_EQ(controller->idealSize(), (CGSize{640, 420}));

    const auto window = NSHostingController::makeWindow(controller);
    EXPECT_EQ(window->styleMask(), NSWindow::titled | NSWindow::closable | NSWindow::miniaturizable |
                                       NSWindow::resizable | NSWindow::fullSizeContentView);
    EXPECT_EQ(window->titleVisibility(), NSWindow::TitleVisibility::hidden);
    EXPECT_TRUE(window->titlebarAppearsTransparent());
    EXPECT_FALSE(window->isReleasedWhenClosed());
    EXPECT_EQ(window->contentMinSize(), (CGSize{500, 300}));
    EXPECT_EQ(window->contentRect(window->frame()).size, (CGSize{640, 420})) << "the content fills the frame";
    EXPECT_EQ(window->contentView().get(), controller->hostingView().get());
    EXPECT_EQ(window->contentViewController().get(), controller.get());
    const CGRect visible = window->screen()->visibleFrame();
    // One point of tolerance allows for rounding when the window is centred.
    EXPECT_NEAR(window->frame().midX(), visible.midX(), 1);
    EXPECT_NEAR(window->frame().midY(), visible.midY(), 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(events->appeared, 0) << "nothing appears before the window shows";
}

TEST_F(HostingControllerTest, ClosingTheWindowMakesTheViewsDisappearAndShowingItAgainBringsThemBackWithTheirState) {
    auto events = std::make_shared<Events>();
    auto controller = std::make_shared<NSHostingController>(Root{events});
    const auto window = NSHostingController::makeWindow(controller);
    window->makeKeyAndOrderFront(nullptr);
    runtime.runUntilIdle();
    EXPECT_EQ(events->appeared, 1);
    // Written from outside the body to give the state a value other than its initial 0, so that a
    // reset would be noticed later.
    events->count->set(4);
    runtime.runUntilIdle();

    window->close();
    // Checked before the queue is drained, because going off screen runs the disappear actions at
    // once and not in a later pass.
    EXPECT_EQ(events->disappeared, 1);
    runtime.runUntilIdle();
    EXPECT_EQ(events->appeared, 1) << "a hidden window's views stay away";

    // Going back on screen only schedules a pass, so the second appearance is counted after the
    // queue has run.
    window->makeKeyAndOrderFront(nullptr);
    runtime.runUntilIdle();
    EXPECT_EQ(events->appeared, 2);
    EXPECT_EQ(events->disappeared, 1);
    EXPECT_NO_THROW(ViewInspector(*controller->hostingView()).find("count 4")) << "state outlives a close";
}

}  // namespace
}  // namespace quillet
