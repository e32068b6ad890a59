#include "overlays/suggestion_colors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "overlays/overlays_test_support.h"
#include "platform/appkit/ns_appearance.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

class SuggestionColorsTest : public ::testing::Test {
protected:
    ~SuggestionColorsTest() override { testing::resetOverlaySettings(); }
    ManualRuntime runtime;
};

double luminance(const NSColor& c) {
    return 0.2126 * c.redComponent() + 0.7152 * c.greenComponent() + 0.0722 * c.blueComponent();
}

TEST_F(SuggestionColorsTest, NearGreysAreInvertedAndColoursBlendedTowardsTheTarget) {
    // Near-white on a light background: the inverted grey.
    const auto inverted = contrastAdjustedSuggestionColor(NSColor::srgbRed(0.9, 0.9, 0.92, 1), false);
    ASSERT_TRUE(inverted);
    EXPECT_NEAR(inverted->redComponent(), 1 - luminance(NSColor::srgbRed(0.9, 0.9, 0.92, 1)), 1e-9);
    EXPECT_EQ(inverted->alphaComponent(), 1);
    // Near-black on a dark background likewise.
    const auto lifted = contrastAdjustedSuggestionColor(NSColor::srgbRed(0.05, 0.05, 0.05, 1), true);
    ASSERT_TRUE(lifted);
    EXPECT_NEAR(lifted->greenComponent(), 0.95, 1e-9);
    // A saturated light colour on light: blended towards black until its luminance is 1 - 0.5.
    const auto yellow = contrastAdjustedSuggestionColor(NSColor::srgbRed(1, 0.9, 0.2, 1), false);
    ASSERT_TRUE(yellow);
    EXPECT_NEAR(luminance(*yellow), 0.5, 1e-9);
    EXPECT_GT(yellow->redComponent(), yellow->blueComponent());
    // A dark blue on dark: towards white until 0.5.
    const auto blue = contrastAdjustedSuggestionColor(NSColor::srgbRed(0.1, 0.1, 0.6, 1), true);
    ASSERT_TRUE(blue);
    EXPECT_NEAR(luminance(*blue), 0.5, 1e-9);
    // Colours that already contrast are not adapted.
    EXPECT_FALSE(contrastAdjustedSuggestionColor(NSColor::srgbRed(0.1, 0.1, 0.6, 1), false));
    EXPECT_FALSE(contrastAdjustedSuggestionColor(NSColor::srgbRed(1, 0.9, 0.2, 1), true));
    // A grey that is not near the extreme blends instead: 0.7 on light goes down to 0.5.
    const auto grey = contrastAdjustedSuggestionColor(NSColor::white(0.7, 1), false);
    ASSERT_TRUE(grey);
    EXPECT_NEAR(grey->redComponent(), 0.5, 1e-9);
}

TEST_F(SuggestionColorsTest, WithoutABackgroundOrAConvertibleColourNothingIsAdapted) {
    EXPECT_FALSE(contrastAdjustedSuggestionColor(NSColor::srgbRed(1, 1, 1, 1), std::nullopt));
    // A colour space that cannot be converted to sRGB.
    EXPECT_FALSE(contrastAdjustedSuggestionColor(NSColor(0.1, 0.2, 0.3, 1, "NSDeviceCMYKColorSpace"), false));
    // Without a colour, the system text colour of the background's appearance.
    const auto onDark = contrastAdjustedSuggestionColor(std::nullopt, true);
    ASSERT_TRUE(onDark);
    EXPECT_EQ(*onDark, NSColor::textColor().resolved(true));
    EXPECT_EQ(*contrastAdjustedSuggestionColor(std::nullopt, false), NSColor::textColor().resolved(false));
    // The adaptation switched off, or a target of 0.
    OverlaySettings::adaptSuggestionColorToBackground().setValue(false);
    EXPECT_FALSE(contrastAdjustedSuggestionColor(std::nullopt, true));
    OverlaySettings::adaptSuggestionColorToBackground().reset();
    OverlaySettings::suggestionContrastTarget().setValue(0);
    EXPECT_FALSE(contrastAdjustedSuggestionColor(NSColor::srgbRed(0.1, 0.1, 0.6, 1), true));
    EXPECT_TRUE(contrastAdjustedSuggestionColor(NSColor::srgbRed(0.9, 0.9, 0.92, 1), false));  // inversion stays
}

TEST_F(SuggestionColorsTest, TheDefaultColourFollowsTheGreySetting) {
    const auto asset = defaultSuggestionColor();
    ASSERT_TRUE(asset);
    EXPECT_EQ(*asset, *NSColor::named("suggestionDefault"));
    struct Case {
        double grey;
        std::optional<double> white;
    };
    for (const Case& c : {Case{0.3, 0.3}, Case{1.7, 1.0}, Case{0, 0.0}, Case{-0.1, std::nullopt}}) {
        OverlaySettings::ReadOnce once;
        once.suggestionGreyLevel = c.grey;
        OverlaySettings::setReadOnceForTesting(once);
        const auto colour = defaultSuggestionColor();
        ASSERT_EQ(colour.has_value(), c.white.has_value()) << c.grey;
        if (colour) {
            EXPECT_EQ(*colour, NSColor::white(*c.white, 1)) << c.grey;
        }
    }
}

TEST_F(SuggestionColorsTest, EmojiOnlyTexts) {
    struct Case {
        std::string text;
        bool emojiOnly;
    };
    const Case cases[] = {
        {"\U0001F600", true},
        {" \U0001F44D\U0001F3FD \u2764\uFE0F\n", true},  // skin tone, variation selector, spaces
        {"123", true},                                   // digits carry the Emoji property
        {"#*", true},
        {"   ", false},
        {"", false},
        {"ok \U0001F44D", false},
        {"\U0001F600.", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isEmojiOnly(c.text), c.emojiOnly) << c.text;
}

TEST_F(SuggestionColorsTest, TheAutocorrectionColoursComeFromTheAssets) {
    EXPECT_EQ(autocorrectCorrectionGreen(), *NSColor::named("autocorrectCorrectionGreen"));
    EXPECT_EQ(autocorrectStrikethroughRed(), *NSColor::named("autocorrectStrikethroughRed"));
}

}  // namespace
}  // namespace quillet
