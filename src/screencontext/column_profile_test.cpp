/*
 * Checks the profile functions against small inputs whose results can be worked out by hand.
 * Synthetic images test the grey conversion and its row packing, plain vectors test the means and
 * the normalisation, and a table drives the matcher through both polarities, ties and refused
 * inputs. The drawing test reads single pixels at the edges of the bars, so its column numbers
 * follow from the bar width and the 5-column gaps.
 */
#include "screencontext/column_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace quillet {
namespace {

using Profile = std::vector<CGFloat>;

// Builds an opaque image of one colour with unpadded rows. value() throws if the image can't be
// made, which fails the test at once.
CGImage rgbaImage(std::size_t width, std::size_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    Bytes pixels(width * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = 255;
    }
    return CGImage::make(width, height, width * 4, std::move(pixels)).value();
}

TEST(ColumnProfile, GreyBytesAreOnePerPixelBlackZeroWhiteFull) {
    // Padded rows in, exactly width bytes a row out.
    const std::size_t width = 3, height = 2, rowBytes = 16;
    // Three pixels take 12 of the 16 bytes in a row, so 4 bytes of padding must vanish from the
    // result.
    Bytes pixels(rowBytes * height, 0);
    // One colour per row, white above black, so a flipped image would fail as well.
    const std::uint8_t rgb[2][3] = {{255, 255, 255}, {0, 0, 0}};
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            std::uint8_t* p = pixels.data() + y * rowBytes + x * 4;
            p[0] = rgb[y][0], p[1] = rgb[y][1], p[2] = rgb[y][2], p[3] = 255;
        }
    }
    const auto image = CGImage::make(width, height, rowBytes, pixels).value();
    EXPECT_EQ(greyscaleBytes(image), (Bytes{255, 255, 255, 0, 0, 0}));

    // An image that is already device grey must come through unchanged, middle values included.
    const auto grey =
        CGImage::make(2, 2, 2, Bytes{0, 100, 200, 255}, CGImageAlphaInfo::none, CGColorSpace::deviceGray()).value();
    EXPECT_EQ(greyscaleBytes(grey), (Bytes{0, 100, 200, 255}));

    // Pure red is darker than pure green, both strictly between black and white.
    const auto red = greyscaleBytes(rgbaImage(1, 1, 255, 0, 0)).value();
    const auto green = greyscaleBytes(rgbaImage(1, 1, 0, 255, 0)).value();
    // Only the order is checked, because the exact levels depend on the colour conversion.
    EXPECT_LT(red[0], green[0]);
    EXPECT_GT(red[0], 0);
    EXPECT_LT(green[0], 255);
}

TEST(ColumnProfile, RowMeansAndNormalisation) {
    // 70 columns: a whole 64-byte block and a tail.
    Bytes grey(70 * 2, 10);
    // Rows are packed, so the second one starts at byte 70.
    std::fill(grey.begin() + 70, grey.end(), 250);
    // Column 69 lies in the tail after the 64-byte block. A lost tail would show in the mean,
    // which is (690 + 80) / 70 = 11.
    grey[69] = 80;
    const Profile means = rowMeans(grey, 70, 2);
    ASSERT_EQ(means.size(), 2u);
    EXPECT_DOUBLE_EQ(means[0], (69 * 10 + 80) / 70.0);
    EXPECT_DOUBLE_EQ(means[1], 250);
    // No columns gives an empty profile, not two rows of zero.
    EXPECT_TRUE(rowMeans(grey, 0, 2).empty());

    EXPECT_EQ(normalizeProfile({}), Profile{});
    EXPECT_EQ(normalizeProfile({7, 7, 7}), (Profile{0.5, 0.5, 0.5}));
    EXPECT_EQ(normalizeProfile({10, 20, 30}), (Profile{0, 0.5, 1}));
    EXPECT_EQ(invertProfile({0, 0.25, 1}), (Profile{1, 0.75, 0}));
}

