/*
 * Exercises the view tree through a 300 by 200 window: which view a point hits, when cursor
 * rectangles are rebuilt, and how views are looked up and dumped as text. Each test hangs a few
 * small views under the window's content view and states its expectations in window coordinates, y
 * up from the bottom left. Flipped views are mixed in so that a wrong conversion gives a different
 * answer. Layout work runs when a test drains the runtime, or when a helper such as cursorAt lays
 * the window out itself.
 */
#include "platform/appkit/view_tree_test_support.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

using testing::cursorAt;
using testing::dumpViewTree;
using testing::findButton;
using testing::findViews;
using testing::findViewWithText;
using testing::frameInWindow;

// Counts y downwards from its top edge, so a subview's frame has to be turned over on the way to
// window coordinates.
class FlippedView : public NSView {
public:
    using NSView::NSView;
    bool isFlipped() const override { return true; }
};

// A view that lets clicks through, as a hitTest answering null does.
class PassThroughView : public NSView {
public:
    using NSView::NSView;
    NSView* hitTest(CGPoint) override { return nullptr; }
};

// Marks its whole bounds with the pointing hand, as link-like controls do.
class HandView : public NSView {
public:
    using NSView::NSView;
    void resetCursorRects() override {
        // Adds without clearing, so a second pass would leave two rectangles if the old ones were
        // not dropped before this call.
        ++resets;
        addCursorRect(bounds(), NSCursor::pointingHand());
    }
    int resets = 0;
};

class ViewTreeTest : public ::testing::Test {
protected:
    ViewTreeTest() : window(CGRect(0, 0, 300, 200), NSWindow::titled) {}
    // Declared before the window, so it is constructed first and destroyed last.
    ManualRuntime runtime;
    NSWindow window;
};

TEST_F(ViewTreeTest, HitTestingFindsTheFrontmostDeepestVisibleView) {
    auto root = window.contentView();
    auto back = std::make_shared<NSView>(CGRect(0, 0, 200, 200));
    auto front = std::make_shared<FlippedView>(CGRect(50, 50, 100, 100));
    auto inner = std::make_shared<NSView>(CGRect(10, 10, 20, 20));  // top left of a flipped view
    auto hidden = std::make_shared<NSView>(CGRect(60, 60, 30, 30));
    auto glass = std::make_shared<PassThroughView>(CGRect(0, 0, 300, 200));
    root->addSubview(back);
    root->addSubview(front);
    front->addSubview(inner);
    root->addSubview(hidden);
    // Added after front and covering (70, 70) and (65, 70), it would take both points if hidden
    // views were hit.
    hidden->setHidden(true);
    // Frontmost and as large as the content view: every hit below has to fall through it to the
    // siblings behind.
    root->addSubview(glass);
    struct Case {
        CGPoint point;  // window coordinates
        NSView* expected;
    };
    // (65, 70) tells the flip apart: read with y up, inner would span 60 to 80 and be hit instead
    // of front.
    for (const Case c : {Case{{20, 20}, back.get()}, Case{{70, 70}, front.get()},
                         // inner spans y 120…140 of the window: flipped 10…30 from the top at 150.
                         Case{{65, 130}, inner.get()}, Case{{65, 70}, front.get()}, Case{{250, 20}, root.get()},
                         Case{{350, 20}, nullptr}, Case{{20, -1}, nullptr},
                         // Edges: the top edge is in, the bottom edge is out.
                         Case{{20, 200}, back.get()}, Case{{20, 0}, nullptr}}) {
        EXPECT_EQ(root->hitTest(c.point), c.expected) << c.point.x << "," << c.point.y << "\n" << dumpViewTree(window);
    }
}

TEST_F(ViewTreeTest, CursorRectanglesAreRenewedAfterEachLayoutPass) {
    auto hand = std::make_shared<HandView>(CGRect(20, 20, 60, 30));
    window.contentView()->addSubview(hand);
    runtime.runUntilIdle();
    // Checked before cursorAt, which runs layout itself and could hide a pass that the runtime
    // never made.
    EXPECT_EQ(hand->resets, 1);
    ASSERT_EQ(hand->cursorRects().size(), 1u);
    EXPECT_EQ(cursorAt(window, CGPoint{30, 30}), NSCursor::pointingHand());
    EXPECT_FALSE(cursorAt(window, CGPoint{10, 10}));
    // Moved: the next pass puts the rectangle where the view now is, once.
    hand->setFrame(CGRect(100, 100, 60, 30));
    runtime.runUntilIdle();
    EXPECT_EQ(hand->resets, 2);
    EXPECT_EQ(hand->cursorRects().size(), 1u);
    EXPECT_FALSE(cursorAt(window, CGPoint{30, 30}));
    EXPECT_EQ(cursorAt(window, CGPoint{110, 110}), NSCursor::pointingHand());
    hand->setHidden(true);
    // The rectangle is still recorded, as the count at the end shows; cursorAt finds nothing
    // because it skips hidden views.
    EXPECT_FALSE(cursorAt(window, CGPoint{110, 110}));
    // An empty rectangle is not recorded.
    hand->addCursorRect(CGRect(0, 0, 0, 10), NSCursor::iBeam());
    EXPECT_EQ(hand->cursorRects().size(), 1u);
}

TEST_F(ViewTreeTest, FindsViewsByTypeTitleAndTextAndDumpsTheTree) {
    auto root = window.contentView();
    auto box = std::make_shared<FlippedView>(CGRect(10, 10, 200, 100));
    root->addSubview(box);
    auto ok = NSButton::withTitle("OK");
    ok->setFrame(CGRect(5, 5, 60, 21));
    box->addSubview(ok);
    auto label = NSTextField::labelWithString("Terms");
    box->addSubview(label);
    auto field = NSTextField::textFieldWithString("");
    field->setPlaceholderString("Search");
    root->addSubview(field);
    field->setIdentifier("search-field");

    EXPECT_EQ(findViews<NSButton>(window), (std::vector<NSButton*>{ok.get()}));
    EXPECT_EQ(findViews<NSTextField>(window).size(), 2u);
    EXPECT_EQ(testing::findView<FlippedView>(window), box.get());
    EXPECT_EQ(findButton(window, "OK"), ok.get());
    // The text does match the label, but a label is no NSButton, so the cast gives null.
    EXPECT_EQ(findButton(window, "Terms"), nullptr);
    EXPECT_EQ(findViewWithText(window, "Terms"), label.get());
    // A placeholder matches only while the field's own text is empty, as here.
    EXPECT_EQ(findViewWithText(window, "Search"), field.get());
    EXPECT_EQ(findViewWithText(window, "search-field"), field.get());
    EXPECT_EQ(findViewWithText(window, "missing"), nullptr);
    // Inside a flipped box 100 high at y 10: 5 from its top is 105 − 21 = 84 in the window.
    EXPECT_EQ(frameInWindow(*ok), CGRect(15, 84, 60, 21));

    const std::string dump = dumpViewTree(window);
    // Two spaces per level: the box is one below the content view, the button two.
    EXPECT_NE(dump.find("  FlippedView frame (10, 10, 200, 100)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("    NSButton \"OK\" frame (5, 5, 60, 21) in window (15, 84, 60, 21)"), std::string::npos)
        << dump;
    // The quotes hold the field's text, not its placeholder, so they are empty.
    EXPECT_NE(dump.find("NSTextField \"\" #search-field"), std::string::npos) << dump;
}

}  // namespace
}  // namespace quillet
