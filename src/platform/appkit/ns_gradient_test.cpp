/*
 * Renders gradients into a small bitmap and samples pixels to check direction, clipping and colour
 * resolution. drawn() makes a bitmap context current, runs the drawing and returns the image; at()
 * then reads one pixel, with y counted from the bottom. Each test creates a ManualRuntime before
 * it draws.
 */
#include "platform/appkit/ns_gradient.h"

#include <gtest/gtest.h>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

// Draws into a clear 100 × 100 bitmap as the current context.
template <class F>
CGImage drawn(F&& draw) {
    // Four 8-bit components with alpha last give the four-byte pixels that at() steps over.
    auto context = CGContext::bitmap(100, 100, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    // The wrapper gets a copy of the CGContext while the image is made from the original, so this
    // relies on copies sharing one bitmap.
    NSGraphicsContext::setCurrent(NSGraphicsContext::graphicsContext(*context, false));
    draw();
    NSGraphicsContext::setCurrent(nullptr);
    return *context->makeImage();
}

std::array<int, 4> at(const CGImage& image, std::size_t x, std::size_t y) {
    // Rows are stored from the top, so y is flipped: y 21 reads row 78. The 99 is tied to the
    // height of 100 in drawn().
    const std::uint8_t* p = image.pixelData().data() + (99 - y) * image.bytesPerRow() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(NSGradientTest, ALinearGradientCrossesItsShapeAtTheAngle) {
    ManualRuntime runtime;
    const NSGradient gradient(NSColor::srgbRed(1, 0, 0, 1), NSColor::srgbRed(0, 0, 1, 1));
    // At 90 degrees the first colour is at the bottom of the rectangle, the last at its top.
    auto image = drawn([&] { gradient.draw(CGRect(20, 20, 60, 60), 90); });
    EXPECT_GT(at(image, 50, 21)[0], 240);
    EXPECT_GT(at(image, 50, 78)[2], 240);
    // The pixel's middle is at 50.5, about 0.508 of the way from 20 to 80, which leaves red near
    // 125 and within the tolerance.
    EXPECT_NEAR(at(image, 50, 50)[0], 128, 6);
    EXPECT_EQ(at(image, 50, 10)[3], 0) << "clipped to the rectangle";
    EXPECT_EQ(at(image, 10, 50)[3], 0);
    // At 0 degrees from left to right; a path clips it to its shape.
    image = drawn([&] { gradient.draw(CGPath::ellipse(CGRect(0, 0, 100, 100)), 0); });
    EXPECT_GT(at(image, 2, 50)[0], 240);
    EXPECT_GT(at(image, 97, 50)[2], 240);
    EXPECT_EQ(at(image, 2, 2)[3], 0) << "outside the ellipse";
}

TEST(NSGradientTest, ColoursAtLocationsResolveUnderTheDrawingAppearance) {
    ManualRuntime runtime;
    EXPECT_FALSE(NSGradient::make({}));
    EXPECT_FALSE(NSGradient::make({NSColor::textColor()}, {0, 1}));
    const auto gradient = NSGradient::make({NSColor::textColor(), NSColor::textColor().withAlphaComponent(0)}, {0, 1});
    ASSERT_TRUE(gradient);
    EXPECT_EQ(gradient->numberOfColorStops(), 2u);
    for (const bool dark : {false, true}) {
        const auto appearance = NSAppearance::named(dark ? NSAppearanceNameDarkAqua : NSAppearanceNameAqua);
        // Gives image a starting value; the drawing under the appearance replaces it.
        CGImage image = drawn([] {});
        appearance->performAsCurrentDrawingAppearance([&] {
            image = drawn([&] { gradient->draw(CGPoint{50, 50}, 0, CGPoint{50, 50}, 40, drawsBeforeStartLocation); });
        });
        const auto centre = at(image, 50, 50);
        // The centre has the first stop at full alpha, so premultiplying does not alter the colour
        // checked next.
        EXPECT_NEAR(centre[3], 255, 6);
        EXPECT_NEAR(centre[0], dark ? 255 : 0, 6) << "the text colour of the appearance";
        // This pixel is about 45 above the centre, beyond the end radius of 40, and the options do
        // not extend the gradient past it.
        EXPECT_EQ(at(image, 50, 95)[3], 0) << "nothing past the end circle";
    }
}

}  // namespace
}  // namespace quillet
