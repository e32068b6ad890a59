#include "platform/appkit/ns_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_animation_context.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/ns_view_controller.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

class FlippedTestView : public NSView {
public:
    using NSView::NSView;
    bool isFlipped() const override { return true; }
};

// Records the transform and flip of the context it was drawn with.
class RecordingView : public NSView {
public:
    explicit RecordingView(CGRect frame, bool flippedView = false) : NSView(frame), flippedView_(flippedView) {}
    bool isFlipped() const override { return flippedView_; }
    void draw(const CGRect& dirtyRect) override {
        const auto context = NSGraphicsContext::current();
        ASSERT_TRUE(context);
        ctm = context->cgContext().ctm();
        flipped = context->isFlipped();
        dirty = dirtyRect;
        if (fill) {
            context->cgContext().setFillColor(*fill);
            context->cgContext().fill(CGRect(0, 0, 2, 1));
        }
    }
    CGAffineTransform ctm;
    bool flipped = false;
    CGRect dirty{};
    std::optional<CGColor> fill;

private:
    bool flippedView_;
};

class NSViewTest : public ::testing::Test {
protected:
    ManualRuntime runtime;
};

const std::uint8_t* pixel(const CGImage& image, std::size_t x, std::size_t y) {
    return image.pixelData().data() + y * image.bytesPerRow() + x * image.bytesPerPixel();
}

