// Two tests that tell whether a small captured area is plain, on its grey bytes: the overlay
// backdrop picks how to draw behind a suggestion by them.
#pragma once

#include <cstdint>

#include "platform/appkit/cg_image.h"

namespace quillet {

// Whether every pixel away from a border of `inset` pixels (a negative one counts as 0) lies
// within `threshold` grey levels of the others. False when the border leaves nothing.
bool isNearlyUniform(const CGImage& image, std::uint8_t threshold, int inset);

// Whether at most `outliers` rows have a mean grey level more than `tolerance` from the median
// row mean (the upper middle one for an even count).
bool hasConstantRowBrightness(const CGImage& image, int outliers, double tolerance);

}  // namespace quillet
