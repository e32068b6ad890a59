/*
 * Blurs bitmaps and cuts finished pieces out of them. A CIImage is a bitmap with a position and
 * two marks, clamped and crop; setting a mark copies the image and leaves the pixels alone.
 * CIFilter::outputImage chooses the edge treatment from the clamped mark and passes the pixels to
 * gaussianBlur, which works in floats between two buffers and rounds to bytes once at the end.
 * CIContext::createCGImage is where a crop takes effect on pixels.
 */
#include "platform/appkit/core_image.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quillet {

namespace {

// Widths of three odd boxes whose repeated average has the Gaussian's variance.
std::vector<int> boxWidths(CGFloat sigma) {
    constexpr int n = 3;
    // A box of width w has variance (w * w - 1) / 12, so three equal boxes would reach sigma
    // squared at this width, which need not be an odd integer.
    const CGFloat ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = static_cast<int>(std::floor(ideal));
    // An odd width keeps the box centred on its pixel; an even one would shift the image by half a
    // pixel.
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    // How many boxes take the lower width so that the variances add up to about sigma squared. For
    // sigma 3, ideal is 6.08, lower 5 and upper 7; m is 1.5 and rounds to 2, giving 5, 5, 7 with
    // variance 2 + 2 + 4 = 8 against 9.
    const CGFloat m = (12 * sigma * sigma - n * lower * lower - 4.0 * n * lower - 3.0 * n) / (-4.0 * lower - 4);
    const int smaller = static_cast<int>(std::lround(m));
    std::vector<int> widths;
    for (int i = 0; i < n; ++i) widths.push_back(i < smaller ? lower : upper);
    return widths;
}

// One box pass along rows (or columns, by the strides), edges repeated, on floats.
void boxPass(const std::vector<float>& in, std::vector<float>& out, int lines, int length, int stride, int lineStride,
             int channels, int radius) {
    const float scale = 1.0F / static_cast<float>(2 * radius + 1);
    for (int line = 0; line < lines; ++line) {
        for (int c = 0; c < channels; ++c) {
            const auto at = [&](int i) {
                // Clamping the index repeats the edge sample and keeps reads inside the line even
                // when the radius is longer than it.
                i = std::clamp(i, 0, length - 1);
                return in[static_cast<std::size_t>(line * lineStride + i * stride + c)];
            };
            float sum = 0;
            for (int i = -radius; i <= radius; ++i) sum += at(i);
            for (int i = 0; i < length; ++i) {
                out[static_cast<std::size_t>(line * lineStride + i * stride + c)] = sum * scale;
                // The window slides by adding the entering sample and removing the leaving one, so
                // the cost per pixel does not grow with the radius. The two buffers must differ,
                // because samples behind i are still read after their outputs are written.
                sum += at(i + radius + 1) - at(i - radius);
            }
        }
    }
}

}  // namespace

CGImage gaussianBlur(const CGImage& image, CGFloat sigma) {
    if (!std::isfinite(sigma) || !(sigma > 0)) return image;
    const int width = static_cast<int>(image.width()), height = static_cast<int>(image.height());
    const int channels = static_cast<int>(image.bytesPerPixel());
    const bool straight = image.alphaInfo() == CGImageAlphaInfo::last;
    const Bytes& bytes = image.pixelData();
    std::vector<float> a(static_cast<std::size_t>(width) * height * channels), b(a.size());
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bytes.data() + static_cast<std::size_t>(y) * image.bytesPerRow();
        for (int x = 0; x < width * channels; ++x) {
            float v = row[x];
            // Straight colours are weighed by their alpha, as premultiplied ones already are.
            if (straight && x % 4 != 3) v = v * row[x - x % 4 + 3] / 255.0F;
            a[static_cast<std::size_t>(y) * width * channels + x] = v;
        }
    }
    for (const int w : boxWidths(sigma)) {
        const int radius = w / 2;
        // Rows go from a to b and columns back from b to a, so the result is in a after each
        // width.
        boxPass(a, b, height, width, channels, width * channels, channels, radius);
        boxPass(b, a, width, height, width * channels, channels, channels, radius);
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    Bytes out(rowBytes * height);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(std::clamp(std::lround(a[i]), 0L, 255L));
    }
    // The weighting by alpha is not divided out again, so a straight image comes back marked
    // premultiplied.
    const CGImageAlphaInfo alpha = straight ? CGImageAlphaInfo::premultipliedLast : image.alphaInfo();
    auto blurred = CGImage::make(image.width(), image.height(), rowBytes, std::move(out), alpha, image.colorSpace());
    return blurred ? *blurred : image;
}

