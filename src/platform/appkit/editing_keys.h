// EditingKeys: what the editing keys shared by text fields and text views do to a selection
// held as byte offsets at character boundaries. Main thread only, as its callers.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quillet::editing_keys {

// Text a key types: not empty and without control characters (those keys edit or move).
bool isTypedText(const std::optional<std::string>& characters);

// Where Left or Right Arrow puts the caret: without Shift a selection collapses to its near
// end; otherwise the caret moves one character, stopping at the text's ends.
std::size_t horizontalTarget(const std::string& text, std::size_t anchor, std::size_t caret, bool forward, bool extend);

// The range Delete (backwards) or Forward Delete removes: the selection, else the character
// before or after the caret (empty at the text's end).
struct Removal {
    std::size_t lo = 0;
    std::size_t hi = 0;
};
Removal deletion(const std::string& text, std::size_t anchor, std::size_t caret, bool forward);

}  // namespace quillet::editing_keys
