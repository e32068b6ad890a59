/*
 * Checks raw pixel buffers before they become images, and derives new images from existing ones.
 * The shorter factory forwards to the full one, which checks the layout so that cropping can later
 * compute row offsets without testing them again. Cropping copies the selected rows into a fresh
 * buffer, while replacing annotations reuses the old one. Pixels and annotations sit behind
 * pointers to const data, so a derived image never alters its source.
 */
#include "platform/appkit/cg_image.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace quillet {

std::optional<CGImage> CGImage::make(std::size_t width, std::size_t height, std::size_t bytesPerRow, Bytes pixels,
                                     CGImageAlphaInfo alphaInfo) {
    return make(width, height, bytesPerRow, std::move(pixels), alphaInfo, CGColorSpace::sRGB());
}

std::optional<CGImage> CGImage::make(std::size_t width, std::size_t height, std::size_t bytesPerRow, Bytes pixels,
                                     CGImageAlphaInfo alphaInfo, const CGColorSpace& colorSpace) {
    if (width == 0 || height == 0) return std::nullopt;
    std::size_t bytesPerPixel = 4;
    if (colorSpace.model() == CGColorSpace::Model::monochrome) {
        if (alphaInfo != CGImageAlphaInfo::none) return std::nullopt;
        bytesPerPixel = 1;
    } else if (alphaInfo != CGImageAlphaInfo::premultipliedLast && alphaInfo != CGImageAlphaInfo::last &&
               alphaInfo != CGImageAlphaInfo::noneSkipLast) {
        return std::nullopt;
    }
    // The division comes first so that the multiplication after it cannot wrap around. Passing
    // also means bytesPerRow is at least 1, which the next check divides by.
    if (width > std::numeric_limits<std::size_t>::max() / bytesPerPixel || bytesPerRow < width * bytesPerPixel) {
        return std::nullopt;
    }
    if (height > std::numeric_limits<std::size_t>::max() / bytesPerRow) return std::nullopt;
    // The last row needs its full stride too, padding included; a longer buffer is accepted.
    if (pixels.size() < bytesPerRow * height) return std::nullopt;
    return CGImage(width, height, bytesPerRow, std::make_shared<const Bytes>(std::move(pixels)), alphaInfo, colorSpace);
}

std::optional<CGImage> CGImage::cropping(const CGRect& rect) const {
    if (rect.isNull()) return std::nullopt;
    const CGRect r = rect.standardized();
    if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !std::isfinite(r.size.width) ||
        !std::isfinite(r.size.height)) {
        return std::nullopt;
    }
    const CGFloat x0 = std::max<CGFloat>(0, std::floor(r.minX()));
    const CGFloat y0 = std::max<CGFloat>(0, std::floor(r.minY()));
    const CGFloat x1 = std::min<CGFloat>(static_cast<CGFloat>(width_), std::ceil(r.maxX()));
    const CGFloat y1 = std::min<CGFloat>(static_cast<CGFloat>(height_), std::ceil(r.maxY()));
    // Must precede the casts below: a rectangle left of the image gives a negative x1, which has
    // no unsigned value.
    if (x1 <= x0 || y1 <= y0) return std::nullopt;
    const auto left = static_cast<std::size_t>(x0), top = static_cast<std::size_t>(y0);
    const auto width = static_cast<std::size_t>(x1) - left, height = static_cast<std::size_t>(y1) - top;
    const std::size_t pixelBytes = bytesPerPixel();
    // Rows are packed without the source's padding: x from 1.5 to 3.5 widens to 1 to 4, so 3 RGBA
    // pixels take 12 bytes.
    const std::size_t rowBytes = width * pixelBytes;
    Bytes out(rowBytes * height);
    for (std::size_t y = 0; y < height; ++y) {
        std::memcpy(out.data() + y * rowBytes, pixels_->data() + (top + y) * bytesPerRow_ + left * pixelBytes,
                    rowBytes);
    }
    CGImage part(width, height, rowBytes, std::make_shared<const Bytes>(std::move(out)), alphaInfo_, colorSpace_);
    if (annotations_) {
        const CGRect bounds(x0, y0, x1 - x0, y1 - y0);
        std::vector<TextAnnotation> kept;
        for (const TextAnnotation& line : *annotations_) {
            if (!bounds.contains(CGPoint{line.rect.midX(), line.rect.midY()})) continue;
            // Clipped in source coordinates, then shifted: a box spanning x 10 to 30 in a crop
            // starting at 15 becomes 0 to 15. The string stays whole.
            kept.push_back({line.rect.intersection(bounds).offsetBy(-x0, -y0), line.string});
        }
        if (!kept.empty()) part.annotations_ = std::make_shared<const std::vector<TextAnnotation>>(std::move(kept));
    }
    return part;
}

const std::vector<CGImage::TextAnnotation>& CGImage::textAnnotations() const {
    // Static, so the returned reference stays valid when there are no annotations.
    static const std::vector<TextAnnotation> none;
    return annotations_ ? *annotations_ : none;
}

CGImage CGImage::withTextAnnotations(std::vector<TextAnnotation> annotations) const {
    CGImage copy = *this;
    copy.annotations_ =
        annotations.empty() ? nullptr : std::make_shared<const std::vector<TextAnnotation>>(std::move(annotations));
    return copy;
}

}  // namespace quillet
