// Core Image, as far as this program blurs: CIImage over a CGImage, the one filter
// "CIGaussianBlur", and CIContext making the result. gaussianBlur is the blur itself, three
// box passes approximating a Gaussian; shadows and blurred backdrops reuse it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/appkit/cg_image.h"
#include "platform/geometry.h"

namespace quillet {

// The image blurred with a Gaussian of that standard deviation (pixels), the same size, edge
// pixels repeated outwards. A sigma that is not positive and finite leaves the image as it is.
// RGBA images are blurred premultiplied; grey ones as grey.
CGImage gaussianBlur(const CGImage& image, CGFloat sigma);

class CIImage {
public:
    explicit CIImage(CGImage image, CGPoint origin = CGPoint::zero());
    // The pixels' rectangle (origin bottom left), cut to the crop; infinite once clamped and
    // not cropped.
    CGRect extent() const;
    // The edge pixels repeat for ever (a blur then keeps the edges opaque).
    CIImage clampedToExtent() const;
    CIImage cropped(const CGRect& rect) const;

    const CGImage& cgImage() const { return image_; }
    // Where the CGImage's bottom-left pixel sits.
    CGPoint origin() const { return origin_; }
    bool isClamped() const { return clamped_; }

private:
    CGImage image_;
    CGPoint origin_;
    bool clamped_ = false;
    std::optional<CGRect> crop_;
};

class CIFilter {
public:
    // None for any other name than "CIGaussianBlur".
    static std::optional<CIFilter> named(std::string_view name);

    // "inputImage" and "inputRadius" (the standard deviation, default 10).
    void setImage(std::optional<CIImage> image) { input_ = std::move(image); }
    void setRadius(CGFloat radius) { radius_ = radius; }
    CGFloat radius() const { return radius_; }
    // None without an input image. Unclamped input fades at the edges as if transparent
    // beyond them; the result's extent grows by three sigmas each side.
    std::optional<CIImage> outputImage() const;

private:
    CIFilter() = default;
    std::optional<CIImage> input_;
    CGFloat radius_ = 10;
};

class CIContext {
public:
    // The part of the image inside the rectangle (pixels, origin bottom left); none when
    // nothing of it is there or the rectangle is not finite.
    std::optional<CGImage> createCGImage(const CIImage& image, const CGRect& from) const;
};

}  // namespace quillet
