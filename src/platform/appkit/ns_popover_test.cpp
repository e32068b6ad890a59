/*
 * Checks popovers on a simulated desktop: where they appear, how they are sized, which appearance
 * they take and when they close. The fixture puts a small anchor view in a titled window and gives
 * a popover a controller that logs its view callbacks. Tests that set this controller as the
 * delegate too get both kinds of callback in one list, so a single comparison covers their order.
 * Tests that need other content or an appearance of their own build a separate popover on the same
 * anchor.
 */
#include "platform/appkit/ns_popover.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_screen.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_window_render_test_support.h"

namespace quillet {
namespace {

// Both roles append to one vector, which is what lets a test check how the delegate's calls
// interleave with the view controller's. The popover entries appear only after setDelegate(); the
// view entries need no delegate.
class Recorder : public NSViewController, public NSPopoverDelegate {
public:
    std::vector<std::string> events;
    void viewWillAppear() override { events.push_back("willAppear"); }
    void viewDidAppear() override { events.push_back("didAppear"); }
    void viewWillDisappear() override { events.push_back("willDisappear"); }
    void viewDidDisappear() override { events.push_back("didDisappear"); }
    void popoverWillShow(NSPopover&) override { events.push_back("willShow"); }
    void popoverDidShow(NSPopover&) override { events.push_back("didShow"); }
    void popoverWillClose(NSPopover&) override { events.push_back("willClose"); }
    void popoverDidClose(NSPopover&) override { events.push_back("didClose"); }
};

class NSPopoverTest : public sim::SimTest {
protected:
    NSPopoverTest() : window(CGRect(400, 300, 300, 200), NSWindow::titled) {
        // With the window at (400, 300), this frame puts the anchor at (500, 350) to (540, 370) on
        // screen. The expected positions in the tests derive from those numbers.
        anchor = std::make_shared<NSView>(CGRect(100, 50, 40, 20));
        window.contentView()->addSubview(anchor);
        window.orderFront(nullptr);
        controller = std::make_shared<Recorder>();
        // Gives the shared popover a known content size of 200 by 120, so no expected frame
        // depends on a fitting size.
        controller->setPreferredContentSize(CGSize{200, 120});
        popover.setContentViewController(controller);
    }

