/*
 * Checks both plainness tests with tables of small hand-made grey images, chosen to sit on either
 * side of each limit. GreyImage builds a picture from a base level and a few changed rows or
 * pixels, and each case carries a name that is printed when it fails.
 */
#include "screencontext/row_profiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet {
namespace {

// A grey image of `base` with some rows or pixels set otherwise.
class GreyImage {
public:
    GreyImage(std::size_t width, std::size_t height, std::uint8_t base)
        : width_(width), height_(height), pixels_(width * height, base) {}
    // Returns the object itself so that changes can be chained. Coordinates are not checked, so
    // they must lie inside the image.
    GreyImage& row(std::size_t y, std::uint8_t value) {
        std::fill_n(pixels_.begin() + static_cast<std::ptrdiff_t>(y * width_), width_, value);
        return *this;
    }
    GreyImage& pixel(std::size_t x, std::size_t y, std::uint8_t value) {
        pixels_[y * width_ + x] = value;
        return *this;
    }
    CGImage image() const {
        // One byte per pixel without alpha, so a row takes exactly width_ bytes. If no image can
        // be made, value() throws and the test fails.
        return CGImage::make(width_, height_, width_, pixels_, CGImageAlphaInfo::none, CGColorSpace::deviceGray())
            .value();
    }

private:
    std::size_t width_, height_;
    Bytes pixels_;
};

TEST(RowProfiles, UniformityLooksInsideTheInset) {
    // A dark border around a 2 × 2 centre of 100 and 112.
    GreyImage framed(10, 10, 0);
    // On the 10 by 10 image an inset of 4 leaves columns and rows 4 and 5, with a spread of 112 -
    // 100 = 12. An inset of 3 lets in the zeros around them, and the spread becomes 112.
    framed.pixel(4, 4, 100).pixel(5, 4, 112).pixel(4, 5, 100).pixel(5, 5, 105);
    struct Case {
        std::string name;
        CGImage image;
        std::uint8_t threshold;
        int inset;
        bool expected;
    };
    // The last case is refused for its height alone: twice the inset is 4, which is not less than
    // 4, although the width of 40 would do.
    const std::vector<Case> cases = {
        {"inset 4 keeps the centre", framed.image(), 12, 4, true},
        {"inset 5 leaves nothing", framed.image(), 255, 5, false},
        {"inset 3 takes in the border", framed.image(), 12, 3, false},
        {"100 to 112 is within 12", GreyImage(6, 6, 100).pixel(2, 3, 112).image(), 12, 0, true},
        {"100 to 113 is not", GreyImage(6, 6, 100).pixel(2, 3, 113).image(), 12, 0, false},
        {"a negative inset is 0", GreyImage(6, 6, 100).pixel(0, 0, 113).image(), 12, -3, false},
        {"a negative inset on a plain image", GreyImage(6, 6, 100).image(), 0, -3, true},
        {"one pixel", GreyImage(1, 1, 7).image(), 0, 0, true},
        {"wide but short", GreyImage(40, 4, 7).image(), 0, 2, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isNearlyUniform(c.image, c.threshold, c.inset), c.expected) << c.name;
}

TEST(RowProfiles, RowBrightnessAllowsAFewOutlierRows) {
    struct Case {
        std::string name;
        CGImage image;
        int outliers;
        double tolerance;
        bool expected;
    };
    // A fresh image for each case, so the rows changed in one do not carry over into the next.
    const auto background = [] { return GreyImage(8, 12, 200); };
    // With 12 rows the median is the seventh sorted mean, so two or three dark rows leave it at
    // 200. In the two-row cases it is 150: the row at 100 is 50 away, over the tolerance of 49,
    // and passes only when one outlier is allowed.
    const std::vector<Case> cases = {
        {"plain", background().image(), 0, 0, true},
        {"two dark rows", background().row(3, 20).row(8, 20).image(), 2, 10, true},
        {"three dark rows", background().row(3, 20).row(8, 20).row(10, 20).image(), 2, 10, false},
        {"exactly 10 from the median", background().row(3, 190).row(4, 210).image(), 0, 10, true},
        {"just beyond", background().row(3, 189).image(), 0, 10, false},
        {"height 1", GreyImage(5, 1, 33).image(), 0, 0, true},
        // Two rows: the median is the upper of the two middle values.
        {"even count takes the upper middle", GreyImage(4, 2, 100).row(1, 150).image(), 0, 49, false},
        {"even count, the other row within", GreyImage(4, 2, 100).row(1, 150).image(), 1, 49, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hasConstantRowBrightness(c.image, c.outliers, c.tolerance), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace quillet
