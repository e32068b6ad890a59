/*
 * Checks pinning by its result: the frame a view ends up with after a real layout pass in a small
 * window. Each case stores its pinning step in edgesPinned, and layOut runs that step between
 * adding the view and laying out the window. A separate test covers a view that has no superview.
 */
#include "ui/pinned_edges.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/appkit/ns_view.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

class PinnedEdgesTest : public sim::SimTest {
protected:
    // A 200 × 100 content view (flipped or not) holding `view`, laid out.
    void layOut(const std::shared_ptr<NSView>& view) {
        // The view must be added before it is pinned, since pinning does nothing without a
        // superview.
        window.contentView()->addSubview(view);
        edgesPinned(*view);
        window.layoutIfNeeded();
    }
    // Must be set before layOut is called; calling an empty std::function throws.
    std::function<void(NSView&)> edgesPinned;
    NSWindow window{CGRect(100, 100, 200, 100), NSWindow::borderless};
};

TEST_F(PinnedEdgesTest, AViewWithoutASuperviewIsLeftAlone) {
    auto view = std::make_shared<NSView>(CGRect(1, 2, 3, 4));
    View::pinToSuperviewEdges(*view, PinnedEdges::all(), {8, 8, 8, 8});
    // Mask translation still being on shows that the call returned before changing anything, not
    // merely that it added no constraints.
    EXPECT_TRUE(view->translatesAutoresizingMaskIntoConstraints());
    EXPECT_TRUE(view->constraints().empty());
    EXPECT_EQ(view->frame(), CGRect(1, 2, 3, 4));
}

TEST_F(PinnedEdgesTest, EdgesSitTheirInsetsInsideTheSuperview) {
    struct Case {
        const char* name;
        PinnedEdges edges;
        NSEdgeInsets insets;
        CGRect frame;  // in the (not flipped) content view: y up
        std::size_t constraints;
    };
    // With y up, "leading and top" gives y = 100 - 5 - 20 = 75. "trailing and bottom" gives x =
    // 200 - 9 - 30 = 161 and y = 7.
    const Case cases[] = {
        {"all four at 8", PinnedEdges::all(), {8, 8, 8, 8}, CGRect(8, 8, 184, 84), 4},
        // Each inset belongs to its own side: top 1, left 2, bottom 3, right 4.
        {"uneven", PinnedEdges::all(), {1, 2, 3, 4}, CGRect(2, 3, 194, 96), 4},
        // Width and height are left to other constraints: here a fixed 30 × 20.
        {"leading and top", PinnedEdges::leading() | PinnedEdges::top(), {5, 6, 0, 0}, CGRect(6, 75, 30, 20), 2},
        {"trailing and bottom",
         PinnedEdges::trailing() | PinnedEdges::bottom(),
         {0, 0, 7, 9},
         CGRect(161, 7, 30, 20),
         2},
    };
    for (const auto& c : cases) {
        auto view = std::make_shared<NSView>(CGRect(0, 0, 30, 20));
        edgesPinned = [&](NSView& v) {
            View::pinToSuperviewEdges(v, c.edges, c.insets);
            EXPECT_FALSE(v.translatesAutoresizingMaskIntoConstraints()) << c.name;
            // Counted before the fixed width and height below are added, so only the pinned edges
            // are included.
            EXPECT_EQ(v.constraints().size(), c.constraints) << c.name;
            // Two edges fix a position but no size; with all four, a fixed size would contradict
            // the insets.
            if (c.edges != PinnedEdges::all()) {
                NSLayoutConstraint::activate(
                    {v.widthAnchor().constraintEqualToConstant(30), v.heightAnchor().constraintEqualToConstant(20)});
            }
        };
        layOut(view);
        EXPECT_EQ(view->frame(), c.frame) << c.name;
        EXPECT_EQ(window.unsatisfiedConstraintCount(), 0) << c.name;
        // Leaves the content view empty for the next case.
        view->removeFromSuperview();
    }
}

}  // namespace
}  // namespace quillet
