// Column profiles: one mean grey level per pixel row of an image, top row first. The caret-line
// alignment slides the profile of a line it drew itself (the reference) down the profile of a
// captured strip (the input) to find where the line sits and whether it is drawn light on dark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/bytes.h"
#include "platform/appkit/cg_image.h"
#include "platform/geometry.h"

namespace quillet {

// The best placement of a reference profile in an input profile.
struct AR {
    // The input row the reference's first row sits on.
    int offset = 0;
    // Sum of squared differences of that placement over every input row.
    CGFloat error = 0;
    // The inverted reference (light text on a dark background) fitted better.
    bool isInverted = false;
    // The best sum of the other polarity; none when only the plain one was tried.
    std::optional<CGFloat> oppositeResidual;
    // max(0, 1 - sqrt(error / n)), n the input's length.
    CGFloat confidence = 0;
    // The winning polarity's sum at every offset, offset 0 first.
    std::vector<CGFloat> allResiduals;
    // Total sum of squares of the input about its mean (not divided by n).
    CGFloat variance = 0;
    int overlapLength = 0;
    int referenceLength = 0;
};

// The image's pixels as grey bytes in the device grey space (0 black, 255 white), row after
// row from the top, exactly width bytes a row; none when no grey context can be made.
std::optional<Bytes> greyscaleBytes(const CGImage& image);

// The mean of every row of grey bytes: the row's sum times 1 / width. Empty when there are no
// rows or no columns.
std::vector<CGFloat> rowMeans(const Bytes& grey, std::size_t width, std::size_t height);

// Min-max normalisation to 0 ... 1; a flat profile becomes all 0.5.
std::vector<CGFloat> normalizeProfile(const std::vector<CGFloat>& profile);

// Every value v becomes 1 - v.
std::vector<CGFloat> invertProfile(const std::vector<CGFloat>& profile);

// Slides the reference down the input, rows outside the reference compared with a white (1)
// background; with inversion also the inverted reference over a black (0) background. Ties
// keep the first offset and the plain polarity. None when either is empty or the reference
// is longer than the input.
std::optional<AR> matchColumnProfiles(const std::vector<CGFloat>& input, const std::vector<CGFloat>& reference,
                                      bool allowInversion);

// Three bars of barWidth columns, one row per input row: the input, the reference at its
// offset (blue-tinted) and their difference (green where they agree, red where not). None
// for an empty profile or a negative offset or width.
std::optional<CGImage> makeAlignmentVisualization(const std::vector<CGFloat>& input,
                                                  const std::vector<CGFloat>& reference, int offset, int barWidth);

}  // namespace quillet
