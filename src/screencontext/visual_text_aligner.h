// The visual text aligner: draws the caret line's text itself, at the field's size or at the
// best of a range of sizes, and finds where and in which polarity it lies in a captured strip
// of the window. No state; the alignment run calls it on the main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/appkit/cg_image.h"
#include "platform/appkit/ns_font.h"
#include "platform/geometry.h"
#include "screencontext/column_profile.h"
#include "screencontext/visual_alignment.h"
#include "screencontext/visual_text_aligner_debug.h"

namespace quillet::VTA {

// The messages of the failing steps, as the debug records carry them.
inline constexpr const char* kRenderingFailed = "rendering the text failed";
inline constexpr const char* kScreenshotGreyscaleFailed = "greyscale conversion of the screenshot failed";
inline constexpr const char* kRenderingGreyscaleFailed = "greyscale conversion of the rendering failed";
inline constexpr const char* kMatchingFailed = "matching the column profiles failed";
inline constexpr const char* kNoSizeEvaluated = "no font size could be evaluated";

// The suffixes of the debug images after the configuration's prefix.
inline constexpr const char* kScreenshotSuffix = "_01_screenshot.png";
inline constexpr const char* kRenderedSuffix = "_02_rendered.png";
inline constexpr const char* kInputColumnSuffix = "_03_screenshot_column.png";
inline constexpr const char* kReferenceColumnSuffix = "_04_rendered_column.png";
inline constexpr const char* kNormalizedInputSuffix = "_05_screenshot_column_normalized.png";
inline constexpr const char* kNormalizedReferenceSuffix = "_06_rendered_column_normalized.png";
inline constexpr const char* kMatchSuffix = "_07_match.png";
inline constexpr const char* kSideBySideSuffix = "_08_side_by_side.png";
inline constexpr const char* kSearchScreenshotSuffix = "_search_screenshot.png";
// The best rendering's name: prefix, this, the size in decimal, then the second part.
inline constexpr const char* kSearchBestRenderedPart = "_search_best_";
inline constexpr const char* kSearchBestRenderedEnd = "pt.png";
inline constexpr const char* kSearchSideBySideSuffix = "_search_side_by_side.png";

// One evaluated font size.
struct FSE {
    AR result;
    CGImage renderedImage;
    int renderedHeight = 0;
};

// What a size search found. Empty: nothing evaluated.
struct HCR {
    std::optional<AR> bestResult;
    std::optional<int> bestSize;
    std::optional<CGImage> bestRenderedImage;
    std::vector<int> searchOrder;
    std::vector<EvaluationResult> evaluationResults;
    bool shortCircuit = false;
};

// Evaluates one point size; none when that size cannot be matched.
using FontSizeEvaluation = std::function<std::optional<FSE>(int pointSize)>;

// The line drawn black on white at the integer size and the scale (device pixels per point),
// in the named font or the system font when there is none by that name. None for an empty
// text or extent, or when no bitmap can be made.
std::optional<CGImage> renderText(const std::string& text, const std::string& fontName, int pointSize, CGFloat scale);

// The match of the line drawn at one size against the screenshot's normalised profile; none
// when the strip is shorter than the font's line or the drawing, or a profile is empty.
std::optional<FSE> evaluateFontSize(int pointSize, const std::string& text, const std::string& fontName,
                                    const std::vector<CGFloat>& screenshotProfile, int screenshotHeight, CGFloat scale);

// Starts at the start size, stopping there at the short-circuit confidence; climbs while the
// confidence grows, else descends while it grows. Falls back to the scan when the start size
// cannot be evaluated. Ties keep the earlier best.
HCR hillClimbFontSize(int startSize, int minSize, int maxSize, CGFloat shortCircuitConfidence,
                      const FontSizeEvaluation& evaluate);
HCR hillClimbFontSize(int startSize, int minSize, int maxSize, const std::string& text, const std::string& fontName,
                      const std::vector<CGFloat>& screenshotProfile, CGFloat scale, CGFloat shortCircuitConfidence,
                      int screenshotHeight);

// Every size from minSize to maxSize; failures are skipped until one succeeds and end the scan
// after. Ties keep the smaller size. An empty range gives an empty result.
HCR scanFontSizes(int minSize, int maxSize, const FontSizeEvaluation& evaluate);
HCR scanFontSizes(int minSize, int maxSize, const std::string& text, const std::string& fontName,
                  const std::vector<CGFloat>& screenshotProfile, int screenshotHeight, CGFloat scale);

// Draws the text at the font's own size. Without a scale: 2 when the strip is taller than 1.5
// line heights, else 1. The debug record is present exactly when a debug output is given.
std::pair<std::optional<VA>, std::optional<DebugInfo>> alignLine(const CGImage& screenshot, const std::string& text,
                                                                 const NSFont& font, std::optional<CGFloat> scale,
                                                                 const std::optional<DOC>& debugOutput,
                                                                 CGFloat minimumConfidence);

// Searches the size between floor(pointSize × minFactor) (at least 1) and ceil(pointSize ×
// maxFactor), starting at the point size rounded.
std::pair<std::optional<VA>, std::optional<AlignmentDebugInfo>> alignWithFontSizeSearch(
    const std::string& text, const CGImage& screenshot, const std::string& fontName, CGFloat pointSize,
    CGFloat minFactor, CGFloat maxFactor, CGFloat shortCircuitConfidence, CGFloat scale, CGFloat minConfidence,
    const std::optional<DOC>& debugOutput);

}  // namespace quillet::VTA
