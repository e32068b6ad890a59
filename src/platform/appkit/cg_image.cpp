#include "platform/appkit/cg_image.h"

#include <limits>

namespace quillet {

std::optional<CGImage> CGImage::make(std::size_t width, std::size_t height, std::size_t bytesPerRow, Bytes pixels,
                                     CGImageAlphaInfo alphaInfo) {
    if (width == 0 || height == 0) return std::nullopt;
    if (alphaInfo != CGImageAlphaInfo::premultipliedLast && alphaInfo != CGImageAlphaInfo::last &&
        alphaInfo != CGImageAlphaInfo::noneSkipLast) {
        return std::nullopt;
    }
    if (width > std::numeric_limits<std::size_t>::max() / 4 || bytesPerRow < width * 4) return std::nullopt;
    if (height > std::numeric_limits<std::size_t>::max() / bytesPerRow) return std::nullopt;
    if (pixels.size() < bytesPerRow * height) return std::nullopt;
    return CGImage(width, height, bytesPerRow, std::make_shared<const Bytes>(std::move(pixels)), alphaInfo);
}

}  // namespace quillet
