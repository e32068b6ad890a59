/*
 * Checks that fonts and colours compare by their values, and that changing a copy leaves the
 * original as it was.
 */
#include <gtest/gtest.h>

#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_font.h"

namespace quillet {
namespace {

TEST(NSFontTest, FontsAreEqualByValue) {
    const NSFont menlo("Menlo-Regular", "Menlo", 12, NSFont::Weight::regular(), true);
    EXPECT_EQ(menlo, NSFont("Menlo-Regular", "Menlo", 12, NSFont::Weight::regular(), true));
    EXPECT_EQ(menlo.withSize(14).pointSize(), 14);
    EXPECT_EQ(menlo.pointSize(), 12);  // the original stays
    // Each entry differs from menlo in a single field: font name, family, size, weight or fixed
    // pitch. A field dropped from the comparison would therefore fail here.
    for (const NSFont& other :
         {NSFont("Menlo-Bold", "Menlo", 12, NSFont::Weight::regular(), true),
          NSFont("Menlo-Regular", "Monaco", 12, NSFont::Weight::regular(), true), menlo.withSize(12.5),
          NSFont("Menlo-Regular", "Menlo", 12, NSFont::Weight::bold(), true),
          NSFont("Menlo-Regular", "Menlo", 12, NSFont::Weight::regular(), false)}) {
        EXPECT_NE(menlo, other) << other.fontName() << " " << other.pointSize();
    }
    EXPECT_EQ(NSFont::Weight::bold().rawValue, 0.4);
}

TEST(NSColorTest, ColoursAreEqualByComponentsAndColourSpace) {
    const NSColor red = NSColor::srgbRed(1, 0, 0, 1);
    EXPECT_EQ(red, NSColor(1, 0, 0, 1, NSColorSpaceNameSRGB));
    EXPECT_EQ(red.colorSpaceName(), "sRGB");
    EXPECT_NE(red, red.withAlphaComponent(0.5));
    // A step of 0.001 in one component must already count as different.
    EXPECT_NE(red, NSColor::srgbRed(1, 0.001, 0, 1));
    // The four components match here, so the colour space name alone has to make the difference.
    EXPECT_NE(red, NSColor(1, 0, 0, 1, NSColorSpaceNameDeviceRGB));
    EXPECT_EQ(red.withAlphaComponent(0.5).alphaComponent(), 0.5);
}

}  // namespace
}  // namespace quillet
