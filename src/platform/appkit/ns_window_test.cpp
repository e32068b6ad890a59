#include "platform/appkit/ns_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/appkit/ns_screen.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

class NSWindowTest : public ::testing::Test {
protected:
    ManualRuntime runtime;
};

std::vector<NSWindow*> inOrder() { return NSWindow::orderedWindowsFrontToBack(); }

TEST_F(NSWindowTest, WindowsStackByLevelThenByOrdering) {
    NSWindow a, b, overlay;
    overlay.setLevel(NSWindow::Level{200});
    overlay.orderFrontRegardless();
    a.orderFront(nullptr);
    b.orderFront(nullptr);
    EXPECT_EQ(inOrder(), (std::vector<NSWindow*>{&overlay, &b, &a}));
    // Below a window of the same level; above a window of a lower level stays below the higher.
    b.order(NSWindow::OrderingMode::below, a.windowNumber());
    EXPECT_EQ(inOrder(), (std::vector<NSWindow*>{&overlay, &a, &b}));
    overlay.order(NSWindow::OrderingMode::below, b.windowNumber());
    EXPECT_EQ(inOrder().front(), &overlay);
    // Below with no such window: behind its level.
    a.order(NSWindow::OrderingMode::below, 0);
    EXPECT_EQ(inOrder(), (std::vector<NSWindow*>{&overlay, &b, &a}));
    b.orderOut(nullptr);
    EXPECT_FALSE(b.isVisible());
    EXPECT_EQ(inOrder(), (std::vector<NSWindow*>{&overlay, &a}));
    {
        NSWindow gone;
        gone.orderFront(nullptr);
    }
    EXPECT_EQ(inOrder().size(), 2u);
    a.orderOut(nullptr);
    overlay.orderOut(nullptr);
}

TEST_F(NSWindowTest, NumbersAreGivenOnceAndNeverReused) {
    NSWindow deferred(CGRect(0, 0, 10, 10), NSWindow::borderless, true);
    EXPECT_EQ(deferred.windowNumber(), 0u);
    std::uint32_t first = 0;
    {
        NSWindow w;
        first = w.windowNumber();
        EXPECT_NE(first, 0u);
    }
    NSWindow next;
    EXPECT_GT(next.windowNumber(), first);
    deferred.orderFront(nullptr);
    EXPECT_GT(deferred.windowNumber(), next.windowNumber());
    deferred.orderOut(nullptr);
}

TEST_F(NSWindowTest, FramesContentAndScreenCoordinates) {
    NSWindow window(CGRect(100, 200, 300, 100), NSWindow::titled | NSWindow::closable);
    EXPECT_EQ(window.frame(), CGRect(100, 200, 300, 128));
    EXPECT_EQ(window.contentRect(window.frame()), CGRect(100, 200, 300, 100));
    // The content grows downwards from a fixed top edge.
    window.setContentSize(CGSize{300, 150});
    EXPECT_EQ(window.frame(), CGRect(100, 150, 300, 178));
    EXPECT_EQ(window.contentView()->frame(), CGRect(0, 0, 300, 150));
    EXPECT_EQ(window.convertRectToScreen(CGRect(10, 20, 5, 5)), CGRect(110, 170, 5, 5));
    EXPECT_EQ(window.convertRectFromScreen(CGRect(110, 170, 5, 5)), CGRect(10, 20, 5, 5));
    // The default desktop's screen is at scale 2.
    EXPECT_EQ(window.backingScaleFactor(), 2);
    // A full-size content view takes the whole frame.
    window.setStyleMask(NSWindow::titled | NSWindow::fullSizeContentView);
    EXPECT_EQ(window.contentView()->frame().size.height, 178);
    window.setFrame(CGRect(0, 0, std::nan(""), 10), true);
    EXPECT_EQ(window.frame(), CGRect(100, 150, 300, 178));
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

struct KeyCounter final : NSWindowDelegate {
    int becameKey = 0;
    void windowDidBecomeKey(NSWindow&) override { ++becameKey; }
};

TEST_F(NSWindowTest, TheDelegateHearsEachTimeTheWindowBecomesKeyNotWhileItStaysKey) {
    NSWindow window(CGRect(0, 0, 200, 100), NSWindow::titled);
    NSWindow other(CGRect(300, 0, 200, 100), NSWindow::titled);
    KeyCounter delegate;
    window.setDelegate(&delegate);

    window.makeKeyAndOrderFront(nullptr);
    window.makeKeyAndOrderFront(nullptr);
    EXPECT_EQ(delegate.becameKey, 1);
    other.makeKeyAndOrderFront(nullptr);
    window.makeKeyAndOrderFront(nullptr);
    EXPECT_EQ(delegate.becameKey, 2);
    window.close();
    window.makeKeyAndOrderFront(nullptr);
    EXPECT_EQ(delegate.becameKey, 3) << "a closed window shown again becomes key again";
    window.setDelegate(nullptr);
}

TEST_F(NSWindowTest, AMinimumContentSizeIsKeptButDoesNotHoldBackCode) {
    NSWindow window(CGRect(0, 0, 200, 100), NSWindow::titled | NSWindow::resizable);
    EXPECT_EQ(window.contentMinSize(), (CGSize{0, 0}));
    window.setContentMinSize({800, 600});
    EXPECT_EQ(window.contentMinSize(), (CGSize{800, 600}));
    window.setContentSize({300, 200});
    EXPECT_EQ(window.contentRect(window.frame()).size, (CGSize{300, 200}));
    window.setContentMinSize({-5, 10});
    EXPECT_EQ(window.contentMinSize(), (CGSize{0, 10}));
}

}  // namespace
}  // namespace quillet
