/*
 * Tests what a popover's content controller does to the popover around it: it can put a coloured
 * view behind the content and can swap vibrancy for a plain light or dark appearance. The fixture
 * opens a popover from an anchor window on the simulated desktop, and the tests read the result
 * from the frame view's subviews and from pixels of the rendered window. A setting is made before
 * the popover is shown, or is followed by a run of the loop so that the next layout picks it up.
 * The last test uses the same controller outside a popover, where it must leave its surroundings
 * alone.
 */
#include "ui/popover_view_controller.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/appkit/cg_image.h"
#include "platform/appkit/ns_popover.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_window.h"
#include "platform/appkit/view_tree_test_support.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

// A content of a label and a box holding a nested view, 240 × 90.
class ErrorPopover : public PopoverViewController {
public:
    // The frames are fixed, and the depth of the tree matters: the label and the box are direct
    // children of the content, while the nested view sits one level lower, so a test can tell
    // views that are given an appearance from one that inherits it.
    void loadView() override {
        auto root = std::make_shared<NSView>(CGRect(0, 0, 240, 90));
        label = NSTextField::labelWithString("That address does not look right.");
        label->setFrame(CGRect(12, 50, 216, 20));
        box = std::make_shared<NSView>(CGRect(12, 10, 100, 30));
        nested = std::make_shared<NSView>(CGRect(0, 0, 10, 10));
        box->addSubview(nested);
        root->addSubview(label);
        root->addSubview(box);
        setView(root);
        setPreferredContentSize(CGSize{240, 90});
    }
    std::shared_ptr<NSTextField> label;
    std::shared_ptr<NSView> box;
    std::shared_ptr<NSView> nested;
};

class PopoverViewControllerTest : public sim::SimTest {
protected:
    // The tests that call this order the anchor to the front first. The assertion returns only
    // from this helper, so a popover that fails to show does not by itself stop the test.
    void show() {
        popover->setContentViewController(controller);
        popover->show(CGRect(100, 100, 80, 24), *anchor.contentView(), NSRectEdge::minY);
        runtime.runUntilIdle();
        ASSERT_TRUE(popover->isShown());
    }
    NSPopoverFrameView& frame() { return *popover->frameView(); }
    std::vector<SolidBackgroundView*> backgrounds() { return testing::findViews<SolidBackgroundView>(frame()); }

    // The RGBA of a point of the popover window (window coordinates, y up).
    std::array<std::uint8_t, 4> pixelAt(CGPoint point) {
        NSWindow& window = *popover->popoverWindow();
        const auto image = sim.desktop().windowServer().renderWindow(window);
        EXPECT_TRUE(image);
        // A failed render gives four zeros. A check for alpha 0 would accept them, so the
        // expectation above is what reports the failure.
        if (!image) return {};
        const CGFloat scale = CGFloat(image->width()) / window.frame().width();
        const auto x = std::size_t(point.x * scale);
        // Image rows run from the top, window points from the bottom. In a window 120 points high
        // rendered at scale 2, y = 3 becomes row (120 - 3) * 2 = 234. A y of 0 would give the row
        // just past the last one, so points must lie above the bottom edge.
        const auto y = std::size_t((window.frame().height() - point.y) * scale);
        const std::uint8_t* p = image->pixelData().data() + y * image->bytesPerRow() + x * image->bytesPerPixel();
        return {p[0], p[1], p[2], p[3]};
    }

    // Members are destroyed in reverse order, so the popover goes before the anchor window it was
    // shown from.
    NSWindow anchor{CGRect(300, 300, 500, 300), NSWindow::titled};
    std::shared_ptr<ErrorPopover> controller = std::make_shared<ErrorPopover>();
    std::unique_ptr<NSPopover> popover = std::make_unique<NSPopover>();
};

TEST_F(PopoverViewControllerTest, LeftAloneItChangesNothingInThePopover) {
    anchor.orderFront(nullptr);
    show();
    EXPECT_TRUE(frame().wantsLayer()) << "the frame view is layer-backed before it appears";
    EXPECT_TRUE(controller->enableVibrancyOnBigSur());
    EXPECT_FALSE(controller->popoverBackgroundColor());
    // One subview means that the unused background view was never put into the frame.
    ASSERT_EQ(frame().subviews().size(), 1u);
    EXPECT_EQ(frame().subviews()[0], controller->view());
    for (NSView* v : {static_cast<NSView*>(&frame()), controller->view().get(),
                      static_cast<NSView*>(controller->label.get()), controller->box.get()}) {
        EXPECT_FALSE(v->appearance()) << testing::typeName(*v);
    }
    // The background view waits, layer-backed and colourless.
    EXPECT_TRUE(controller->backgroundView()->wantsLayer());
    EXPECT_EQ(controller->backgroundView()->frame(), CGRect::zero());
    EXPECT_FALSE(controller->backgroundView()->backgroundColor());
}

