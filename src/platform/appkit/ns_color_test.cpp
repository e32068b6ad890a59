/*
 * Checks the arithmetic of colours and the way dynamic ones pick a look. Fixed colours are taken
 * through hue, saturation and brightness and back, converted between colour spaces, and blended. A
 * dynamic colour is then read outside, inside and after blocks that change the current drawing
 * appearance, since its components are worked out at each read and not when it is made.
 */
#include "platform/appkit/ns_color.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/appkit/ns_appearance.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

TEST(NSColorTest, HueSaturationAndBrightnessRoundTrip) {
    struct Case {
        CGFloat h, s, b;
        CGFloat red, green, blue;
    };
    // Brightness is the largest channel and brightness * (1 - saturation) the smallest. In the
    // third row that is 0.8 and 0.8 * 0.5 = 0.4, with blue largest at hue 2/3. In the last row,
    // hue 0.9 lies 0.4 of the way through the sixth sector, so blue is 0.5 * (1 - 0.25 * 0.4) =
    // 0.45.
    const Case cases[] = {
        {0, 1, 1, 1, 0, 0},
        {1.0 / 3, 1, 1, 0, 1, 0},
        {2.0 / 3, 0.5, 0.8, 0.4, 0.4, 0.8},
        {0.9, 0.25, 0.5, 0.5, 0.375, 0.45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.h);
        const NSColor colour = NSColor::colorWithHue(c.h, c.s, c.b, 1);
        EXPECT_NEAR(colour.redComponent(), c.red, 1e-9);
        EXPECT_NEAR(colour.greenComponent(), c.green, 1e-9);
        EXPECT_NEAR(colour.blueComponent(), c.blue, 1e-9);
        EXPECT_NEAR(colour.hueComponent(), c.h, 1e-9);
        EXPECT_NEAR(colour.saturationComponent(), c.s, 1e-9);
        EXPECT_NEAR(colour.brightnessComponent(), c.b, 1e-9);
    }
    // Greys have no hue; a hue of 1 wraps to 0.
    EXPECT_EQ(NSColor::white(0.5, 1).hueComponent(), 0);
    EXPECT_EQ(NSColor::colorWithHue(1, 1, 1, 1), NSColor::colorWithHue(0, 1, 1, 1));
}

TEST(NSColorTest, ConversionRefusesUnknownColourSpaces) {
    const NSColor device(0.2, 0.4, 0.6, 1, NSColorSpaceNameDeviceRGB);
    const auto converted = device.usingColorSpace(NSColorSpaceNameSRGB);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->colorSpaceName(), NSColorSpaceNameSRGB);
    EXPECT_FALSE(device.isEqual(*converted));
    const NSColor cmyk(0.2, 0.4, 0.6, 1, "NSDeviceCMYKColorSpace");
    EXPECT_FALSE(cmyk.usingColorSpace(NSColorSpaceNameSRGB));
    // Device RGB is refused as a target even for a colour already in it.
    EXPECT_FALSE(device.usingColorSpace(NSColorSpaceNameDeviceRGB));
    // A blend has no result when one side cannot be converted.
    EXPECT_FALSE(cmyk.blended(0.5, device));
    const auto half = NSColor::srgbRed(0, 0, 0, 1).blended(0.5, NSColor::white(1, 1));
    ASSERT_TRUE(half);
    EXPECT_DOUBLE_EQ(half->redComponent(), 0.5);
}

TEST(NSColorTest, DynamicColoursFollowTheCurrentDrawingAppearance) {
    ManualRuntime runtime;
    EXPECT_FALSE(NSColor::system("noSuchColour"));
    const NSColor label = NSColor::labelColor();
    EXPECT_TRUE(label.isDynamic());
    // Label text is black in the light look that applies outside a block, and white (1) in the
    // dark one.
    EXPECT_EQ(label.redComponent(), 0);
    const auto dark = NSAppearance::named(NSAppearanceNameDarkAqua);
    dark->performAsCurrentDrawingAppearance([&] {
        EXPECT_EQ(NSAppearance::current()->name(), NSAppearanceNameDarkAqua);
        EXPECT_EQ(label.redComponent(), 1);
        // The conversion to a CGColor picks the look current at the call.
        EXPECT_EQ(label.cgColor().rgbComponents()[0], 1);
        // Nested, the inner one wins and the outer comes back.
        NSAppearance::named(NSAppearanceNameAqua)->performAsCurrentDrawingAppearance([&] {
            EXPECT_EQ(label.redComponent(), 0);
        });
        EXPECT_EQ(label.redComponent(), 1);
    });
    EXPECT_EQ(label.redComponent(), 0);
    // A block that throws still restores the appearance.
    EXPECT_THROW(dark->performAsCurrentDrawingAppearance([] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_EQ(NSAppearance::current()->name(), NSAppearanceNameAqua);
    // Fading keeps it dynamic in both looks.
    const NSColor faded = label.withAlphaComponent(0.3);
    // Both looks are asked for explicitly, so this does not depend on the current appearance.
    EXPECT_EQ(faded.resolved(true).alphaComponent(), 0.3);
    EXPECT_EQ(faded.resolved(false).alphaComponent(), 0.3);
}

}  // namespace
}  // namespace quillet
