/*
 * Chooses the colours of suggestion text from settings, named assets and the brightness of the
 * background. The adaptation works in sRGB: a near-grey that would vanish is inverted, another
 * colour with too little contrast is blended towards white or black. An empty result means there
 * is no colour to offer, so callers have to handle it.
 */
#include "overlays/suggestion_colors.h"

#include <algorithm>
#include <cmath>

#include "foundation/text/unicode.h"
#include "overlays/overlay_settings.h"
#include "platform/appkit/ns_appearance.h"
#include "preferences/preference_observer.h"

namespace quillet {

std::optional<NSColor> defaultSuggestionColor() {
    if (const auto grey = OverlaySettings::readOnce().suggestionGreyLevel) {
        // Written as a negated comparison so that NaN is refused along with negative levels.
        if (!(*grey >= 0)) return std::nullopt;
        return NSColor::white(std::min(*grey, 1.0), 1);
    }
    return NSColor::named("suggestionDefault");
}

const NSColor& autocorrectCorrectionGreen() {
    // The fallback is evaluated even when the asset exists, so the system name has to resolve in
    // either case. The first call fixes the colour for the life of the process.
    static const NSColor colour =
        NSColor::named("autocorrectCorrectionGreen").value_or(*NSColor::system("systemGreen"));
    return colour;
}

const NSColor& autocorrectStrikethroughRed() {
    static const NSColor colour = NSColor::named("autocorrectStrikethroughRed").value_or(*NSColor::system("systemRed"));
    return colour;
}

std::optional<NSColor> contrastAdjustedSuggestionColor(const std::optional<NSColor>& color,
                                                       std::optional<bool> isDarkBackground) {
    if (!OverlaySettings::adaptSuggestionColorToBackground().value() || !isDarkBackground) return std::nullopt;
    const bool dark = *isDarkBackground;
    if (!color) {
        // The text colour is dynamic, so it is resolved for the background's appearance and not
        // for the one the application happens to use.
        const auto appearance = NSAppearance::named(dark ? NSAppearanceNameDarkAqua : NSAppearanceNameAqua);
        if (!appearance) return NSColor::textColor();
        const NSColor resolved = NSColor::textColor().resolved(appearance->isDark());
        return resolved.usingColorSpace(NSColorSpaceNameSRGB).value_or(resolved);
    }
    const auto srgb = color->usingColorSpace(NSColorSpaceNameSRGB);
    if (!srgb) return std::nullopt;
    const double r = srgb->redComponent(), g = srgb->greenComponent(), b = srgb->blueComponent();
    const double luminance = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double chroma = std::max({r, g, b}) - std::min({r, g, b});
    // A grey as bright (or as dark) as the background: its inverse.
    if (chroma <= 0.15 && ((!dark && luminance >= 0.85) || (dark && luminance <= 1.0 - 0.85))) {
        return NSColor::white(1 - luminance, 1);
    }
    const double target = OverlaySettings::suggestionContrastTarget().value();
    if (!(target > 0)) return std::nullopt;
    const double goal = dark ? target : 1 - target;
    const double extreme = dark ? 1.0 : 0.0;
    if (dark ? !(luminance < goal) : !(luminance > goal)) return std::nullopt;
    // Keeps the division below away from zero when the colour is already practically white or
    // black.
    if (std::abs(extreme - luminance) <= 0.0001) return std::nullopt;
    // The luminance weights add up to 1, so blending by t moves the luminance linearly and lands
    // on the goal. With a target of 0.5 on light, (1, 0.9, 0.2) has luminance 0.871, t is 0.426
    // and the result is about (0.574, 0.517, 0.115). The clamp matters for targets above 1.
    const double t = std::clamp((goal - luminance) / (extreme - luminance), 0.0, 1.0);
    return NSColor::srgbRed(r + t * (extreme - r), g + t * (extreme - g), b + t * (extreme - b), 1);
}

bool isEmojiOnly(std::string_view text) {
    bool any = false;
    for (const unicode::Scalar c : unicode::scalars(text)) {
        if (unicode::isWhitespaceOrNewline(c)) continue;
        any = true;
        const bool emoji = unicode::isEmoji(c) || unicode::isEmojiPresentation(c) || unicode::isEmojiModifier(c) ||
                           unicode::isEmojiModifierBase(c) || (c >= 0xFE00 && c <= 0xFE0F) ||
                           (c >= 0xE0100 && c <= 0xE01EF);
        if (!emoji) return false;
    }
    // Still false for empty or blank text, where the loop met nothing but white space.
    return any;
}

}  // namespace quillet
