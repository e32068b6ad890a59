#include "ui/pixel_aligned_rect.h"

#include <gtest/gtest.h>

#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/manual_runtime.h"
#include "ui/flipped_view.h"

namespace quillet {
namespace {

std::optional<CGContext> bitmap(std::size_t width, std::size_t height) {
    return CGContext::bitmap(width, height, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
}

TEST(PixelAlignedRectTest, EdgesLandOnWholeDevicePixels) {
    struct Case {
        CGFloat scale;
        CGRect rect;
        CGRect aligned;
    };
    const Case cases[] = {
        // 10.3 points are 20.6 pixels, rounded to 21: 10.5 points.
        {2, {10.3, 4, 8, 20}, {10.5, 4, 8, 20}},
        {2, {10.3, 4.2, 8.1, 19.9}, {10.5, 4, 8, 20}},
        // Halves go away from zero.
        {1, {0.5, 1.5, 2, 2}, {1, 2, 2, 2}},
        {1, {-0.5, -1.5, 1, 1}, {-1, -2, 2, 1}},
        // Narrower than half a device pixel: both edges round to the same pixel.
        {2, {3.3, 0, 0.1, 5}, {3.5, 0, 0, 5}},
    };
    for (const Case& c : cases) {
        auto context = bitmap(64, 64);
        ASSERT_TRUE(context);
        context->scaleBy(c.scale, c.scale);
        const CGRect r = pixelAlignedRect(*context, c.rect);
        EXPECT_DOUBLE_EQ(r.origin.x, c.aligned.origin.x) << c.rect.origin.x;
        EXPECT_DOUBLE_EQ(r.origin.y, c.aligned.origin.y) << c.rect.origin.y;
        EXPECT_DOUBLE_EQ(r.size.width, c.aligned.size.width) << c.rect.size.width;
        EXPECT_DOUBLE_EQ(r.size.height, c.aligned.size.height) << c.rect.size.height;
    }
}

TEST(PixelAlignedRectTest, ReadsTheTransformOfAFlippedView) {
    ManualRuntime runtime;
    // A flipped view 11.25 points below the top of a window drawn at scale 2: its user space
    // runs down, so its y = 0.3 sits 2 × 11.55 = 23.1 device pixels below the top.
    struct Probe : FlippedView {
        using FlippedView::FlippedView;
        void draw(const CGRect&) override {
            aligned = pixelAlignedRect(NSGraphicsContext::current()->cgContext(), CGRect(0, 0.3, 4, 1));
        }
        CGRect aligned;
    };
    NSWindow window(CGRect(0, 0, 40, 40), NSWindow::borderless);
    auto root = std::make_shared<FlippedView>(CGRect(0, 0, 40, 40));
    auto probe = std::make_shared<Probe>(CGRect(0, 11.25, 20, 10));
    window.setContentView(root);
    root->addSubview(probe);
    auto context = bitmap(80, 80);
    context->scaleBy(2, 2);
    window.display(*context);
    // 23.1 → 23 and 25.1 → 25 pixels from the top: 0.25 and 1 point in the view.
    EXPECT_DOUBLE_EQ(probe->aligned.origin.y, 0.25);
    EXPECT_DOUBLE_EQ(probe->aligned.size.height, 1);
}

TEST(FlippedViewTest, ASubviewAtZeroIsDrawnAtTheTop) {
    ManualRuntime runtime;
    struct Fill : NSView {
        using NSView::NSView;
        void draw(const CGRect&) override {
            auto& cg = NSGraphicsContext::current()->cgContext();
            cg.setFillColor(CGColor::srgb(1, 0, 0, 1));
            cg.fill(bounds());
        }
    };
    NSWindow window(CGRect(0, 0, 20, 20), NSWindow::borderless);
    auto root = std::make_shared<FlippedView>(CGRect(0, 0, 20, 20));
    EXPECT_TRUE(root->isFlipped());
    root->addSubview(std::make_shared<Fill>(CGRect(0, 0, 20, 5)));
    window.setContentView(root);
    window.setBackgroundColor(std::nullopt);
    auto context = bitmap(20, 20);
    window.display(*context);
    const auto image = context->makeImage();
    ASSERT_TRUE(image);
    const auto at = [&](std::size_t y) { return image->pixelData()[y * image->bytesPerRow()]; };
    EXPECT_EQ(at(0), 255);  // the top row
    EXPECT_EQ(at(4), 255);
    EXPECT_EQ(at(5), 0);
    EXPECT_EQ(at(19), 0);
}

}  // namespace
}  // namespace quillet
