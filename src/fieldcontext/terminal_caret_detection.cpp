/*
 * Finds which of two character cells holds a terminal's caret by comparing their mean brightness
 * with that of a third, baseline cell. The screenshot path checks the cells, captures their union
 * from one window and hands the image to the image path, which crops each cell, averages its
 * pixels and compares. A caret is reported only when exactly one candidate stands out; every other
 * outcome is an ambiguous answer with a reason. A separate helper trims a predicted input line and
 * counts its trailing spaces.
 */
#include "fieldcontext/terminal_caret_detection.h"

#include <cmath>

#include "fieldcontext/terminal_prompts.h"
#include "foundation/text/unicode.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/cg_window_list.h"
#include "platform/concurrency/clock.h"

namespace quillet::TS {

namespace {

// The three weights add up to 1, so with channel means from 0 to 1 the luminance also runs from 0
// for black to 1 for white.
constexpr double kRedWeight = 0.2126;
constexpr double kGreenWeight = 0.7152;
constexpr double kBlueWeight = 0.0722;
constexpr double kChannelScale = 255;
// A capture of a rectangle that is not whole pixels comes rounded out to whole pixels, so the
// scale taken from its height is a little off and a cell's far edge may land up to a pixel past
// the image; the crop is clipped to the image. A cell cut off by the window's edge misses it by
// far more.
constexpr double kEdgeTolerance = 1;
constexpr double kLuminanceTolerance = 1e-9;

bool isFinite(const CGRect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

struct ChannelMeans {
    double red = 0, green = 0, blue = 0;
    bool uncovered = false;  // some pixel holds nothing at all (alpha 0)
};

// The cell is redrawn into a bitmap of known layout, 8 bits per channel in the order red, green,
// blue, alpha, so the byte offsets below hold whatever format the source image has.
std::optional<ChannelMeans> channelMeans(const CGImage& cell) {
    const std::size_t width = cell.width(), height = cell.height();
    auto context = CGContext::bitmap(width, height, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    if (!context) return std::nullopt;
    context->draw(cell, CGRect(0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height)));
    const auto drawn = context->makeImage();
    if (!drawn) return std::nullopt;
    const Bytes& pixels = drawn->pixelData();
    std::uint64_t red = 0, green = 0, blue = 0;
    bool uncovered = false;
    for (std::size_t y = 0; y < height; ++y) {
        // Rows are stepped by bytesPerRow(), not 4 * width, since a bitmap's rows may be padded at
        // the end.
        const std::uint8_t* row = pixels.data() + y * drawn->bytesPerRow();
        for (std::size_t x = 0; x < width; ++x) {
            red += row[4 * x];
            green += row[4 * x + 1];
            blue += row[4 * x + 2];
            uncovered |= row[4 * x + 3] == 0;
        }
    }
    // Dividing by pixel count times 255 turns the sums into means from 0 to 1: 288 pixels, half at
    // 51 and half at 0, give 7344 / 73440 = 0.1.
    const double scale = static_cast<double>(width * height) * kChannelScale;
    return ChannelMeans{static_cast<double>(red) / scale, static_cast<double>(green) / scale,
                        static_cast<double>(blue) / scale, uncovered};
}

const char* reasonName(CursorAmbiguityReason reason) {
    switch (reason) {
        case CursorAmbiguityReason::bothMatchBaseline:
            return "both match the baseline";
        case CursorAmbiguityReason::bothDifferFromBaseline:
            return "both differ from the baseline";
        case CursorAmbiguityReason::captureFailed:
            return "capture failed";
        case CursorAmbiguityReason::invalidGeometry:
            return "invalid geometry";
    }
    return "";
}

// The ambiguous answers here are all made through this function, so each one also leaves its
// reason in the debug log.
CursorDetectionResult ambiguous(CursorAmbiguityReason reason) {
    debugLog([&] { return std::string("caret by screenshot: ") + reasonName(reason); });
    return CursorAmbiguous{reason};
}

}  // namespace

// Unlike detectCursorInImage(), this does not look at uncovered: empty pixels simply count with
// their channel values.
std::optional<double> cellLuminance(const CGImage& cell) {
    const auto means = channelMeans(cell);
    if (!means) return std::nullopt;
    return kRedWeight * means->red + kGreenWeight * means->green + kBlueWeight * means->blue;
}

CursorDetectionResult detectCursorInImage(const CGImage& image, const CGRect& captureRect,
                                          const std::vector<CGRect>& cells) {
    // Must come before the division by the height below and before cells[k] is read up to the
    // fixed count.
    if (cells.size() != kDetectionCellCount || !isFinite(captureRect) || !(captureRect.height() > 0)) {
        return ambiguous(CursorAmbiguityReason::invalidGeometry);
    }
    const double scale = static_cast<double>(image.height()) / captureRect.height();
    const auto width = static_cast<double>(image.width()), height = static_cast<double>(image.height());
    double luminance[kDetectionCellCount] = {};
    for (std::size_t k = 0; k < kDetectionCellCount; ++k) {
        const CGRect& cell = cells[k];
        if (!isFinite(cell)) return ambiguous(CursorAmbiguityReason::invalidGeometry);
        // From screen points to image pixels: with the capture at x = 100 and a scale of 2, a cell
        // at x = 106 and 6 wide becomes pixels 12 to 24.
        const CGRect pixels((cell.minX() - captureRect.minX()) * scale, (cell.minY() - captureRect.minY()) * scale,
                            cell.width() * scale, cell.height() * scale);
        if (pixels.minX() < -kEdgeTolerance || pixels.minY() < -kEdgeTolerance ||
            pixels.maxX() > width + kEdgeTolerance || pixels.maxY() > height + kEdgeTolerance) {
            return ambiguous(CursorAmbiguityReason::invalidGeometry);
        }
        const auto crop = image.cropping(pixels);
        if (!crop) return ambiguous(CursorAmbiguityReason::invalidGeometry);
        const auto means = channelMeans(*crop);
        // A window capture holds nothing past the window's edge: such a cell lies outside the
        // window as surely as one past the image's edge.
        if (!means || means->uncovered) return ambiguous(CursorAmbiguityReason::invalidGeometry);
        luminance[k] = kRedWeight * means->red + kGreenWeight * means->green + kBlueWeight * means->blue;
        debugLog([&] {
            return "cell " + std::to_string(k) + ": " + std::to_string(crop->width()) + "x" +
                   std::to_string(crop->height()) + " px, mean rgb " + std::to_string(means->red) + " " +
                   std::to_string(means->green) + " " + std::to_string(means->blue) + ", luminance " +
                   std::to_string(luminance[k]);
        });
    }
    // A difference of exactly the threshold matches; the weighted sums may miss it by a
    // rounding error either way.
    const auto matches = [&](std::size_t k) {
        // Cell 2 is the baseline. Greys of 230 and 30 are 200 / 255 = 0.78 apart and do not match;
        // 30 and 40 are 0.04 apart and do.
        return std::abs(luminance[k] - luminance[2]) <= kCellMatchThreshold + kLuminanceTolerance;
    };
    const bool m0 = matches(0);
    const bool m1 = matches(1);
    debugLog([&] {
        return "luminances " + std::to_string(luminance[0]) + " " + std::to_string(luminance[1]) + " " +
               std::to_string(luminance[2]);
    });
    // The caret is in the candidate that differs while the other matches. When both match, no
    // caret shows in either; when both differ, the baseline itself cannot be relied on, so no cell
    // is named.
    if (!m0 && m1) return CursorDetected{0};
    if (m0 && !m1) return CursorDetected{1};
    return ambiguous(m0 ? CursorAmbiguityReason::bothMatchBaseline : CursorAmbiguityReason::bothDifferFromBaseline);
}

CursorDetectionResult detectCursorByScreenshot(const std::vector<CGRect>& cells, std::uint32_t windowID) {
    if (cells.size() != kDetectionCellCount) return ambiguous(CursorAmbiguityReason::invalidGeometry);
    // Set after the count check but before the finiteness check and the capture, so a run that
    // fails later has set it too. Nothing here clears it again.
    screenshotCaretActive().withLock([](bool& active) { active = true; });
    const double start = CACurrentMediaTime();
    // Checked before the union, which would carry a NaN or infinite cell into the capture
    // rectangle.
    for (const CGRect& cell : cells) {
        if (!isFinite(cell)) return ambiguous(CursorAmbiguityReason::invalidGeometry);
    }
    const CGRect capture = cells[0].unionWith(cells[1]).unionWith(cells[2]);
    const auto image = CGWindowListCreateImage(capture, kCGWindowListOptionIncludingWindow, windowID,
                                               kCGWindowImageBoundsIgnoreFraming | kCGWindowImageBestResolution);
    if (!image) return ambiguous(CursorAmbiguityReason::captureFailed);
    CursorDetectionResult result = detectCursorInImage(*image, capture, cells);
    debugLog([&] { return "caret by screenshot in " + std::to_string((CACurrentMediaTime() - start) * 1000) + " ms"; });
    return result;
}

// Spaces are counted on the untrimmed bytes, where a tab ends the count; in UTF-8 the byte of a
// space never occurs inside a longer character. Trimming works on UTF-16, hence the conversion
// there and back. "  fix it " gives "fix it" and 1: leading spaces go uncounted.
std::optional<std::pair<std::string, std::int64_t>> trimmedInputAndTrailingSpaces(std::string_view text) {
    std::int64_t trailing = 0;
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == ' '; --i) ++trailing;
    if (trailing >= 2) return std::nullopt;
    std::string trimmed = unicode::fromUtf16(trimmingSpaceSeparators(unicode::toUtf16(text)));
    if (trimmed.empty()) return std::nullopt;
    return std::pair{std::move(trimmed), trailing};
}

}  // namespace quillet::TS
