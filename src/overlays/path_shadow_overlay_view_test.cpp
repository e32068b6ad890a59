/*
 * Checks the shadow view twice over: first through the layer objects it sets up and the values
 * updateShadow gives them, then through the pixels it draws. Both tests use a 120 by 60 view with
 * an 80 by 30 outline at (20, 15), so the outline spans x 20 to 100 and y 15 to 45.
 */
#include "overlays/path_shadow_overlay_view.h"

#include <gtest/gtest.h>

#include "overlays/overlays_test_support.h"
#include "platform/appkit/cg_context.h"
#include "platform/sim/sim_test.h"
#include "support/test_env.h"

namespace quillet {
namespace {

class PathShadowOverlayViewTest : public sim::SimTest {};

TEST_F(PathShadowOverlayViewTest, TheLayersAndTheirMask) {
    PathShadowOverlayView view(CGRect(0, 0, 120, 60));
    EXPECT_TRUE(view.isFlipped());
    EXPECT_EQ(view.hitTest({10, 10}), nullptr);
    ASSERT_TRUE(view.layer());
    EXPECT_FALSE(view.layer()->masksToBounds());
    ASSERT_EQ(view.layer()->sublayers().size(), 1u);
    EXPECT_EQ(view.layer()->sublayers()[0], view.shadowSublayer);
    EXPECT_EQ(view.shadowSublayer->mask(), view.shadowMaskLayer);
    EXPECT_EQ(view.shadowMaskLayer->fillRule(), CGPathFillRule::evenOdd);

    const CGPath outline = CGPath::roundedRect(CGRect(20, 15, 80, 30), 8, 8);
    view.updateShadow(outline, NSColor::srgbRed(0, 0, 0, 1), 0.5F, {0, 1}, 4);
    EXPECT_EQ(view.shadowSublayer->frame(), view.bounds());
    EXPECT_EQ(view.shadowSublayer->shadowPath(), outline);
    EXPECT_FLOAT_EQ(view.shadowSublayer->shadowOpacity(), 0.5F);
    EXPECT_EQ(view.shadowSublayer->shadowRadius(), 4);
    EXPECT_EQ(view.shadowMaskLayer->frame(), view.bounds());
    // The mask keeps the bounds outside the outline only.
    EXPECT_TRUE(view.shadowMaskLayer->path().contains({5, 5}, CGPathFillRule::evenOdd));
    // The outline's centre: within the box and the outline, so even-odd leaves it out.
    EXPECT_FALSE(view.shadowMaskLayer->path().contains({60, 30}, CGPathFillRule::evenOdd));
}

TEST_F(PathShadowOverlayViewTest, TheShadowNeverShowsInsideTheOutline) {
    // A faint shadow and a full one; only the full one is also written out as a picture.
    for (const float opacity : {0.12F, 1.0F}) {
        PathShadowOverlayView view(CGRect(0, 0, 120, 60));
        const CGRect panel(20, 15, 80, 30);
        view.updateShadow(CGPath::roundedRect(panel, 8, 8), NSColor::srgbRed(0, 0, 0, 1), opacity, {0, 1}, 4);
        // Two pixels to the point, which is why the coordinates below are doubled before a pixel
        // is read.
        auto context = CGContext::bitmap(240, 120, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        context->scaleBy(2, 2);
        view.displayHierarchy(*context);
        const CGImage image = *context->makeImage();
        if (opacity == 1.0F) {
            EXPECT_TRUE(image.writePNG(testing::renderPath("overlays", "path-shadow")));
        }
        // The bitmap's rows run from the top; the flipped view's y grows down as well.
        for (const CGPoint inside : {CGPoint{60, 30}, CGPoint{24, 20}, CGPoint{95, 40}}) {
            // Alpha must be exactly 0, not just faint. The point (24, 20) tests a rounded corner:
            // the corner's centre is (28, 23), 5 points away and so within the radius of 8.
            EXPECT_EQ(
                testing::pixelAt(image, static_cast<std::size_t>(inside.x * 2), static_cast<std::size_t>(inside.y * 2))
                    .a,
                0)
                << inside.x << "," << inside.y;
        }
        // Just outside the outline, on each side, the shadow shows.
        for (const CGPoint outside : {CGPoint{60, 47}, CGPoint{60, 13.5}, CGPoint{18, 30}, CGPoint{102, 30}}) {
            // These points lie 2 points off the bottom, left and right edges and 1.5 off the top;
            // 13.5 doubled is row 27, a whole pixel.
            EXPECT_GT(testing::pixelAt(image, static_cast<std::size_t>(outside.x * 2),
                                       static_cast<std::size_t>(outside.y * 2))
                          .a,
                      0)
                << outside.x << "," << outside.y;
        }
    }
}

}  // namespace
}  // namespace quillet
