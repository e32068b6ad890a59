// The colour rules of suggestion text: the default colour, its adaptation to light and dark
// backgrounds, the autocorrection colours, and the emoji-only test that fades a whole view.
#pragma once

#include <optional>
#include <string_view>

#include "platform/appkit/ns_color.h"

namespace quillet {

// The grey setting (read once) when it is set: a grey of that white level (at most 1), none
// for a negative one; else the bundle's "suggestionDefault". Computed at each call.
std::optional<NSColor> defaultSuggestionColor();

// The bundle's "autocorrectCorrectionGreen", else the system green; made once.
const NSColor& autocorrectCorrectionGreen();
// The bundle's "autocorrectStrikethroughRed", else the system red; made once.
const NSColor& autocorrectStrikethroughRed();

// A colour that reads on the background: none when the adaptation is off or the background is
// unknown. Without a colour, the system text colour of that appearance. A near-grey close to
// the background's own brightness is inverted; another colour is blended towards white (dark
// background) or black (light) until its luminance reaches the contrast target. None for a
// colour that cannot be converted to sRGB, or one that already contrasts enough.
std::optional<NSColor> contrastAdjustedSuggestionColor(const std::optional<NSColor>& color,
                                                       std::optional<bool> isDarkBackground);

// Whether the text, trimmed, is made of emoji (and their modifiers and variation selectors)
// and white space only. ASCII digits, "#" and "*" carry the Emoji property and count.
bool isEmojiOnly(std::string_view text);

}  // namespace quillet
