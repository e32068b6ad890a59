// CGImage: an immutable bitmap, 8 bits per component in four components (RGBA or RGBX) in
// the sRGB colour space. Copies share the pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/bytes.h"

namespace quillet {

// The platform's raw values.
enum class CGImageAlphaInfo : std::uint32_t {
    none = 0,
    premultipliedLast = 1,
    premultipliedFirst = 2,
    last = 3,
    first = 4,
    noneSkipLast = 5,
    noneSkipFirst = 6,
    alphaOnly = 7,
};

inline constexpr const char* kCGColorSpaceSRGB = "kCGColorSpaceSRGB";

class CGImage {
public:
    // Rows of bytesPerRow bytes (at least 4 × width), pixels in R, G, B, A order; alphaInfo is
    // premultipliedLast, last or noneSkipLast. None for sizes or layouts that do not fit.
    static std::optional<CGImage> make(std::size_t width, std::size_t height, std::size_t bytesPerRow, Bytes pixels,
                                       CGImageAlphaInfo alphaInfo = CGImageAlphaInfo::premultipliedLast);

    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    std::size_t bitsPerComponent() const { return 8; }
    std::size_t bitsPerPixel() const { return 32; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    std::string colorSpace() const { return kCGColorSpaceSRGB; }
    CGImageAlphaInfo alphaInfo() const { return alphaInfo_; }
    const Bytes& pixelData() const { return *pixels_; }

    friend bool operator==(const CGImage& a, const CGImage& b) { return a.pixels_ == b.pixels_; }

private:
    CGImage(std::size_t width, std::size_t height, std::size_t bytesPerRow, std::shared_ptr<const Bytes> pixels,
            CGImageAlphaInfo alphaInfo)
        : width_(width),
          height_(height),
          bytesPerRow_(bytesPerRow),
          pixels_(std::move(pixels)),
          alphaInfo_(alphaInfo) {}

    std::size_t width_;
    std::size_t height_;
    std::size_t bytesPerRow_;
    std::shared_ptr<const Bytes> pixels_;
    CGImageAlphaInfo alphaInfo_;
};

}  // namespace quillet