TEST_F(PopoverViewControllerTest, ABackgroundColourFillsThePopoverFrameBehindTheContent) {
    anchor.orderFront(nullptr);
    const NSColor red = NSColor::srgbRed(1, 0, 0, 1);
    // Set before the popover is shown, so the colour must already be there at the first layout.
    controller->setPopoverBackgroundColor(red);
    show();
    ASSERT_EQ(backgrounds().size(), 1u) << testing::dumpViewTree(*popover->popoverWindow());
    // Held by reference so that the later checks can tell that the same view, not a new one, comes
    // back after the colour is cleared and set again.
    auto& background = *controller->backgroundView();
    // Later subviews draw over earlier ones, so the first is the one at the back.
    EXPECT_EQ(frame().subviews().front().get(), &background) << "behind everything else";
    EXPECT_EQ(background.frame(), frame().bounds());
    EXPECT_EQ(background.backgroundColor(), red);

    // Red inside the body, even beside the content, and in the arrow; outside the shape (the
    // corners beside the arrow, which points down) nothing.
    const CGRect body = frame().contentRect();
    EXPECT_EQ(pixelAt(CGPoint{body.midX(), body.minY() + 4}), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(CGPoint{body.maxX() - 12, body.maxY() - 12}), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(CGPoint{frame().bounds().midX(), 3})[0], 255) << "the arrow";
    // Index 3 is the alpha: 0 means that nothing was drawn at this point.
    EXPECT_EQ(pixelAt(CGPoint{2, 2})[3], 0);
    EXPECT_EQ(pixelAt(CGPoint{body.maxX() - 1, body.maxY() - 1})[3], 0) << "a rounded corner";

    // Layouts with the colour set keep the one background view.
    controller->view()->setNeedsLayout(true);
    runtime.runUntilIdle();
    EXPECT_EQ(backgrounds().size(), 1u);

    // Cleared, it goes at the next layout; set again, it comes back.
    controller->setPopoverBackgroundColor(std::nullopt);
    runtime.runUntilIdle();
    EXPECT_FALSE(background.superview());
    EXPECT_TRUE(backgrounds().empty());
    // Only the absence of red is checked, not what shows in its place.
    EXPECT_NE(pixelAt(CGPoint{body.midX(), body.minY() + 4}), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    const NSColor blue = NSColor::srgbRed(0, 0, 1, 1);
    controller->setPopoverBackgroundColor(blue);
    runtime.runUntilIdle();
    ASSERT_EQ(backgrounds().size(), 1u);
    EXPECT_EQ(frame().subviews().front().get(), &background);
    // Had the first four survived the removal, pinning the view again would have made eight.
    EXPECT_EQ(background.constraints().size(), 4u) << "the first pins went with the view";
    EXPECT_EQ(pixelAt(CGPoint{body.midX(), body.minY() + 4}), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
}

TEST_F(PopoverViewControllerTest, WithoutVibrancyThePopoversViewsTakeThePlainAppearance) {
    struct Case {
        bool dark;
        const char* appearance;
    };
    for (const Case& c : {Case{true, NSAppearanceNameDarkAqua}, Case{false, NSAppearanceNameAqua}}) {
        sim.desktop().setDarkMode(c.dark);
        anchor.orderFront(nullptr);
        // A fresh popover: a frame view keeps the appearance it was given.
        popover = std::make_unique<NSPopover>();
        // The controller is renewed along with the popover, since its content views would
        // otherwise carry the appearance of the dark round into the light one.
        controller = std::make_shared<ErrorPopover>();
        controller->setEnableVibrancyOnBigSur(false);
        show();
        for (NSView* v : {static_cast<NSView*>(&frame()), controller->view().get(),
                          static_cast<NSView*>(controller->label.get()), controller->box.get()}) {
            ASSERT_TRUE(v->appearance()) << testing::typeName(*v) << " " << c.appearance;
            EXPECT_EQ(v->appearance()->name(), c.appearance) << testing::typeName(*v);
        }
        // Deeper views inherit it.
        EXPECT_FALSE(controller->nested->appearance());
        // appearance() is a view's own setting and is empty here; effectiveAppearance() also looks
        // to the ancestors, which is where the name comes from.
        EXPECT_EQ(controller->nested->effectiveAppearance()->name(), c.appearance);
    }
}

TEST_F(PopoverViewControllerTest, OutsideAPopoverTheControllerLeavesItsSuperviewAlone) {
    controller->setPopoverBackgroundColor(NSColor::srgbRed(1, 0, 0, 1));
    controller->setEnableVibrancyOnBigSur(false);
    sim.desktop().setDarkMode(true);
    anchor.contentView()->addSubview(controller->view());
    anchor.orderFront(nullptr);
    // Called by hand because no popover presents the controller here, and this is the moment at
    // which it could change appearances.
    controller->viewWillAppear();
    runtime.runUntilIdle();
    // Proves that a layout ran, so the checks below show a controller that held back and not one
    // that never had its turn.
    EXPECT_GT(controller->view()->layoutCount(), 0u);
    EXPECT_FALSE(controller->backgroundView()->superview());
    EXPECT_FALSE(anchor.contentView()->appearance());
    EXPECT_FALSE(controller->view()->appearance());
    // A view with no superview at all is no popover's either.
    auto alone = std::make_shared<ErrorPopover>();
    alone->setPopoverBackgroundColor(NSColor::srgbRed(1, 0, 0, 1));
    // The same two occasions, layout and appearing, now with a null superview.
    alone->view()->layoutSubtreeIfNeeded();
    alone->viewWillAppear();
    EXPECT_FALSE(alone->backgroundView()->superview());
}

}  // namespace
}  // namespace quillet
