/*
 * Checks the blur against a directly computed Gaussian, then the filter and context built on it.
 * The first tests call gaussianBlur alone, on a single bright column and on a flat colour. The
 * last one takes an image through CIFilter and CIContext, once clamped and once not.
 */
#include "platform/appkit/core_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace quillet {
namespace {

// A grey image with one white column in the middle of black.
CGImage line(std::size_t width, std::size_t height) {
    Bytes pixels(width * height, 0);
    for (std::size_t y = 0; y < height; ++y) pixels[y * width + width / 2] = 255;
    return *CGImage::make(width, height, width, std::move(pixels), CGImageAlphaInfo::none, CGColorSpace::deviceGray());
}

// The column's profile blurred with an exact Gaussian, for comparison.
std::vector<double> directGaussian(std::size_t width, double sigma) {
    std::vector<double> out(width);
    const auto centre = static_cast<double>(width / 2);
    for (std::size_t x = 0; x < width; ++x) {
        const double d = static_cast<double>(x) - centre;
        // The density is scaled by 255, the column's value, so the profile sums to about 255 as
        // the blurred row does.
        out[x] = 255 * std::exp(-d * d / (2 * sigma * sigma)) / (sigma * std::sqrt(2 * std::numbers::pi));
    }
    return out;
}

TEST(GaussianBlurTest, ThreeBoxPassesStayCloseToAGaussian) {
    for (const double sigma : {2.0, 5.0, 12.0}) {
        SCOPED_TRACE(sigma);
        // The column sits at 60, five sigmas from the edges even for sigma 12, so edge repetition
        // hardly affects the comparison.
        const std::size_t width = 121;
        const CGImage blurred = gaussianBlur(line(width, 3), sigma);
        ASSERT_EQ(blurred.width(), width);
        const std::vector<double> expected = directGaussian(width, sigma);
        const double peak = expected[width / 2];
        double worst = 0;
        for (std::size_t x = 0; x < width; ++x) {
            // Adding width reads the middle of the three rows. All rows are equal, so the vertical
            // passes leave them unchanged.
            worst = std::max(worst, std::abs(blurred.pixelData()[width + x] - expected[x]));
        }
        // Within a tenth of the peak everywhere (the box approximation and 8-bit rounding).
        EXPECT_LT(worst, 0.1 * peak + 1);
    }
}

TEST(GaussianBlurTest, KeepsFlatImagesFlatAndRefusesBadSigmas) {
    Bytes pixels(8 * 8 * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 200, pixels[i + 1] = 100, pixels[i + 2] = 50, pixels[i + 3] = 255;
    }
    // Alpha is 255 throughout, so weighing by alpha changes no byte and exact equality can be
    // expected.
    const CGImage flat = *CGImage::make(8, 8, 32, pixels);
    // Edges repeat outwards, so nothing darkens at the border.
    EXPECT_EQ(gaussianBlur(flat, 3).pixelData(), pixels);
    for (const double sigma : {0.0, -1.0, std::nan(""), HUGE_VAL})
        EXPECT_EQ(gaussianBlur(flat, sigma).pixelData(), pixels);
}

TEST(CoreImageTest, TheGaussianFilterBlursClampedImagesInPlace) {
    const CGImage source = line(41, 5);
    auto filter = CIFilter::named("CIGaussianBlur");
    ASSERT_TRUE(filter);
    EXPECT_FALSE(CIFilter::named("CIBoxBlur"));
    EXPECT_FALSE(filter->outputImage());
    const CIImage input = CIImage(source).clampedToExtent();
    filter->setImage(input);
    filter->setRadius(3);
    const auto output = filter->outputImage();
    ASSERT_TRUE(output);
    const auto image = CIContext().createCGImage(*output, CGRect(0, 0, 41, 5));
    ASSERT_TRUE(image);
    // The source is grey, which the filter accepts here only because the input is clamped.
    EXPECT_EQ(image->pixelData(), gaussianBlur(source, 3).pixelData());
    // Unclamped, the blur spreads past the edges into transparency.
    Bytes clear(8 * 4 * 4, 0);
    filter->setImage(CIImage(*CGImage::make(8, 4, 32, clear), CGPoint{0, 0}));
    filter->setRadius(3);
    const auto spread = filter->outputImage();
    ASSERT_TRUE(spread);
    // Radius 3 adds 9 pixels on each side: 8 + 18 = 26 wide and 4 + 18 = 22 high.
    EXPECT_EQ(spread->extent(), CGRect(-9, -9, 26, 22));
    EXPECT_FALSE(CIContext().createCGImage(*spread, CGRect(500, 500, 4, 4)));
}

}  // namespace
}  // namespace quillet