    // Members are destroyed in reverse order: the popover goes first, while the controller, the
    // anchor and the window it refers to still exist. Keep the window declared first and the
    // popover last.
    NSWindow window;
    std::shared_ptr<NSView> anchor;
    std::shared_ptr<Recorder> controller;
    NSPopover popover;
};

TEST_F(NSPopoverTest, ShowsBesideTheAnchorInABorderlessPopUpWindow) {
    popover.setDelegate(controller);
    // Compared after show(), so the check holds whether or not the application was active: showing
    // a popover must leave that state as it was.
    const bool wasActive = NSApplication::shared().isActive();
    // The anchor is not flipped, so minY is its lower edge. The popover goes below it and its
    // arrow, pointing back up, sits on the opposite edge, maxY.
    popover.show(anchor->bounds(), *anchor, NSRectEdge::minY);
    ASSERT_TRUE(popover.isShown());
    // This pointer is read again after close(), so the test relies on the popover keeping its
    // window object when it closes.
    NSWindow* w = popover.popoverWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->styleMask(), NSWindow::borderless);
    EXPECT_EQ(w->level(), NSWindow::Level::popUpMenu);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(NSWindow::orderedWindowsFrontToBack().front(), w);
    EXPECT_EQ(NSApplication::shared().isActive(), wasActive);
    // The anchor's screen rectangle is (500, 350, 40, 20): below it, centred, the arrow on top.
    EXPECT_EQ(w->frame(), CGRect(520 - 100, 350 - 120 - NSPopoverFrameView::kArrowHeight, 200,
                                 120 + NSPopoverFrameView::kArrowHeight));
    ASSERT_NE(popover.frameView(), nullptr);
    EXPECT_EQ(w->contentView().get(), popover.frameView());
    EXPECT_EQ(popover.frameView()->arrowEdge(), NSRectEdge::maxY);
    EXPECT_EQ(controller->view()->superview(), popover.frameView());
    // The window is taller than the content by the arrow's height. With the arrow on top, the
    // content keeps the origin and its full 200 by 120.
    EXPECT_EQ(controller->view()->frame(), CGRect(0, 0, 200, 120));
    popover.close();
    EXPECT_FALSE(popover.isShown());
    EXPECT_FALSE(w->isVisible());
    popover.close();  // closed already: nothing
    // The delegate's calls enclose the view controller's, both on showing and on closing. Eight
    // entries in all also prove that the second close() reported nothing.
    EXPECT_EQ(controller->events, (std::vector<std::string>{"willShow", "willAppear", "didAppear", "didShow",
                                                            "willClose", "willDisappear", "didDisappear", "didClose"}));
}

// The arrow is on the side facing the anchor, so an arrow edge equal to the preferred edge means
// that the popover moved to the opposite side. With the window at y 0 the anchor's lower edge is
// at 50, too low for 120 of content, so the popover goes above. With the window at x 1250 the
// anchor ends at 1390, and 200 more would reach 1590, so it goes to the left.
TEST_F(NSPopoverTest, TakesTheOtherEdgeWhenTheScreenHasNoRoomAndStaysOnIt) {
    struct Case {
        CGPoint windowOrigin;
        NSRectEdge preferred;
        NSRectEdge arrow;  // the side the arrow ends up on
    };
    for (const Case c : {Case{{400, 300}, NSRectEdge::maxY, NSRectEdge::minY},
                         Case{{400, 0}, NSRectEdge::minY, NSRectEdge::minY},        // no room below
                         Case{{400, 700}, NSRectEdge::maxY, NSRectEdge::maxY},      // none above the menu bar
                         Case{{1250, 300}, NSRectEdge::maxX, NSRectEdge::maxX}}) {  // none to the right
        window.setFrameOrigin(c.windowOrigin);
        // Nothing closes the popover between passes, so from the second pass on this call must
        // place an already shown popover anew.
        popover.show(anchor->bounds(), *anchor, c.preferred);
        EXPECT_EQ(popover.frameView()->arrowEdge(), c.arrow) << c.windowOrigin.x << "," << c.windowOrigin.y;
        const CGRect f = popover.popoverWindow()->frame();
        // The visible frame leaves out the menu bar, so containment also proves that the popover
        // does not cover it.
        const CGRect screen = NSScreen::screens().front().visibleFrame();
        EXPECT_TRUE(screen.contains(f)) << f.minX() << "," << f.minY();
    }
}

// In a flipped view y grows downwards, so maxY is the lower edge on screen. The view's frame is
// still measured in its unflipped superview and spans 350 to 370 on screen, so a popover below it
// has its top, arrow included, at 350.
TEST_F(NSPopoverTest, AFlippedViewsMaxYEdgeIsBelowIt) {
    class Flipped : public NSView {
    public:
        using NSView::NSView;
        bool isFlipped() const override { return true; }
    };
    auto flipped = std::make_shared<Flipped>(CGRect(100, 50, 40, 20));
    window.contentView()->addSubview(flipped);
    popover.show(flipped->bounds(), *flipped, NSRectEdge::maxY);
    EXPECT_EQ(popover.popoverWindow()->frame().maxY(), 350);
}

TEST_F(NSPopoverTest, SizesAndLooks) {
    // Without a preferred size: the content view's fitting size.
    auto fitted = std::make_shared<NSViewController>();
    auto button = NSButton::withTitle("Learn More");
    // Leaves the button's frame to the constraints alone. Otherwise its autoresizing mask would be
    // turned into constraints too, which could conflict with the four below.
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    fitted->view()->addSubview(button);
    // A margin of 16 on each side makes the fitting size the button's intrinsic size plus 32 in
    // both directions, as expected below.
    NSLayoutConstraint::activate({button->leadingAnchor().constraintEqualTo(fitted->view()->leadingAnchor(), 16),
                                  fitted->view()->trailingAnchor().constraintEqualTo(button->trailingAnchor(), 16),
                                  button->topAnchor().constraintEqualTo(fitted->view()->topAnchor(), 16),
                                  fitted->view()->bottomAnchor().constraintEqualTo(button->bottomAnchor(), 16)});
    // A popover of its own, because the fixture's controller has a preferred size and would hide
    // the fitting size.
    NSPopover p;
    p.setContentViewController(fitted);
    EXPECT_EQ(p.contentSize(),
              (CGSize{button->intrinsicContentSize().width + 32, button->intrinsicContentSize().height + 32}));
    p.setAppearance(NSAppearance::named(NSAppearanceNameDarkAqua));
    p.show(anchor->bounds(), *anchor, NSRectEdge::maxX);
    EXPECT_TRUE(p.popoverWindow()->effectiveAppearance()->isDark());
    EXPECT_TRUE(fitted->view()->effectiveAppearance()->isDark());
    // The content was laid out in its window.
    EXPECT_EQ(button->frame().minX(), 16);
    // A popover without a controller, or anchored to a view in no window, shows nothing.
    NSPopover empty;
    empty.show(anchor->bounds(), *anchor, NSRectEdge::minY);
    EXPECT_FALSE(empty.isShown());
    // The fixture's popover does have a controller, so the missing window is the one reason left
    // for it not to show.
    NSView loose(CGRect(0, 0, 10, 10));
    popover.show(loose.bounds(), loose, NSRectEdge::minY);
    EXPECT_FALSE(popover.isShown());
}

TEST_F(NSPopoverTest, APreferredSizeSetWhileTheViewLoadsSizesThePopover) {
    // Its preferred size does not exist until loadView() has run, so a popover that read the size
    // before loading the view would miss it.
    class SizedOnLoad : public NSViewController {
        void loadView() override {
            setView(std::make_shared<NSView>());
            setPreferredContentSize(CGSize{240, 90});
        }
    };
    auto sized = std::make_shared<SizedOnLoad>();
    NSPopover p;
    p.setContentViewController(sized);
    // Asked before show(): the view must have been loaded by the time this returns, or 240 by 90
    // could not be known.
    EXPECT_EQ(p.contentSize(), (CGSize{240, 90}));
    p.show(anchor->bounds(), *anchor, NSRectEdge::minY);
    ASSERT_TRUE(p.isShown());
    // An arrow on a horizontal edge adds to the window's height only; the content below keeps
    // exactly 240 by 90.
    EXPECT_EQ(p.popoverWindow()->frame().size, (CGSize{240, 90 + NSPopoverFrameView::kArrowHeight}));
    EXPECT_EQ(sized->view()->frame().size, (CGSize{240, 90}));
}

// A popover without an appearance of its own follows its anchor's window through appearance
// changes while it is shown; one given an appearance keeps it.
TEST_F(NSPopoverTest, FollowsItsAnchorsWindowUnlessGivenAnAppearance) {
    // True only when the popover's window and its content view are both dark, so a change that
    // reached just one of them fails the checks for dark.
    const auto darkNow = [](NSPopover& p) {
        return p.popoverWindow()->effectiveAppearance()->isDark() &&
               p.contentViewController()->view()->effectiveAppearance()->isDark();
    };
    // Sets a known starting point, so that the switch to dark below is a real change made while
    // the popover is shown.
    sim.desktop().setDarkMode(false);
    popover.show(anchor->bounds(), *anchor, NSRectEdge::minY);
    ASSERT_TRUE(popover.isShown());
    EXPECT_FALSE(darkNow(popover));
    sim.desktop().setDarkMode(true);
    EXPECT_TRUE(darkNow(popover)) << "shown in light, then the desktop turned dark";
    // Renders the window as well, since a correct effective appearance does not prove that the
    // background is drawn with it.
    const auto image = sim.desktop().windowServer().renderWindow(*popover.popoverWindow());
    ASSERT_TRUE(image);
    const auto body = sim::pixelAt(*image, image->width() / 2, image->height() / 2);
    EXPECT_LT(body[0], 80) << "the popover's background is drawn dark";
    sim.desktop().setDarkMode(false);
    EXPECT_FALSE(darkNow(popover));

    // The anchor's window has an appearance of its own: the popover takes it.
    window.setAppearance(NSAppearance::named(NSAppearanceNameDarkAqua));
    EXPECT_TRUE(darkNow(popover));
    // Without its own appearance the window follows the desktop again, which is light at this
    // point, and the popover must go back with it.
    window.setAppearance(nullptr);
    EXPECT_FALSE(darkNow(popover));

    NSPopover pinned;
    auto content = std::make_shared<NSViewController>();
    content->setPreferredContentSize(CGSize{100, 60});
    pinned.setContentViewController(content);
    pinned.setAppearance(NSAppearance::named(NSAppearanceNameAqua));
    pinned.show(anchor->bounds(), *anchor, NSRectEdge::maxX);
    // The popover is already on screen when the desktop changes, so this tests that its own light
    // appearance holds, not just that it was shown light.
    sim.desktop().setDarkMode(true);
    EXPECT_FALSE(pinned.popoverWindow()->effectiveAppearance()->isDark());
    EXPECT_FALSE(content->view()->effectiveAppearance()->isDark());
    sim.desktop().setDarkMode(false);
}

// Closing or ordering out the anchor's window closes the popover, with its delegate told, so
// that nothing of it outlives its window.
TEST_F(NSPopoverTest, ClosesWithItsAnchorsWindow) {
    popover.setDelegate(controller);
    // The first pass closes the window and the second orders it out; both must give the same four
    // events.
    for (const bool closes : {true, false}) {
        // Needed for the second pass, because the first one closed this window.
        window.orderFront(nullptr);
        popover.show(anchor->bounds(), *anchor, NSRectEdge::minY);
        ASSERT_TRUE(popover.isShown());
        NSWindow* shown = popover.popoverWindow();
        // Drops the events of showing, so that the comparison below sees those of closing alone.
        controller->events.clear();
        if (closes) {
            window.close();
        } else {
            window.orderOut(nullptr);
        }
        EXPECT_FALSE(popover.isShown()) << closes;
        EXPECT_FALSE(shown->isVisible()) << closes;
        EXPECT_EQ(controller->events,
                  (std::vector<std::string>{"willClose", "willDisappear", "didDisappear", "didClose"}))
            << closes;
    }
    // A shown window that is destroyed takes its popovers with it too.
    {
        // Held by a unique_ptr so that the test picks the moment of destruction.
        auto doomed = std::make_unique<NSWindow>(CGRect(100, 100, 200, 100), NSWindow::titled);
        // This pointer keeps the view alive past doomed.reset(), so it is the window's end, not
        // the view's, that closes the popover.
        auto inside = std::make_shared<NSView>(CGRect(10, 10, 20, 20));
        doomed->contentView()->addSubview(inside);
        doomed->orderFront(nullptr);
        popover.show(inside->bounds(), *inside, NSRectEdge::minY);
        ASSERT_TRUE(popover.isShown());
        doomed.reset();
        EXPECT_FALSE(popover.isShown());
    }
    // Another window's going leaves it be.
    window.orderFront(nullptr);
    popover.show(anchor->bounds(), *anchor, NSRectEdge::minY);
    NSWindow other(CGRect(0, 0, 100, 100), NSWindow::titled);
    other.orderFront(nullptr);
    other.close();
    EXPECT_TRUE(popover.isShown());
    popover.close();
}

}  // namespace
}  // namespace quillet
