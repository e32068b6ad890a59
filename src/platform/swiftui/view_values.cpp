/*
 * Turns the declarative font and style values into AppKit fonts and colours, and gives each style
 * kind a name. Both conversions are const and read only the value itself and, for a style, the
 * tint passed in.
 */
#include "platform/swiftui/view_values.h"

namespace quillet {

NSFont Font::nsFont() const {
    // The design is tested first, so a monospaced font with monospacedDigits set still comes out
    // fully monospaced.
    if (design == Design::monospaced) return NSFont::monospacedSystemFont(size, weight);
    if (monospacedDigits) return NSFont::monospacedDigitSystemFont(size, weight);
    return NSFont::systemFont(size, weight);
}

NSColor ForegroundStyle::resolve(const std::optional<NSColor>& tintColor) const {
    switch (kind) {
        case Kind::primary:
            return NSColor::labelColor();
        case Kind::secondary:
            return NSColor::secondaryLabelColor();
        case Kind::tertiary:
            return *NSColor::system("tertiaryLabel");
        case Kind::color:
            // A color kind that holds no colour falls back to the label colour.
            return color.value_or(NSColor::labelColor());
        case Kind::tint:
            return tintColor.value_or(NSColor::controlAccentColor());
    }
    return NSColor::labelColor();
}

std::string ForegroundStyle::name() const {
    switch (kind) {
        case Kind::primary:
            return "primary";
        case Kind::secondary:
            return "secondary";
        case Kind::tertiary:
            return "tertiary";
        case Kind::tint:
            return "tint";
        case Kind::color:
            break;
    }
    return "color";
}

}  // namespace quillet
