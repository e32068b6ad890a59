// NSColor: a colour as an immutable value (red, green, blue and alpha components and the name
// of their colour space), equal to another colour with the same values. A dynamic (system)
// colour has a light and a dark value; its components are those of the current drawing
// appearance (NSAppearance::current()) at the time they are read.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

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

    // Hue, saturation and brightness between 0 and 1 (hue wraps), in sRGB.
    static NSColor colorWithHue(CGFloat hue, CGFloat saturation, CGFloat brightness, CGFloat alpha);
    static NSColor white(CGFloat white, CGFloat alpha) { return srgbRed(white, white, white, alpha); }

    // The dynamic colours of the system, by their names without "Color" ("label",
    // "secondaryLabel", "windowBackground", "controlAccent", "systemRed", … and the fixed
    // "clear", "black", "white", "gray"); none for another name.
    static std::optional<NSColor> system(std::string_view name);
    static NSColor labelColor() { return *system("label"); }
    static NSColor secondaryLabelColor() { return *system("secondaryLabel"); }
    static NSColor textColor() { return *system("text"); }
    static NSColor textBackgroundColor() { return *system("textBackground"); }
    static NSColor textInsertionPointColor() { return *system("textInsertionPoint"); }
    static NSColor windowBackgroundColor() { return *system("windowBackground"); }
    static NSColor controlAccentColor() { return *system("controlAccent"); }
    static NSColor clearColor() { return *system("clear"); }

    // NSColor(named:): the bundle's colour asset, resources/colours/<name>.json, with a "light"
    // and a "dark" sRGB value ({"red", "green", "blue", "alpha"}, each 0 to 1); a dynamic colour.
    // None for a name without such an asset or one that cannot be read.
    static std::optional<NSColor> named(std::string_view name);

    CGFloat redComponent() const { return resolved()[0]; }
    CGFloat greenComponent() const { return resolved()[1]; }
    CGFloat blueComponent() const { return resolved()[2]; }
    CGFloat alphaComponent() const { return resolved()[3]; }
    CGFloat hueComponent() const;
    CGFloat saturationComponent() const;
    CGFloat brightnessComponent() const;
    const std::string& colorSpaceName() const { return colorSpaceName_; }
    bool isDynamic() const { return dark_.has_value(); }
    // The value under that appearance (a fixed colour is itself).
    NSColor resolved(bool dark) const;
    // Resolved under the current drawing appearance.
    CGColor cgColor() const;

    NSColor withAlphaComponent(CGFloat alpha) const {
        NSColor copy = *this;
        copy.alpha_ = alpha;
        if (copy.dark_) (*copy.dark_)[3] = alpha;
        return copy;
    }
    // Converted to the named space; only sRGB is a target, and the RGB and white spaces the
    // only sources it knows: none for any other. A dynamic colour is resolved first.
    std::optional<NSColor> usingColorSpace(std::string_view name) const;
    // This colour moved towards the other by the fraction (0 to 1), in sRGB; none when either
    // cannot be converted.
    std::optional<NSColor> blended(CGFloat fraction, const NSColor& other) const;
    bool isEqual(const NSColor& other) const { return *this == other; }

    friend bool operator==(const NSColor&, const NSColor&) = default;

private:
    std::array<CGFloat, 4> resolved() const;
    std::optional<std::array<CGFloat, 4>> dark_;
    CGFloat red_;
    CGFloat green_;
    CGFloat blue_;
    CGFloat alpha_;
    std::string colorSpaceName_;
};

}  // namespace quillet
