/*
 * Holds the system colour table and the arithmetic that resolves, converts and mixes colours. A
 * dynamic colour keeps its light value in the ordinary component fields and its dark one in dark_;
 * the private resolved() chooses between them by the current appearance at each read. The
 * component getters, cgColor and usingColorSpace go through it, and blended goes through
 * usingColorSpace, so a conversion or blend yields a fixed colour that no longer follows the
 * appearance.
 */
#include "platform/appkit/ns_color.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/appkit/ns_appearance.h"

namespace quillet {

namespace {

// The white spaces are recognised as sources for a conversion, never as targets.
constexpr const char kNSCalibratedWhite[] = "NSCalibratedWhiteColorSpace";
constexpr const char kNSDeviceWhite[] = "NSDeviceWhiteColorSpace";

struct Dynamic {
    std::array<CGFloat, 4> light, dark;
};

// Our values for the system colours, light then dark (sRGB, alpha last).
const std::map<std::string, Dynamic, std::less<>>& systemColours() {
    // Built once, on the first call. The transparent comparator std::less<> lets system() look up
    // a string_view without making a string. Accessors such as labelColor() dereference the result
    // unchecked, so the names they use must stay in the table.
    static const std::map<std::string, Dynamic, std::less<>> table = {
        {"label", {{0, 0, 0, 0.85}, {1, 1, 1, 0.85}}},
        {"secondaryLabel", {{0, 0, 0, 0.5}, {1, 1, 1, 0.55}}},
        {"tertiaryLabel", {{0, 0, 0, 0.26}, {1, 1, 1, 0.25}}},
        {"quaternaryLabel", {{0, 0, 0, 0.1}, {1, 1, 1, 0.1}}},
        {"text", {{0, 0, 0, 1}, {1, 1, 1, 1}}},
        {"textInsertionPoint", {{0, 0, 0, 1}, {1, 1, 1, 1}}},
        {"textBackground", {{1, 1, 1, 1}, {0.118, 0.118, 0.118, 1}}},
        {"controlBackground", {{1, 1, 1, 1}, {0.118, 0.118, 0.118, 1}}},
        {"windowBackground", {{0.925, 0.925, 0.925, 1}, {0.196, 0.196, 0.196, 1}}},
        {"separator", {{0, 0, 0, 0.1}, {1, 1, 1, 0.1}}},
        {"selectedTextBackground", {{0.702, 0.843, 1, 1}, {0.247, 0.396, 0.592, 1}}},
        {"controlAccent", {{0, 0.478, 1, 1}, {0.039, 0.518, 1, 1}}},
        {"link", {{0, 0.408, 0.855, 1}, {0.255, 0.612, 1, 1}}},
        {"systemRed", {{1, 0.231, 0.188, 1}, {1, 0.271, 0.227, 1}}},
        {"systemGreen", {{0.157, 0.804, 0.255, 1}, {0.196, 0.843, 0.294, 1}}},
        {"systemBlue", {{0, 0.478, 1, 1}, {0.039, 0.518, 1, 1}}},
        {"systemOrange", {{1, 0.584, 0, 1}, {1, 0.624, 0.039, 1}}},
        {"systemYellow", {{1, 0.8, 0, 1}, {1, 0.839, 0.039, 1}}},
        {"systemPurple", {{0.686, 0.322, 0.871, 1}, {0.749, 0.353, 0.949, 1}}},
        {"systemPink", {{1, 0.176, 0.333, 1}, {1, 0.216, 0.373, 1}}},
        {"systemTeal", {{0.349, 0.678, 0.769, 1}, {0.416, 0.769, 0.863, 1}}},
        {"systemIndigo", {{0.345, 0.337, 0.839, 1}, {0.369, 0.361, 0.902, 1}}},
        {"systemCyan", {{0.196, 0.678, 0.902, 1}, {0.392, 0.824, 1, 1}}},
        {"systemGray", {{0.557, 0.557, 0.576, 1}, {0.596, 0.596, 0.616, 1}}},
    };
    return table;
}

// Colours of these spaces already hold red, green and blue components, so converting one relabels
// the numbers without changing them.
bool knownSource(std::string_view name) {
    return name == NSColorSpaceNameSRGB || name == NSColorSpaceNameDeviceRGB || name == NSColorSpaceNameCalibratedRGB ||
           name == kNSCalibratedWhite || name == kNSDeviceWhite;
}

}  // namespace

// Hue 1.25 wraps to 0.25, giving sector 1.5: row 1 with f = 0.5. At full saturation and brightness
// that is (q, v, p) = (0.5, 1, 0).
NSColor NSColor::colorWithHue(CGFloat hue, CGFloat saturation, CGFloat brightness, CGFloat alpha) {
    const CGFloat h = std::isfinite(hue) ? hue - std::floor(hue) : 0;
    const CGFloat s = std::clamp<CGFloat>(saturation, 0, 1), v = std::clamp<CGFloat>(brightness, 0, 1);
    const CGFloat sector = h * 6;
    // A tiny negative hue can round to exactly 1 after wrapping, giving sector 6; the remainder
    // brings it back to row 0.
    const int i = static_cast<int>(std::floor(sector)) % 6;
    const CGFloat f = sector - std::floor(sector);
    const CGFloat p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    const CGFloat rgb[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    return srgbRed(rgb[i][0], rgb[i][1], rgb[i][2], alpha);
}

std::optional<NSColor> NSColor::system(std::string_view name) {
    // The fixed colours are answered before the table and get no dark value, so isDynamic() is
    // false for them.
    if (name == "clear") return srgbRed(0, 0, 0, 0);
    if (name == "black") return srgbRed(0, 0, 0, 1);
    if (name == "white") return srgbRed(1, 1, 1, 1);
    if (name == "gray") return srgbRed(0.5, 0.5, 0.5, 1);
    const auto found = systemColours().find(name);
    if (found == systemColours().end()) return std::nullopt;
    const auto& [l, d] = found->second;
    NSColor colour = srgbRed(l[0], l[1], l[2], l[3]);
    colour.dark_ = d;
    return colour;
}

// With no current appearance a dynamic colour reads as light.
std::array<CGFloat, 4> NSColor::resolved() const {
    if (dark_) {
        const auto appearance = NSAppearance::current();
        if (appearance && appearance->isDark()) return *dark_;
    }
    return {red_, green_, blue_, alpha_};
}

// Takes the appearance as an argument instead of the current one, and the result is fixed but
// keeps its colour space name.
NSColor NSColor::resolved(bool dark) const {
    if (!dark_) return *this;
    const std::array<CGFloat, 4> c = dark ? *dark_ : std::array<CGFloat, 4>{red_, green_, blue_, alpha_};
    return NSColor(c[0], c[1], c[2], c[3], colorSpaceName_);
}

CGColor NSColor::cgColor() const {
    const auto c = resolved();
    return CGColor::srgb(c[0], c[1], c[2], c[3]);
}

CGFloat NSColor::brightnessComponent() const {
    const auto c = resolved();
    return std::max({c[0], c[1], c[2]});
}

CGFloat NSColor::saturationComponent() const {
    const auto c = resolved();
    const CGFloat high = std::max({c[0], c[1], c[2]}), low = std::min({c[0], c[1], c[2]});
    // Black has no largest component to divide by and counts as unsaturated.
    return high > 0 ? (high - low) / high : 0;
}

CGFloat NSColor::hueComponent() const {
    const auto c = resolved();
    const CGFloat high = std::max({c[0], c[1], c[2]}), low = std::min({c[0], c[1], c[2]});
    const CGFloat range = high - low;
    // Greys have no hue and give 0, which also avoids dividing by a zero range.
    if (!(range > 0)) return 0;
    CGFloat h;
    if (high == c[0]) {
        h = (c[1] - c[2]) / range;
    } else if (high == c[1]) {
        h = 2 + (c[2] - c[0]) / range;
    } else {
        h = 4 + (c[0] - c[1]) / range;
    }
    h /= 6;
    // Only the red branch goes negative, when blue exceeds green: (1, 0, 0.5) gives -0.5 / 6,
    // about -0.083, which wraps to 0.917.
    return h < 0 ? h + 1 : h;
}

std::optional<NSColor> NSColor::usingColorSpace(std::string_view name) const {
    if (name != NSColorSpaceNameSRGB || !knownSource(colorSpaceName_)) return std::nullopt;
    const auto c = resolved();
    return srgbRed(c[0], c[1], c[2], c[3]);
}

std::optional<NSColor> NSColor::blended(CGFloat fraction, const NSColor& other) const {
    const auto a = usingColorSpace(NSColorSpaceNameSRGB), b = other.usingColorSpace(NSColorSpaceNameSRGB);
    // Checked before the clamp, which would let a NaN through; an infinite fraction also gives
    // none.
    if (!a || !b || !std::isfinite(fraction)) return std::nullopt;
    const CGFloat f = std::clamp<CGFloat>(fraction, 0, 1);
    // Alpha is mixed like the other components: a quarter of the way from 0.2 to 0.6 is 0.3.
    const auto mix = [&](CGFloat x, CGFloat y) { return x + (y - x) * f; };
    return srgbRed(mix(a->red_, b->red_), mix(a->green_, b->green_), mix(a->blue_, b->blue_),
                   mix(a->alpha_, b->alpha_));
}

}  // namespace quillet
