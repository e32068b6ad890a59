/*
 * Supplies the program's colours, fonts and text opacity. Apart from fromHex() and
 * requiredNamed(), the getters keep their result in a function-local static, or forward to one
 * that does, so a preference changed after the first call has no effect until the next launch.
 * Fonts build on one another: regular() asks size(), which asks sizeAdjustment(), which reads the
 * preferences.
 */
#include "ui/appearance.h"

#include <cstdlib>
#include <string>

#include "diagnostics/logging/log.h"
#include "foundation/codecs/hex.h"
#include "foundation/text/unicode.h"
#include "preferences/preferences_holder.h"
#include "ui/appearance_preference_keys.h"

namespace quillet {

// The bundle ships these; running without one is a broken build, not a state to draw around.
NSColor Appearance::colors::requiredNamed(std::string_view name) {
    // Logs before aborting, so that the missing name is on record when the process ends.
    if (auto colour = NSColor::named(name)) return *colour;
    Log::log(LogLevel::fault, "The bundle has no colour named " + std::string(name));
    std::abort();
}

const NSColor& Appearance::colors::accent() {
    // Initialised on the first call, with concurrent first callers waiting for it, as C++
    // guarantees for local statics. The returned reference therefore stays valid for later
    // callers.
    static const NSColor value = NSColor::controlAccentColor();
    return value;
}

const NSColor& Appearance::colors::link() {
    static const NSColor value = *NSColor::system("link");
    return value;
}

const NSColor& Appearance::colors::background() {
    static const NSColor value = *NSColor::system("controlBackground");
    return value;
}

const NSColor& Appearance::colors::secondaryText() {
    static const NSColor value = NSColor::secondaryLabelColor();
    return value;
}

const NSColor& Appearance::colors::primaryText() {
    static const NSColor value = NSColor::textColor();
    return value;
}

const NSColor& Appearance::colors::inputText() {
    static const NSColor value = NSColor::textColor();
    return value;
}

const NSColor& Appearance::colors::onboardingTextFieldBorder() {
    // The index ties this getter to the order of requiredNames. Reordering that array would swap
    // colours without any error, as each name would still be found.
    static const NSColor value = requiredNamed(requiredNames[0]);
    return value;
}

const NSColor& Appearance::colors::onboardingTextFieldBackground() {
    static const NSColor value = requiredNamed(requiredNames[1]);
    return value;
}

const NSColor& Appearance::colors::onboardingTextFieldErrorBackground() {
    static const NSColor value = requiredNamed(requiredNames[2]);
    return value;
}

const NSColor& Appearance::colors::onboardingVideoBorder() {
    static const NSColor value = requiredNamed(requiredNames[3]);
    return value;
}

const NSColor& Appearance::colors::onboardingHighlightRow() {
    static const NSColor value = requiredNamed(requiredNames[4]);
    return value;
}

const NSColor& Appearance::colors::onboardingHighlightFocusBackground() {
    static const NSColor value = requiredNamed(requiredNames[5]);
    return value;
}

const std::optional<NSColor>& Appearance::colors::pageIndicator() {
    // A miss is cached too: if the first lookup finds nothing, later calls keep returning an empty
    // optional.
    static const std::optional<NSColor> value = NSColor::named(pageIndicatorName);
    return value;
}

const NSColor& Appearance::colors::pageIndicatorCurrent() { return accent(); }

const NSColor& Appearance::colors::secondaryLabelForAttributedString() {
    static const NSColor value =
        NSColor::named(secondaryLabelForAttributedStringName).value_or(NSColor::secondaryLabelColor());
    return value;
}

std::optional<NSColor> Appearance::colors::fromHex(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // The sign counts towards the six, so "+12345" passes with five digits and reads as 0x012345.
    // A second "#" is not stripped and fails as a digit.
    if (text.empty() || unicode::graphemeCount(text) != 6) return std::nullopt;
    // Six characters of which any non-ASCII one fails the digit test below.
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0) return std::nullopt;
        // Each digit shifts the earlier ones up by four bits: "1A" gives 1 * 16 + 10 = 26. Six
        // digits at most fill 24 bits, so the value can't overflow.
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    // Only a negative zero gets through: "-00000" is black, "-00001" is refused.
    if (negative && value != 0) return std::nullopt;
    // Takes one byte and scales it to 0..1. For "FF8000", red is 255/255 = 1, green 128/255, about
    // 0.5, and blue 0.
    const auto component = [&](int shift) { return static_cast<CGFloat>((value >> shift) & 0xFF) / 255.0; };
    return NSColor::colorWithRed(component(16), component(8), component(0), 1.0);
}

double Appearance::opacity::completionText() {
    static const double value = MainAppPreferences::sharedInstance()
                                    .storedValue<double>(AppearancePreferenceKeys::completionTextOpacity)
                                    .value_or(0.5);
    return value;
}

double Appearance::fonts::sizeAdjustment() {
    static const double value = MainAppPreferences::sharedInstance()
                                    .storedValue<double>(AppearancePreferenceKeys::fontSizeAdjustment)
                                    .value_or(0);
    return value;
}

double Appearance::fonts::size() {
    // A negative adjustment shrinks the text: with a system size of 13, -2 gives 11.
    static const double value = NSFont::systemFontSize() + sizeAdjustment();
    return value;
}

const NSFont& Appearance::fonts::regular() {
    // The first call also fixes size() and sizeAdjustment(), if nothing has asked for them before.
    static const NSFont value = NSFont::monospacedDigitSystemFont(size(), NSFont::Weight::regular());
    return value;
}

}  // namespace quillet
