// Which sizes and zoom factors from other applications are taken: zoom texts and font sizes
// arrive from their settings and accessibility answers, and "inf", 0, a negative or an absurd
// size would reach the overlays, which draw at it. A value outside these bounds counts as
// missing.
#pragma once

#include <cmath>

namespace quillet {

inline constexpr double kLargestFontSize = 1000;

inline bool isUsableZoomFactor(double factor) { return std::isfinite(factor) && factor > 0; }
inline bool isUsableFontSize(double size) { return std::isfinite(size) && size > 0 && size <= kLargestFontSize; }

}  // namespace quillet