TEST_F(NSViewTest, ConversionsFollowFramesAndFlips) {
    // window > root (unflipped, 100 x 80) > child at (10, 20) 40 x 30 > grandchild at (5, 5) 10 x 10.
    struct Case {
        const char* name;
        bool childFlipped;
        bool grandchildFlipped;
        CGPoint grandchildOrigin;  // where (0, 0) of the grandchild lands in window coordinates
    };
    const Case cases[] = {
        {"none flipped", false, false, {15, 25}},
        // A flipped child puts the grandchild 5 below its top: y = 20 + 30 - 5 - 10 = 35, and
        // the grandchild's unflipped (0, 0) is its bottom.
        {"child flipped", true, false, {15, 35}},
        // Both flipped: the grandchild's (0, 0) is its top-left, 5 below the child's top.
        {"both flipped", true, true, {15, 45}},
        {"grandchild flipped", false, true, {15, 35}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = std::make_shared<NSView>(CGRect(0, 0, 100, 80));
        std::shared_ptr<NSView> child = c.childFlipped ? std::make_shared<FlippedTestView>(CGRect(10, 20, 40, 30))
                                                       : std::make_shared<NSView>(CGRect(10, 20, 40, 30));
        std::shared_ptr<NSView> grandchild = c.grandchildFlipped
                                                 ? std::make_shared<FlippedTestView>(CGRect(5, 5, 10, 10))
                                                 : std::make_shared<NSView>(CGRect(5, 5, 10, 10));
        root->addSubview(child);
        child->addSubview(grandchild);
        const CGPoint p = grandchild->convertTo(CGPoint{0, 0}, nullptr);
        EXPECT_DOUBLE_EQ(p.x, c.grandchildOrigin.x);
        EXPECT_DOUBLE_EQ(p.y, c.grandchildOrigin.y);
        // And back, through another view.
        const CGPoint inRoot = root->convertFrom(CGPoint{0, 0}, grandchild.get());
        const CGPoint again = grandchild->convertFrom(inRoot, root.get());
        EXPECT_NEAR(again.x, 0, 1e-12);
        EXPECT_NEAR(again.y, 0, 1e-12);
        // A rectangle keeps its size through a flip.
        const CGRect r = grandchild->convertTo(grandchild->bounds(), root.get());
        EXPECT_DOUBLE_EQ(r.width(), 10);
        EXPECT_DOUBLE_EQ(r.height(), 10);
    }
}

TEST_F(NSViewTest, AutoresizingSharesTheChangeAmongFlexibleParts) {
    // Superview 100 wide grows to 160; the subview sits at x 20, 40 wide (right margin 40).
    struct Case {
        std::uint32_t mask;
        CGFloat x, width;
    };
    const Case cases[] = {
        {NSView::notSizable, 20, 40},
        {NSView::minXMargin, 80, 40},
        {NSView::maxXMargin, 20, 40},
        {NSView::widthSizable, 20, 100},
        // Shared in proportion to 20 and 40.
        {NSView::minXMargin | NSView::widthSizable, 40, 80},
        {NSView::minXMargin | NSView::maxXMargin, 40, 40},
        {NSView::minXMargin | NSView::widthSizable | NSView::maxXMargin, 32, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        auto parent = std::make_shared<NSView>(CGRect(0, 0, 100, 50));
        auto child = std::make_shared<NSView>(CGRect(20, 5, 40, 10));
        child->setAutoresizingMask(c.mask | NSView::heightSizable);
        parent->addSubview(child);
        parent->setFrameSize(CGSize{160, 60});
        EXPECT_NEAR(child->frame().origin.x, c.x, 1e-9);
        EXPECT_NEAR(child->frame().size.width, c.width, 1e-9);
        EXPECT_NEAR(child->frame().size.height, 20, 1e-9);
    }
    // A shrink never makes a size negative, and a superview that does not autoresize keeps them.
    auto parent = std::make_shared<NSView>(CGRect(0, 0, 100, 50));
    auto child = std::make_shared<NSView>(CGRect(0, 0, 100, 50));
    child->setAutoresizingMask(NSView::widthSizable);
    parent->addSubview(child);
    parent->setFrameSize(CGSize{-10, 50});
    EXPECT_GE(child->frame().size.width, 0);
    parent->setAutoresizesSubviews(false);
    parent->setFrameSize(CGSize{300, 50});
    EXPECT_LT(child->frame().size.width, 300);
}

TEST_F(NSViewTest, SubviewsKeepTheirOrderAndRefuseCycles) {
    auto root = std::make_shared<NSView>();
    auto a = std::make_shared<NSView>(), b = std::make_shared<NSView>(), c = std::make_shared<NSView>();
    root->addSubview(a);
    root->addSubview(b);
    root->addSubview(c, NSView::WindowOrderingMode::below, b.get());
    ASSERT_EQ(root->subviews().size(), 3u);
    EXPECT_EQ(root->subviews()[1], c);
    // Moving a view takes it out of its old superview.
    b->addSubview(c);
    EXPECT_EQ(root->subviews().size(), 2u);
    EXPECT_EQ(c->superview(), b.get());
    // A view cannot hold an ancestor.
    c->addSubview(root);
    EXPECT_EQ(root->superview(), nullptr);
    EXPECT_TRUE(c->isDescendant(*root));
    // A view removed while only its superview held it survives the call.
    auto* weak = c.get();
    c.reset();
    weak->removeFromSuperview();
    EXPECT_TRUE(b->subviews().empty());
}

TEST_F(NSViewTest, HiddenAlphaAndNonFiniteGeometry) {
    auto root = std::make_shared<NSView>(CGRect(0, 0, 10, 10));
    auto child = std::make_shared<NSView>(CGRect(0, 0, 5, 5));
    root->addSubview(child);
    root->setHidden(true);
    EXPECT_FALSE(child->isHidden());
    EXPECT_TRUE(child->isHiddenOrHasHiddenAncestor());
    child->setAlphaValue(3);
    EXPECT_EQ(child->alphaValue(), 1);
    child->setAlphaValue(std::nan(""));
    EXPECT_EQ(child->alphaValue(), 1);
    child->setFrame(CGRect(0, 0, std::numeric_limits<CGFloat>::infinity(), 4));
    EXPECT_EQ(child->frame(), CGRect(0, 0, 5, 5));
}

TEST_F(NSViewTest, DrawsThroughTheCurrentContextInBackingPixels) {
    // A titled window at scale 2: the view's own coordinates map to its pixels.
    NSWindow window(CGRect(100, 100, 50, 40), NSWindow::borderless);
    window.setBackgroundColor(std::nullopt);
    auto flipped = std::make_shared<RecordingView>(CGRect(0, 0, 50, 40), true);
    auto inner = std::make_shared<RecordingView>(CGRect(10, 5, 20, 10));
    inner->fill = CGColor::srgb(1, 0, 0, 1);
    window.setContentView(flipped);
    flipped->addSubview(inner);
    EXPECT_EQ(inner->window(), &window);
    EXPECT_TRUE(inner->needsDisplay());

    auto context = CGContext::bitmap(100, 80, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    ASSERT_TRUE(context);
    context->scaleBy(2, 2);
    window.display(*context);
    EXPECT_EQ(inner->displayCount(), 1u);
    EXPECT_FALSE(inner->needsDisplay());
    EXPECT_TRUE(flipped->flipped);
    EXPECT_FALSE(inner->flipped);
    EXPECT_EQ(inner->dirty, CGRect(0, 0, 20, 10));
    // The unflipped inner view sits 5 below the flipped one's top: its bottom is at 40 - 15.
    const CGPoint origin = inner->ctm.apply(CGPoint{0, 0});
    EXPECT_DOUBLE_EQ(origin.x, 20);
    EXPECT_DOUBLE_EQ(origin.y, 50);
    EXPECT_DOUBLE_EQ(inner->ctm.a, 2);
    EXPECT_DOUBLE_EQ(inner->ctm.d, 2);
    // Its 2 x 1 red fill covers 4 x 2 pixels from its bottom-left, rows counted from the top.
    const auto image = context->makeImage();
    EXPECT_EQ(pixel(*image, 20, 80 - 51)[0], 255);
    EXPECT_EQ(pixel(*image, 23, 80 - 52)[0], 255);
    EXPECT_EQ(pixel(*image, 24, 80 - 51)[0], 0);

    // Hidden views do not draw, nor count.
    inner->setHidden(true);
    window.display(*context);
    EXPECT_EQ(inner->displayCount(), 1u);
    EXPECT_EQ(flipped->displayCount(), 2u);
}

TEST_F(NSViewTest, ALayerDrawsItsRoundedBackgroundAndClipsItsSubviews) {
    auto view = std::make_shared<NSView>(CGRect(0, 0, 20, 20));
    view->setWantsLayer(true);
    view->layer()->setBackgroundColor(CGColor::srgb(0, 0, 1, 1));
    view->layer()->setCornerRadius(8);
    view->layer()->setMasksToBounds(true);
    auto child = std::make_shared<RecordingView>(CGRect(0, 0, 20, 20));
    child->fill = CGColor::srgb(0, 1, 0, 1);
    view->addSubview(child);
    auto context = CGContext::bitmap(20, 20, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    view->displayHierarchy(*context);
    const auto image = context->makeImage();
    // The centre is blue; the corner is outside the radius and stays clear, even where the
    // child filled (its 2 x 1 fill at the bottom left corner).
    EXPECT_EQ(pixel(*image, 10, 10)[2], 255);
    EXPECT_EQ(pixel(*image, 0, 19)[3], 0);
    EXPECT_EQ(pixel(*image, 10, 0)[3], 255);
}

TEST_F(NSViewTest, AppearanceIsInheritedFromTheNearestOwner) {
    NSWindow window;
    auto root = std::make_shared<NSView>();
    auto child = std::make_shared<NSView>();
    window.setContentView(root);
    root->addSubview(child);
    EXPECT_EQ(child->effectiveAppearance()->name(), NSApplication::shared().effectiveAppearance()->name());
    window.setAppearance(NSAppearance::named(NSAppearanceNameDarkAqua));
    EXPECT_EQ(child->effectiveAppearance()->name(), NSAppearanceNameDarkAqua);
    root->setAppearance(NSAppearance::named(NSAppearanceNameAqua));
    EXPECT_EQ(child->effectiveAppearance()->name(), NSAppearanceNameAqua);
}

TEST_F(NSViewTest, AViewControllerLoadsItsViewOnceAndGivesItToItsWindow) {
    struct Controller : NSViewController {
        int loads = 0;
        void loadView() override {
            ++loads;
            setView(std::make_shared<FlippedTestView>(CGRect(0, 0, 1, 1)));
        }
    };
    auto controller = std::make_shared<Controller>();
    EXPECT_FALSE(controller->isViewLoaded());
    NSWindow window(CGRect(0, 0, 30, 20), NSWindow::titled);
    window.setContentViewController(controller);
    EXPECT_EQ(controller->loads, 1);
    EXPECT_EQ(window.contentView(), controller->view());
    EXPECT_EQ(controller->loads, 1);
    // The content view fills the content rectangle, below the title bar.
    EXPECT_EQ(window.contentView()->frame(), CGRect(0, 0, 30, 20));
    EXPECT_EQ(window.frame(), CGRect(0, 0, 30, 48));
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// Inside a group that animates implicitly, a layout pass's new frames and new alpha values
// run from what was shown over the group's duration and curve; outside one they jump.
TEST_F(NSViewTest, AnAnimationGroupAnimatesTheFramesALayoutPassChangesAndAlpha) {
    auto root = std::make_shared<NSView>(CGRect(0, 0, 200, 200));
    auto moving = std::make_shared<NSView>(CGRect(0, 0, 50, 20));
    root->addSubview(moving);
    moving->setTranslatesAutoresizingMaskIntoConstraints(false);
    auto top = moving->topAnchor().constraintEqualTo(root->topAnchor(), 100);
    NSLayoutConstraint::activate({top, moving->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
                                  moving->widthAnchor().constraintEqualToConstant(50),
                                  moving->heightAnchor().constraintEqualToConstant(20)});
    root->layoutSubtreeIfNeeded();
    ASSERT_EQ(moving->frame(), CGRect(0, 80, 50, 20));

    int completions = 0;
    NSAnimationContext::runAnimationGroup(
        [&](NSAnimationContext& context) {
            context.duration = 1;
            context.timingFunction.name = CAMediaTimingFunction::Name::linear;
            context.allowsImplicitAnimation = true;
            top->setConstant(0);
            root->layoutSubtreeIfNeeded();
            moving->setAlphaValue(0);
        },
        [&] { ++completions; });
    EXPECT_EQ(moving->frame(), CGRect(0, 180, 50, 20)) << "the model frame at once";
    EXPECT_EQ(moving->alphaValue(), 0);
    EXPECT_EQ(moving->presentedFrame(), CGRect(0, 80, 50, 20));
    runtime.advance(fromSeconds(0.25));
    EXPECT_EQ(moving->presentedFrame(), CGRect(0, 105, 50, 20));
    EXPECT_EQ(moving->presentedAlphaValue(), 0.75);
    EXPECT_EQ(completions, 0);
    runtime.advance(fromSeconds(0.75));
    runtime.runUntilIdle();
    EXPECT_EQ(moving->presentedFrame(), moving->frame());
    EXPECT_EQ(moving->presentedAlphaValue(), 0);
    EXPECT_EQ(completions, 1) << "the group waits for its frames";

    // Drawn where it is shown.
    moving->setAlphaValue(1);
    NSAnimationContext::runAnimationGroup([&](NSAnimationContext& context) {
        context.duration = 1;
        context.timingFunction.name = CAMediaTimingFunction::Name::linear;
        context.allowsImplicitAnimation = true;
        moving->setFrameOrigin(CGPoint{100, 180});
    });
    runtime.advance(fromSeconds(0.5));
    auto drawn = std::make_shared<RecordingView>(CGRect(0, 0, 10, 10));
    moving->addSubview(drawn);
    CGContext context = *CGContext::bitmap(200, 200, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    root->displayHierarchy(context);
    EXPECT_EQ(drawn->ctm.tx, 50) << "half way from 0 to 100";

    // Without implicit animation: no change to present.
    NSAnimationContext::runAnimationGroup([&](NSAnimationContext&) { moving->setFrameOrigin(CGPoint{0, 0}); });
    EXPECT_EQ(moving->presentedFrame(), moving->frame());
}

}  // namespace
}  // namespace quillet
