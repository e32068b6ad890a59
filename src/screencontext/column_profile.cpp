/*
 * Turns an image into a vertical brightness profile and finds where one profile fits best inside
 * another. greyscaleBytes gives packed grey bytes, rowMeans averages them row by row, and
 * normalizeProfile stretches the means to 0 ... 1, the range that the fixed white and black
 * backgrounds of the match assume. matchColumnProfiles then runs slide once per polarity and
 * reports the placement with the smaller sum. makeAlignmentVisualization draws two profiles at a
 * given offset. No state is shared: the functions meet only through the vectors passed between
 * them.
 */
#include "screencontext/column_profile.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/appkit/cg_context.h"

namespace quillet {

std::optional<Bytes> greyscaleBytes(const CGImage& image) {
    const std::size_t width = image.width(), height = image.height();
    // An empty image is a success without bytes, not a failure, and never reaches the bitmap
    // context.
    if (width == 0 || height == 0) return Bytes{};
    auto context = CGContext::bitmap(width, height, 8, CGColorSpace::deviceGray(), CGImageAlphaInfo::none);
    if (!context) return std::nullopt;
    context->draw(image, CGRect(0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height)));
    const auto grey = context->makeImage();
    // rowMeans looks for row y at y * width, so padded rows would shift every row after the first.
    // Such a layout is refused here.
    if (!grey || grey->bytesPerRow() != width || grey->pixelData().size() < width * height) return std::nullopt;
    const Bytes& pixels = grey->pixelData();
    return Bytes(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(width * height));
}

std::vector<CGFloat> rowMeans(const Bytes& grey, std::size_t width, std::size_t height) {
    // A buffer shorter than width * height gives an empty result too; bytes beyond that size are
    // ignored.
    if (width == 0 || height == 0 || grey.size() < width * height) return {};
    std::vector<CGFloat> means(height);
    const CGFloat perPixel = 1.0 / static_cast<CGFloat>(width);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = grey.data() + y * width;
        // Whole 64-byte blocks sum in 32-bit lanes the compiler vectorises.
        std::uint64_t sum = 0;
        std::size_t x = 0;
        for (; x + 64 <= width; x += 64) {
            // A block adds up to 64 * 255 = 16320 at most, far inside 32 bits.
            std::uint32_t block = 0;
            for (std::size_t k = 0; k < 64; ++k) block += row[x + k];
            sum += block;
        }
        // x carries on from the last whole block: with 70 columns the loop above covers 0 to 63
        // and this one 64 to 69.
        for (; x < width; ++x) sum += row[x];
        means[y] = static_cast<CGFloat>(sum) * perPixel;
    }
    return means;
}

std::vector<CGFloat> normalizeProfile(const std::vector<CGFloat>& profile) {
    if (profile.empty()) return {};
    const auto [lo, hi] = std::minmax_element(profile.begin(), profile.end());
    const CGFloat minimum = *lo, range = *hi - *lo;
    std::vector<CGFloat> out(profile.size());
    // Written as a negation so that a NaN range takes this way out as well as a zero one; the
    // division below would otherwise spread NaN or infinity.
    if (!(range > 0)) {
        std::fill(out.begin(), out.end(), 0.5);
        return out;
    }
    const CGFloat factor = 1.0 / range;
    // {10, 20, 30} has minimum 10 and range 20, which gives 0, 0.5 and 1.
    for (std::size_t i = 0; i < profile.size(); ++i) out[i] = (profile[i] - minimum) * factor;
    return out;
}

std::vector<CGFloat> invertProfile(const std::vector<CGFloat>& profile) {
    std::vector<CGFloat> out(profile.size());
    for (std::size_t i = 0; i < profile.size(); ++i) out[i] = 1 - profile[i];
    return out;
}

namespace {

// The outcome of one polarity: residuals[o] is the sum at offset o, and best starts at the largest
// value so that an ordinary first sum replaces it.
struct Pass {
    std::vector<CGFloat> residuals;
    int bestOffset = 0;
    CGFloat best = std::numeric_limits<CGFloat>::max();
};

// Every row of the input counts: inside the reference's window against the reference, outside
// against the background.
Pass slide(const std::vector<CGFloat>& input, const std::vector<CGFloat>& reference, bool inverted) {
    const std::size_t n = input.size(), m = reference.size();
    const CGFloat background = inverted ? 0.0 : 1.0;
    Pass pass;
    // Needs n >= m, which matchColumnProfiles checks first; the unsigned difference would
    // otherwise wrap to a huge count.
    pass.residuals.reserve(n - m + 1);
    for (std::size_t o = 0; o + m <= n; ++o) {
        CGFloat sum = 0;
        // Each offset sums the same n terms, so the sums compare directly. For input {0.2, 0.9}
        // and reference {0.2}, offset 0 gives 0 + 0.01 and offset 1 gives 0.64 + 0.49 = 1.13.
        for (std::size_t k = 0; k < n; ++k) {
            CGFloat r = background;
            if (k >= o && k < o + m) r = inverted ? 1 - reference[k - o] : reference[k - o];
            const CGFloat d = input[k] - r;
            sum += d * d;
        }
        pass.residuals.push_back(sum);
        if (sum < pass.best) {
            pass.best = sum;
            pass.bestOffset = static_cast<int>(o);
        }
    }
    return pass;
}

}  // namespace

