/*
 * Checks the shared look against the platform's own fonts and colours: the stored settings'
 * defaults, the colours shipped by name, which accessors share an object, and the reading of hex
 * texts. Colours are compared by value where the look matters and by address where identity does.
 * The tests call static accessors and set nothing up, so the defaults hold only while the store
 * has no value under the two keys.
 */
#include "ui/appearance.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/appkit/ns_font.h"

namespace quillet {
namespace {

TEST(AppearanceTest, StoredValuesFallBackToTheirDefaults) {
    // The test store holds no value under the keys.
    EXPECT_DOUBLE_EQ(Appearance::opacity::completionText(), 0.5);
    EXPECT_DOUBLE_EQ(Appearance::fonts::sizeAdjustment(), 0);
    // With an adjustment of 0 points the size is the system size itself, and the regular font is
    // built at that size.
    EXPECT_DOUBLE_EQ(Appearance::fonts::size(), NSFont::systemFontSize());
    EXPECT_EQ(Appearance::fonts::regular(),
              NSFont::monospacedDigitSystemFont(NSFont::systemFontSize(), NSFont::Weight::regular()));
}

TEST(AppearanceTest, TheBundleShipsEveryRequiredColourWithBothAppearances) {
    for (const std::string_view name : Appearance::colors::requiredNames) {
        const auto colour = NSColor::named(name);
        // Stops the test here when a name is not in the bundle, since the next line dereferences
        // the colour.
        ASSERT_TRUE(colour) << name;
        EXPECT_TRUE(colour->isDynamic()) << name;
    }
    // The two optional ones ship too, so neither falls back.
    ASSERT_TRUE(Appearance::colors::pageIndicator());
    EXPECT_EQ(*Appearance::colors::pageIndicator(), *NSColor::named(Appearance::colors::pageIndicatorName));
    EXPECT_EQ(Appearance::colors::secondaryLabelForAttributedString(),
              *NSColor::named(Appearance::colors::secondaryLabelForAttributedStringName));
    EXPECT_EQ(Appearance::colors::onboardingHighlightRow(), *NSColor::named("onboarding_highlight_row"));
}

TEST(AppearanceTest, AMissingRequiredColourStopsNamingIt) {
    EXPECT_EQ(Appearance::colors::requiredNamed("onboarding_video_border"), *NSColor::named("onboarding_video_border"));
    // The statement runs in a child process, so its end does not take the test run along. The
    // second argument is matched against what the child wrote to stderr, so the message has to
    // contain the missing name.
    EXPECT_DEATH(Appearance::colors::requiredNamed("no_such_colour"), "no_such_colour");
}

TEST(AppearanceTest, SharedColoursAreOneObjectEach) {
    EXPECT_EQ(&Appearance::colors::pageIndicatorCurrent(), &Appearance::colors::accent());
    EXPECT_EQ(&Appearance::colors::link(), &Appearance::colors::link());
    EXPECT_EQ(Appearance::colors::link(), *NSColor::system("link"));
    EXPECT_EQ(Appearance::colors::background(), *NSColor::system("controlBackground"));
    EXPECT_EQ(Appearance::colors::primaryText(), Appearance::colors::inputText());
    // Equal in value but two objects: returning one for the other would fail here.
    EXPECT_NE(&Appearance::colors::primaryText(), &Appearance::colors::inputText());
}

TEST(AppearanceTest, FromHexReadsSixDigitsAfterAnOptionalNumberSign) {
    struct Rgb {
        int red, green, blue;
    };
    struct Case {
        const char* text;
        std::optional<Rgb> rgb;
    };
    const Case cases[] = {
        {"#1a2B3c", Rgb{0x1a, 0x2b, 0x3c}},
        {"1A2b3C", Rgb{0x1a, 0x2b, 0x3c}},
        {"#FFFFFF", Rgb{255, 255, 255}},
        {"000000", Rgb{0, 0, 0}},
        // One sign, as an unsigned parse takes it: "+" before five digits, "-" only before zeros.
        {"+12345", Rgb{0x01, 0x23, 0x45}},
        {"#+fffff", Rgb{0x0f, 0xff, 0xff}},
        {"-00000", Rgb{0, 0, 0}},
        {"-00001", std::nullopt},
        {"+-1234", std::nullopt},
        {"++1234", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"#abc", std::nullopt},
        {"1234567", std::nullopt},
        {"##123456", std::nullopt},
        {"12345g", std::nullopt},
        {" 12345", std::nullopt},
        {"0x1234", std::nullopt},
        // Six characters of which one is no ASCII digit.
        {"12345\xC3\xA9", std::nullopt},
        // Six characters but seven scalars: the accent joins its letter.
        {"12345e\xCC\x81", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto colour = Appearance::colors::fromHex(c.text);
        // From here on both sides are set or both are empty, so testing the colour alone also
        // covers c.rgb below.
        ASSERT_EQ(colour.has_value(), c.rgb.has_value()) << c.text;
        if (!colour) continue;
        // Components run from 0 to 1: 0x1a is 26, so red is 26 / 255, about 0.102.
        EXPECT_DOUBLE_EQ(colour->redComponent(), c.rgb->red / 255.0) << c.text;
        EXPECT_DOUBLE_EQ(colour->greenComponent(), c.rgb->green / 255.0) << c.text;
        EXPECT_DOUBLE_EQ(colour->blueComponent(), c.rgb->blue / 255.0) << c.text;
        EXPECT_DOUBLE_EQ(colour->alphaComponent(), 1.0) << c.text;
    }
    EXPECT_EQ(Appearance::colors::fromHex("#abcdef"), Appearance::colors::fromHex("ABCDEF"));
}

}  // namespace
}  // namespace quillet
