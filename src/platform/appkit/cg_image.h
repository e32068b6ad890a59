// CGImage: an immutable bitmap, 8 bits per component: four components (RGBA or RGBX) in an
// RGB colour space, or one grey component without alpha. Copies share the pixels.
//
// Beside its pixels an image may carry text annotations: the rectangle and string of each line
// of text drawn into it, which cropping and drawing into a bitmap context carry along. The
// simulated text recogniser reads them; pixels stay what image comparisons look at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/bytes.h"
#include "platform/geometry.h"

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
inline constexpr const char* kCGColorSpaceDeviceGray = "kCGColorSpaceDeviceGray";
inline constexpr const char* kCGColorSpaceDeviceRGB = "kCGColorSpaceDeviceRGB";

// The three colour spaces bitmaps are made in. Device RGB and sRGB hold the same values here:
// nothing converts between them.
class CGColorSpace {
public:
    enum class Model { monochrome, rgb };

    static CGColorSpace deviceGray() { return CGColorSpace(kCGColorSpaceDeviceGray); }
    static CGColorSpace deviceRGB() { return CGColorSpace(kCGColorSpaceDeviceRGB); }
    static CGColorSpace sRGB() { return CGColorSpace(kCGColorSpaceSRGB); }

    std::string name() const { return name_; }
    Model model() const { return name_ == kCGColorSpaceDeviceGray ? Model::monochrome : Model::rgb; }
    std::size_t numberOfComponents() const { return model() == Model::monochrome ? 1 : 3; }

    friend bool operator==(const CGColorSpace&, const CGColorSpace&) = default;

private:
    explicit CGColorSpace(const char* name) : name_(name) {}
    std::string name_;
};

class CGImage {
public:
    // One drawn line of text: its box in the image's pixels (origin top left, y down) and its
    // text.
    struct TextAnnotation {
        CGRect rect;
        std::string string;
        friend bool operator==(const TextAnnotation&, const TextAnnotation&) = default;
    };

    // Rows of bytesPerRow bytes (at least 4 × width), pixels in R, G, B, A order; alphaInfo is
    // premultipliedLast, last or noneSkipLast. None for sizes or layouts that do not fit.
    static std::optional<CGImage> make(std::size_t width, std::size_t height, std::size_t bytesPerRow, Bytes pixels,
                                       CGImageAlphaInfo alphaInfo = CGImageAlphaInfo::premultipliedLast);
    // In a colour space of its own: device grey takes one byte per pixel and alpha none; the
    // RGB spaces take the layouts above.
    static std::optional<CGImage> make(std::size_t width, std::size_t height, std::size_t bytesPerRow, Bytes pixels,
                                       CGImageAlphaInfo alphaInfo, const CGColorSpace& colorSpace);

    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    std::size_t bitsPerComponent() const { return 8; }
    std::size_t bitsPerPixel() const { return 8 * bytesPerPixel(); }
    std::size_t bytesPerPixel() const { return colorSpace_.model() == CGColorSpace::Model::monochrome ? 1 : 4; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    const CGColorSpace& colorSpace() const { return colorSpace_; }
    CGImageAlphaInfo alphaInfo() const { return alphaInfo_; }
    const Bytes& pixelData() const { return *pixels_; }

    // The part of the image inside the rectangle (pixels, origin top-left), rounded outwards and
    // clipped to the image; none when nothing is left or the rectangle is not finite. Annotated
    // lines whose centre stays inside come along, moved and clipped to the part.
    std::optional<CGImage> cropping(const CGRect& rect) const;

    // Writes the pixels to a PNG file (for tests and the demo to look at); false when it could
    // not be written.
    bool writePNG(const std::filesystem::path& path) const;

    // In drawing order; empty for images nothing was drawn into as text.
    const std::vector<TextAnnotation>& textAnnotations() const;
    // The same pixels with these annotations instead.
    CGImage withTextAnnotations(std::vector<TextAnnotation> annotations) const;

    friend bool operator==(const CGImage& a, const CGImage& b) { return a.pixels_ == b.pixels_; }

private:
    CGImage(std::size_t width, std::size_t height, std::size_t bytesPerRow, std::shared_ptr<const Bytes> pixels,
            CGImageAlphaInfo alphaInfo, CGColorSpace colorSpace)
        : width_(width),
          height_(height),
          bytesPerRow_(bytesPerRow),
          pixels_(std::move(pixels)),
          alphaInfo_(alphaInfo),
          colorSpace_(std::move(colorSpace)) {}

    std::size_t width_;
    std::size_t height_;
    std::size_t bytesPerRow_;
    std::shared_ptr<const Bytes> pixels_;
    CGImageAlphaInfo alphaInfo_;
    CGColorSpace colorSpace_;
    std::shared_ptr<const std::vector<TextAnnotation>> annotations_;
};

}  // namespace quillet
