// VA: where the caret line's text sits in a captured strip, found by matching a drawing of the
// line against the strip, with the measures of that match.
#pragma once

#include <optional>
#include <vector>

#include "platform/geometry.h"

namespace quillet {

struct VA {
    // Pixel rows from the strip's top to the top of the drawn line's box; a whole number.
    CGFloat offset = 0;
    // 1 - RMSE of the best placement, at least 0.
    CGFloat confidence = 0;
    // The inverted drawing fitted: light text on a dark background.
    bool isDarkMode = false;
    // RMSE of the other polarity's best placement minus the best one's.
    std::optional<CGFloat> polarityMargin;
    // (largest - smallest row mean of the strip) / 255.
    CGFloat screenshotContrast = 0;
    CGFloat rmse = 0;
    // 1 - SSE / SS_tot, at least 0; 0 for a strip without variance.
    CGFloat quality = 0;
    std::vector<CGFloat> allResiduals;
    // The size the font-size search settled on; absent from a single-size alignment.
    std::optional<CGFloat> detectedFontSize;
};

}  // namespace quillet