TEST(ColumnProfile, MatchTable) {
    // The rows below fill these fields by position, so a new field must go last or every row has
    // to change. Rows without a match leave the numbers at zero, as they are not compared.
    struct Case {
        std::string name;
        Profile input, reference;
        bool allowInversion;
        std::optional<int> offset;  // none: no match
        CGFloat error = 0;
        bool isInverted = false;
        std::optional<CGFloat> opposite;
        CGFloat confidence = 0;
        Profile residuals;
        CGFloat variance = 0;
    };
    // In the worked example the opposite sum comes from the inverted reference {0.8} over black:
    // offset 1 gives 0.04 + 0.01 = 0.05, while offset 0 gives 0.36 + 0.81. In the inverted row,
    // {1, 0, 1} turns into {0, 1, 0} and meets the input exactly at offset 1.
    const std::vector<Case> cases = {
        {"worked example", {0.2, 0.9}, {0.2}, true, 0, 0.01, false, 0.05, 1 - std::sqrt(0.005), {0.01, 1.13}, 0.245},
        {"no inversion",
         {0.2, 0.9},
         {0.2},
         false,
         0,
         0.01,
         false,
         std::nullopt,
         1 - std::sqrt(0.005),
         {0.01, 1.13},
         0.245},
        // Light text on dark: the inverted pass wins with its own residual list.
        {"inverted", {0, 0, 1, 0}, {1, 0, 1}, true, 1, 0, true, 2, 1, {2, 0}, 0.75},
        // Every offset alike: the first one.
        {"offset tie", {1, 1, 1}, {1}, false, 0, 0, false, std::nullopt, 1, {0, 0, 0}, 0},
        // Both polarities alike: the plain one, with the opposite sum equal to the error.
        {"polarity tie", {0.5, 0.5}, {0.5, 0.5}, true, 0, 0, false, 0, 1, {0}, 0},
        {"equal lengths", {0.1, 0.8}, {0.1, 0.8}, true, 0, 0, false, 1.0, 1, {0}, 0.245},
        {"perfect match", {1, 0, 1, 1}, {0, 1}, true, 1, 0, false, 2, 1, {2, 0, 2}, 0.75},
        // An error of n or more floors the confidence at 0.
        {"error of n", {0, 0}, {1, 1}, false, 0, 2, false, std::nullopt, 0, {2}, 0},
        {"reference longer", {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, true, std::nullopt, 0, false, std::nullopt, 0, {}, 0},
        {"empty reference", {0.5}, {}, true, std::nullopt, 0, false, std::nullopt, 0, {}, 0},
        {"empty input", {}, {0.5}, true, std::nullopt, 0, false, std::nullopt, 0, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto match = matchColumnProfiles(c.input, c.reference, c.allowInversion);
        // Has to be an ASSERT: the lines below dereference both optionals once a match exists.
        ASSERT_EQ(match.has_value(), c.offset.has_value());
        if (!match) continue;
        EXPECT_EQ(match->offset, *c.offset);
        // The squares of decimals such as 0.9 - 1 are not exact in binary, hence a tolerance.
        EXPECT_NEAR(match->error, c.error, 1e-12);
        EXPECT_EQ(match->isInverted, c.isInverted);
        ASSERT_EQ(match->oppositeResidual.has_value(), c.opposite.has_value());
        if (c.opposite) {
            EXPECT_NEAR(*match->oppositeResidual, *c.opposite, 1e-12);
        }
        EXPECT_NEAR(match->confidence, c.confidence, 1e-12);
        // The loop below indexes both lists by the expected size, so a difference in length must
        // stop the test first.
        ASSERT_EQ(match->allResiduals.size(), c.residuals.size());
        for (std::size_t i = 0; i < c.residuals.size(); ++i) EXPECT_NEAR(match->allResiduals[i], c.residuals[i], 1e-12);
        EXPECT_NEAR(match->variance, c.variance, 1e-12);
        // The input's length even where the reference is shorter, as the background rows count
        // too.
        EXPECT_EQ(match->overlapLength, static_cast<int>(c.input.size()));
        EXPECT_EQ(match->referenceLength, static_cast<int>(c.reference.size()));
    }
    EXPECT_NEAR(matchColumnProfiles({0.2, 0.9}, {0.2}, true)->confidence, 0.929, 1e-3);
}

// The four channel bytes widened to int, with the comparison that EXPECT_EQ needs.
struct Pixel {
    int r, g, b, a;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

// Steps by the image's own row size and assumes four bytes a pixel, red first. x and y must lie
// inside the image.
Pixel pixelAt(const CGImage& image, std::size_t x, std::size_t y) {
    const std::uint8_t* p = image.pixelData().data() + y * image.bytesPerRow() + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(ColumnProfile, VisualisationDrawsThreeBarsOnTheRowsThatExist) {
    // At offset 2 the first two reference values fall on rows 2 and 3, where the input holds the
    // same 0.5 and 0.2, so the third bar must show full agreement there.
    const Profile input{0.0, 1.0, 0.5, 0.2};
    const Profile reference{0.5, 0.2, 0.9};
    // Offset 2: the reference's last row would fall below the image.
    const auto image = makeAlignmentVisualization(input, reference, 2, 4).value();
    EXPECT_EQ(image.width(), 3u * 4 + 10);
    EXPECT_EQ(image.height(), 4u);
    const Pixel background{50, 50, 50, 255};
    // Bar 1: the input from the top row down.
    EXPECT_EQ(pixelAt(image, 0, 0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(image, 3, 1), (Pixel{255, 255, 255, 255}));
    // 0.5 * 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(pixelAt(image, 0, 2), (Pixel{127, 127, 127, 255}));
    // Gaps between the bars stay background.
    EXPECT_EQ(pixelAt(image, 4, 2), background);
    // Column 13 is the first one after the second bar, which covers 9 to 12.
    EXPECT_EQ(pixelAt(image, 13, 2), background);
    // Bar 2: rows above the offset are background; then the reference, blue-tinted.
    EXPECT_EQ(pixelAt(image, 9, 1), background);
    // The tint adds 30 to blue alone: 127 becomes 157.
    EXPECT_EQ(pixelAt(image, 9, 2), (Pixel{127, 127, 157, 255}));
    EXPECT_EQ(pixelAt(image, 12, 3), (Pixel{51, 51, 81, 255}));
    // Bar 3: agreement in green, difference in red.
    EXPECT_EQ(pixelAt(image, 18, 2), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(pixelAt(image, 21, 3), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(pixelAt(image, 18, 1), background);
    EXPECT_EQ(pixelAt(image, 17, 2), background);

    // With bars one column wide the image has 13 columns and the bars stand at 0, 6 and 12. Input
    // 0 against reference 1 is the largest difference.
    const auto far = makeAlignmentVisualization({0.0, 1.0}, {1.0}, 0, 1).value();
    EXPECT_EQ(pixelAt(far, 12, 0), (Pixel{255, 0, 0, 255}));
    // An offset past the end draws no reference at all.
    const auto past = makeAlignmentVisualization({0.0, 1.0}, {1.0}, 5, 1).value();
    EXPECT_EQ(pixelAt(past, 6, 0), background);
    EXPECT_EQ(pixelAt(past, 6, 1), background);

    // Each call breaks one condition and keeps the other arguments valid, so a failure points at
    // the check concerned.
    EXPECT_FALSE(makeAlignmentVisualization({}, reference, 0, 30));
    EXPECT_FALSE(makeAlignmentVisualization(input, {}, 0, 30));
    EXPECT_FALSE(makeAlignmentVisualization(input, reference, -1, 30));
}

}  // namespace
}  // namespace quillet
