// Small text helpers of the overlay panels: one text in one font and colour, measured and
// drawn through the text engine. Main thread only (drawing).
#pragma once

#include <cmath>
#include <string>

#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_font.h"

namespace quillet::overlay_text {

inline NSAttributedString styled(const std::string& text, const NSFont& font, const NSColor& color) {
    return NSAttributedString(text, {{NSAttributedString::NSFontAttributeName, font},
                                     {NSAttributedString::NSForegroundColorAttributeName, color}});
}

// The text's extent drawn unbroken in the font.
inline CGSize measure(const std::string& text, const NSFont& font) {
    if (text.empty()) return {0, 0};
    return NSAttributedString(text, {{NSAttributedString::NSFontAttributeName, font}}).size();
}

// ascender + |descender| + leading.
inline CGFloat lineHeight(const NSFont& font) { return font.ascender() + std::abs(font.descender()) + font.leading(); }

// The whole number nearest to the value, halves away from zero.
inline CGFloat nearest(CGFloat value) { return std::round(value); }

}  // namespace quillet::overlay_text
