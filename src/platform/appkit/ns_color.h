// NSColor: a colour as an immutable value (red, green, blue and alpha components and the name
// of their colour space), equal to another colour with the same values.
#pragma once

#include <string>

#include "platform/appkit/cg_color.h"
#include "platform/geometry.h"

namespace quillet {

inline constexpr const char NSColorSpaceNameSRGB[] = "sRGB";
inline constexpr const char NSColorSpaceNameDeviceRGB[] = "NSDeviceRGBColorSpace";
inline constexpr const char NSColorSpaceNameCalibratedRGB[] = "NSCalibratedRGBColorSpace";

class NSColor {
public:
    NSColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha, std::string colorSpaceName)
        : red_(red), green_(green), blue_(blue), alpha_(alpha), colorSpaceName_(std::move(colorSpaceName)) {}

    static NSColor srgbRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
        return NSColor(red, green, blue, alpha, NSColorSpaceNameSRGB);
    }

    // colorWithCGColor: grey and sRGB colours both become sRGB components.
    static NSColor fromCGColor(const CGColor& color) {
        const auto& c = color.rgbComponents();
        return srgbRed(c[0], c[1], c[2], color.alpha());
    }
    static NSColor colorWithRed(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
        return NSColor(red, green, blue, alpha, NSColorSpaceNameCalibratedRGB);
    }

    CGFloat redComponent() const { return red_; }
    CGFloat greenComponent() const { return green_; }
    CGFloat blueComponent() const { return blue_; }
    CGFloat alphaComponent() const { return alpha_; }
    const std::string& colorSpaceName() const { return colorSpaceName_; }

    NSColor withAlphaComponent(CGFloat alpha) const {
        NSColor copy = *this;
        copy.alpha_ = alpha;
        return copy;
    }

    friend bool operator==(const NSColor&, const NSColor&) = default;

private:
    CGFloat red_;
    CGFloat green_;
    CGFloat blue_;
    CGFloat alpha_;
    std::string colorSpaceName_;
};

}  // namespace quillet