std::optional<AR> matchColumnProfiles(const std::vector<CGFloat>& input, const std::vector<CGFloat>& reference,
                                      bool allowInversion) {
    const std::size_t n = input.size(), m = reference.size();
    if (m == 0 || n == 0 || n < m) return std::nullopt;
    CGFloat mean = 0;
    for (const CGFloat v : input) mean += v;
    mean /= static_cast<CGFloat>(n);
    CGFloat variance = 0;
    for (const CGFloat v : input) variance += (v - mean) * (v - mean);

    Pass plain = slide(input, reference, false);
    AR result;
    if (!allowInversion) {
        result.offset = plain.bestOffset;
        result.error = plain.best;
        result.allResiduals = std::move(plain.residuals);
    } else {
        Pass inverted = slide(input, reference, true);
        if (plain.best <= inverted.best) {
            result.offset = plain.bestOffset;
            result.error = plain.best;
            result.oppositeResidual = inverted.best;
            result.allResiduals = std::move(plain.residuals);
        } else {
            result.offset = inverted.bestOffset;
            result.error = inverted.best;
            result.isInverted = true;
            result.oppositeResidual = plain.best;
            result.allResiduals = std::move(inverted.residuals);
        }
    }
    // error / n is the mean squared difference, so the root is a typical difference per row: 0.01
    // over 2 rows gives 1 - 0.0707 = 0.929.
    result.confidence = std::max<CGFloat>(0, 1 - std::sqrt(result.error / static_cast<CGFloat>(n)));
    result.variance = variance;
    // The overlap is the whole input, because rows outside the reference were compared with the
    // background.
    result.overlapLength = static_cast<int>(n);
    result.referenceLength = static_cast<int>(m);
    return result;
}

namespace {

std::uint8_t level(CGFloat value) {
    // Both limits are tested before the cast, since converting a value outside the byte's range is
    // undefined. In between, the fraction is dropped: 127.5 becomes 127.
    if (!(value > 0)) return 0;  // NaN too
    if (value >= 255) return 255;
    return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<CGImage> makeAlignmentVisualization(const std::vector<CGFloat>& input,
                                                  const std::vector<CGFloat>& reference, int offset, int barWidth) {
    if (input.empty() || reference.empty() || offset < 0 || barWidth < 0) return std::nullopt;
    const std::size_t w = static_cast<std::size_t>(barWidth);
    // Three bars and two gaps of 5 columns: a barWidth of 4 gives 22 columns, with bars at 0, 9
    // and 18.
    const std::size_t width = 3 * w + 10, height = input.size();
    const std::size_t rowBytes = 4 * width;
    Bytes pixels(rowBytes * height);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = pixels[i + 1] = pixels[i + 2] = 50;
        pixels[i + 3] = 255;
    }
    // Leaves alpha at the 255 set above. The caller must pass a row below height, as nothing is
    // checked here.
    const auto paint = [&](std::size_t row, std::size_t firstColumn, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        std::uint8_t* p = pixels.data() + row * rowBytes + firstColumn * 4;
        for (std::size_t x = 0; x < w; ++x, p += 4) {
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    };
    for (std::size_t k = 0; k < height; ++k) {
        const std::uint8_t g = level(input[k] * 255);
        paint(k, 0, g, g, g);
    }
    for (std::size_t j = 0; j < reference.size(); ++j) {
        const std::size_t row = static_cast<std::size_t>(offset) + j;
        if (row >= height) break;
        const std::uint8_t g = level(reference[j] * 255);
        // The tint is added in floating point and clamped by level, so 240 + 30 ends at 255
        // instead of wrapping round.
        paint(row, w + 5, g, g, level(static_cast<CGFloat>(g) + 30));
        // A difference of 0 paints pure green and 1 pure red; 0.25 gives red 63 and green 191.
        const CGFloat d = std::fabs(input[row] - reference[j]);
        paint(row, 2 * w + 10, level(d * 255), level((1 - d) * 255), 0);
    }
    return CGImage::make(width, height, rowBytes, std::move(pixels), CGImageAlphaInfo::premultipliedLast,
                         CGColorSpace::deviceRGB());
}

}  // namespace quillet
