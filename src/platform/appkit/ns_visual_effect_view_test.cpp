/*
 * Renders views into small bitmaps and checks single bytes of the result, so the tests cover what
 * is drawn as well as what the setters store. The glass test also moves the simulated system from
 * a version without the glass view to 26.
 */
#include "platform/appkit/ns_visual_effect_view.h"

#include <gtest/gtest.h>

#include "platform/appkit/ca_layer.h"
#include "platform/appkit/cg_context.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

class NSVisualEffectViewTest : public sim::SimTest {};

// The bitmaps have 8 bits per component with alpha last, so byte 0 of a pixel is red and byte 3 is
// alpha.
const std::uint8_t* pixel(const CGImage& image, std::size_t x, std::size_t y) {
    return image.pixelData().data() + y * image.bytesPerRow() + x * image.bytesPerPixel();
}

std::optional<CGImage> draw(NSView& view, std::size_t width, std::size_t height) {
    auto context = CGContext::bitmap(width, height, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    view.displayHierarchy(*context);
    return context->makeImage();
}

TEST_F(NSVisualEffectViewTest, AMaterialIsATranslucentFillOfItsAppearance) {
    NSVisualEffectView view(CGRect(0, 0, 20, 20));
    view.setMaterial(NSVisualEffectView::Material::popover);
    view.setAppearance(NSAppearance::named(NSAppearanceNameAqua));
    const auto light = draw(view, 20, 20);
    view.setAppearance(NSAppearance::named(NSAppearanceNameDarkAqua));
    const auto dark = draw(view, 20, 20);
    const std::uint8_t* l = pixel(*light, 10, 10);
    const std::uint8_t* d = pixel(*dark, 10, 10);
    EXPECT_GT(l[3], 0);
    EXPECT_LT(l[3], 255);
    // Colours are premultiplied: light is about 0.96 * 0.82 * 255 = 201, dark about 0.17 * 0.82 *
    // 255 = 35.
    EXPECT_GT(l[0], d[0]);
    // The layer's rounded mask keeps the corners clear.
    view.setWantsLayer(true);
    view.layer()->setCornerRadius(4);
    view.layer()->setMasksToBounds(true);
    const auto rounded = draw(view, 20, 20);
    // The pixel's inner corner (1, 1) is about 4.2 from the arc's centre (4, 4), so it lies wholly
    // outside the radius of 4.
    EXPECT_EQ(pixel(*rounded, 0, 0)[3], 0);
    EXPECT_GT(pixel(*rounded, 10, 10)[3], 0);
}

TEST_F(NSVisualEffectViewTest, GlassExistsOnlyFromVersion26) {
    EXPECT_FALSE(NSGlassEffectView::isAvailable());
    EXPECT_FALSE(NSGlassEffectView::make());
    sim.system().setOperatingSystemVersion({26, 0, 0});
    ASSERT_TRUE(NSGlassEffectView::isAvailable());
    auto glass = NSGlassEffectView::make(CGRect(0, 0, 30, 20));
    ASSERT_TRUE(glass);
    glass->setCornerRadius(-2);
    EXPECT_EQ(glass->cornerRadius(), 0);
    glass->setCornerRadius(6);
    auto content = std::make_shared<NSView>();
    glass->setContentView(content);
    EXPECT_EQ(content->superview(), glass.get());
    EXPECT_EQ(content->frame(), glass->bounds());
    glass->setFrameSize({40, 24});
    // No second setContentView call is made: the autoresizing mask alone carries the new size to
    // the content.
    EXPECT_EQ(content->frame().size, (CGSize{40, 24}));
    const auto image = draw(*glass, 40, 24);
    EXPECT_EQ(pixel(*image, 0, 0)[3], 0);  // outside the rounded corner
    EXPECT_GT(pixel(*image, 20, 12)[3], 0);
}

}  // namespace
}  // namespace quillet
