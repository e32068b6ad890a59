/*
 * Reduces an image to grey bytes and judges how plain it is, once by the spread between its
 * darkest and lightest pixel and once by how far the row means stray from their median. An image
 * that cannot be converted counts as not plain.
 */
#include "screencontext/row_profiles.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "screencontext/column_profile.h"

namespace quillet {

bool isNearlyUniform(const CGImage& image, std::uint8_t threshold, int inset) {
    const auto i = static_cast<std::size_t>(std::max(inset, 0));
    const std::size_t width = image.width(), height = image.height();
    // Also protects the unsigned subtractions below from wrapping: a width of 10 with an inset of
    // 5 stops here, as 10 < 10 is false.
    if (!(2 * i < width && 2 * i < height)) return false;
    const auto inner =
        image.cropping(CGRect(static_cast<CGFloat>(i), static_cast<CGFloat>(i), static_cast<CGFloat>(width - 2 * i),
                              static_cast<CGFloat>(height - 2 * i)));
    if (!inner) return false;
    const auto grey = greyscaleBytes(*inner);
    if (!grey || grey->empty()) return false;
    const auto [lo, hi] = std::minmax_element(grey->begin(), grey->end());
    return *hi - *lo <= threshold;
}

bool hasConstantRowBrightness(const CGImage& image, int outliers, double tolerance) {
    const auto grey = greyscaleBytes(image);
    if (!grey) return false;
    const std::vector<CGFloat> profile = rowMeans(*grey, image.width(), image.height());
    if (profile.empty()) return false;
    std::vector<CGFloat> sorted = profile;
    std::sort(sorted.begin(), sorted.end());
    // For row means 100 and 150 the index is 1, so the median is 150.
    const CGFloat median = sorted[sorted.size() / 2];
    int count = 0;
    for (const CGFloat mean : profile) {
        // The count grows only for rows beyond the tolerance; a row exactly at the tolerance is
        // not counted.
        if (std::fabs(mean - median) > tolerance && ++count > outliers) return false;
    }
    return true;
}

}  // namespace quillet