CIImage::CIImage(CGImage image, CGPoint origin) : image_(std::move(image)), origin_(origin) {}

CGRect CIImage::extent() const {
    if (crop_) return *crop_;
    if (clamped_) return CGRect::infinite();
    return CGRect(origin_.x, origin_.y, static_cast<CGFloat>(image_.width()), static_cast<CGFloat>(image_.height()));
}

CIImage CIImage::clampedToExtent() const {
    CIImage copy = *this;
    copy.clamped_ = true;
    return copy;
}

CIImage CIImage::cropped(const CGRect& rect) const {
    CIImage copy = *this;
    // Intersecting with the current extent means that a second crop can only narrow the first.
    copy.crop_ = extent().intersection(rect);
    return copy;
}

std::optional<CIFilter> CIFilter::named(std::string_view name) {
    if (name != "CIGaussianBlur") return std::nullopt;
    return CIFilter();
}

std::optional<CIImage> CIFilter::outputImage() const {
    if (!input_) return std::nullopt;
    const CGImage& source = input_->cgImage();
    if (!std::isfinite(radius_) || !(radius_ > 0)) return input_;
    // gaussianBlur repeats the edges itself, so no border is needed here.
    if (input_->isClamped()) return CIImage(gaussianBlur(source, radius_), input_->origin()).clampedToExtent();
    // Transparent beyond the edges: the pixels are blurred inside a clear border of 3 sigma.
    const auto pad = static_cast<std::size_t>(std::ceil(3 * radius_));
    const std::size_t w = source.width() + 2 * pad, h = source.height() + 2 * pad;
    constexpr std::size_t kLargest = 1 << 15;
    // Only four-byte pixels can fade into the clear border; grey images pass through the clamped
    // branch alone.
    if (source.bytesPerPixel() != 4 || w > kLargest || h > kLargest) return std::nullopt;
    Bytes padded(w * h * 4, 0);
    const bool opaque =
        source.alphaInfo() == CGImageAlphaInfo::noneSkipLast || source.alphaInfo() == CGImageAlphaInfo::none;
    for (std::size_t y = 0; y < source.height(); ++y) {
        const std::uint8_t* row = source.pixelData().data() + y * source.bytesPerRow();
        std::uint8_t* to = padded.data() + ((y + pad) * w + pad) * 4;
        for (std::size_t x = 0; x < source.width() * 4; ++x) {
            // The fourth byte of an opaque source is not alpha, yet the padded copy is read as
            // having one, so it becomes 255.
            to[x] = (opaque && x % 4 == 3) ? 255 : row[x];
        }
    }
    auto image =
        CGImage::make(w, h, w * 4, std::move(padded), CGImageAlphaInfo::premultipliedLast, source.colorSpace());
    if (!image) return std::nullopt;
    const auto shift = static_cast<CGFloat>(pad);
    // The origin moves back by the border, so the source pixels keep their coordinates.
    return CIImage(gaussianBlur(*image, radius_), CGPoint{input_->origin().x - shift, input_->origin().y - shift});
}

std::optional<CGImage> CIContext::createCGImage(const CIImage& image, const CGRect& from) const {
    if (from.isNull() || from.isInfinite()) return std::nullopt;
    const CGRect pixels(image.origin().x, image.origin().y, static_cast<CGFloat>(image.cgImage().width()),
                        static_cast<CGFloat>(image.cgImage().height()));
    // A clamped image has an infinite extent, so the bitmap's own rectangle must bound the result
    // too.
    const CGRect wanted = from.intersection(image.extent()).intersection(pixels);
    if (wanted.isNull() || wanted.isEmpty()) return std::nullopt;
    // CGImage rows run down from the top.
    const CGRect topLeft(wanted.minX() - pixels.minX(), pixels.maxY() - wanted.maxY(), wanted.width(), wanted.height());
    return image.cgImage().cropping(topLeft);
}

}  // namespace quillet
