/*
 * These tests drive a scroll view directly and through the simulated mouse, and check three things
 * against each other: the distance reported as moved, the clip view's position and the document's
 * frame. The document is a flipped view, and in the second test the scroll view sits in a real
 * window object so that the wheel has something to hit.
 */
#include "platform/appkit/ns_scroll_view.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

class ScrollViewTest : public sim::SimTest {};

class FlippedView : public NSView {
public:
    using NSView::NSView;
    bool isFlipped() const override { return true; }
};

TEST_F(ScrollViewTest, ScrollingMovesTheBoundsOriginWithinTheDocument) {
    NSScrollView scrollView(CGRect(0, 0, 200, 100));
    auto document = std::make_shared<FlippedView>(CGRect(0, 0, 200, 350));
    scrollView.setDocumentView(document);
    EXPECT_EQ(scrollView.documentVisibleRect(), CGRect(0, 0, 200, 100));
    struct Step {
        CGFloat dy;
        CGFloat moved;
        CGFloat origin;
    };
    // The steps run in sequence on one view whose limit is 350 - 100 = 250. From 100, a step of
    // 1000 can move only 150; from 210, a step of -500 moves -210; the last step starts at the top
    // and moves nothing.
    for (const Step& s :
         {Step{100, 100, 100}, Step{1000, 150, 250}, Step{-40, -40, 210}, Step{-500, -210, 0}, Step{-1, 0, 0}}) {
        EXPECT_EQ(scrollView.scrollBy(s.dy), s.moved) << s.dy;
        EXPECT_EQ(scrollView.contentView()->boundsOrigin().y, s.origin) << s.dy;
        EXPECT_EQ(document->frame().minY(), -s.origin) << "the document moves under the clip view";
    }
    // A document shorter than the clip view does not scroll.
    document->setFrameSize(CGSize{200, 60});
    // Only the document's size was changed, so the clip view is asked to confine its position
    // again; 60 - 100 is below zero, which leaves a limit of 0.
    scrollView.contentView()->reflectDocument();
    EXPECT_EQ(scrollView.scrollBy(30), 0);
}

TEST_F(ScrollViewTest, ContentInsetsShrinkTheClipViewAndTheWheelReachesIt) {
    auto scrollView = std::make_shared<NSScrollView>(CGRect(0, 0, 200, 100));
    scrollView->setContentInsets(NSEdgeInsets{.top = 10, .left = 0, .bottom = 0, .right = 0});
    EXPECT_EQ(scrollView->contentView()->frame(), CGRect(0, 0, 200, 90));
    scrollView->setBorderType(NSScrollView::BorderType::lineBorder);
    // The border takes one point on each side, leaving 198 by 98, and the top inset then takes 10
    // of the height.
    EXPECT_EQ(scrollView->contentView()->frame(), CGRect(1, 1, 198, 88)) << "inside the drawn line";
    scrollView->setBorderType(NSScrollView::BorderType::noBorder);
    EXPECT_EQ(scrollView->contentView()->frame(), CGRect(0, 0, 200, 90));
    auto document = std::make_shared<FlippedView>(CGRect(0, 0, 200, 400));
    scrollView->setDocumentView(document);
    NSWindow window(CGRect(100, 500, 200, 100), NSWindow::borderless);
    window.setContentView(scrollView);
    window.orderFrontRegardless();
    const CGFloat primary = 900;  // the default screen's height
    // The window covers x 100 to 300 and y 500 to 600 from the bottom of the screen. The mouse
    // takes its y from the top, so y 550 is passed as 900 - 550 = 350.
    EXPECT_EQ(sim.desktop().mouse().scroll(CGPoint{150, primary - 550}, 60), 60);
    EXPECT_EQ(scrollView->documentVisibleRect().minY(), 60);
    EXPECT_EQ(sim.desktop().mouse().scroll(CGPoint{5, 5}, 60), 0) << "no window of ours there";
}

}  // namespace
}  // namespace quillet
