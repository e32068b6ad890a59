// The terminal caret by screenshot: the window's pixels over the three character cells right
// of the input's last visible character say in which cell the terminal draws its caret. Cells
// 0 and 1 are the candidates; cell 2 is taken to show the background. Also the completion
// manager's reading of its predicted input line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fieldcontext/terminal_support.h"
#include "platform/appkit/cg_image.h"
#include "platform/geometry.h"

namespace quillet::TS {

inline constexpr std::size_t kDetectionCellCount = 3;
// A candidate matches the baseline when their luminances differ by no more than this.
inline constexpr double kCellMatchThreshold = 0.1;

// Cells in the accessibility interface's screen coordinates (top-left origin), one character
// cell each. Captures the window once and blocks meanwhile; sets screenshotCaretActive when it
// runs with three cells. Every failure is an ambiguous answer.
CursorDetectionResult detectCursorByScreenshot(const std::vector<CGRect>& cells, std::uint32_t windowID);

// The decision on an image captured of `captureRect` (the union of the cells, in the cells'
// coordinates); its scale is its height in pixels over the rectangle's height in points.
CursorDetectionResult detectCursorInImage(const CGImage& image, const CGRect& captureRect,
                                          const std::vector<CGRect>& cells);

// The mean luminance of an image, 0 to 1, from its pixels drawn into an sRGB RGBA bitmap
// (premultiplied last) and summed channel by channel; none when the bitmap cannot be made.
std::optional<double> cellLuminance(const CGImage& cell);

// The predicted input line trimmed, with its count of trailing spaces; none for two or more
// trailing spaces or nothing left after trimming.
std::optional<std::pair<std::string, std::int64_t>> trimmedInputAndTrailingSpaces(std::string_view text);

}  // namespace quillet::TS
