// The text mirror's content: the last lines before the caret, the selection, the faded
// completion and the first lines after it, with the caret's offset, in the mirror's font.
// Field text is never logged. Main thread only (colours resolve under the current appearance).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fieldcontext/cursor_attributes.h"
#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_font.h"
#include "platform/geometry.h"

namespace quillet {

// The field's font for the mirror: upright and regular, its size held between the system font
// size and 16 points; the system font without a field font.
NSFont textMirrorFont(const std::optional<CursorAttributes::TypingAttributes>& typingAttributes);

struct TextMirrorContent {
    NSAttributedString text;
    std::int64_t cursorPosition = 0;  // UTF-16 units
};
// The mirrored text, its faded part resolved under the appearance the caller makes current.
TextMirrorContent textMirrorContent(const CursorAttributes& attributes, const std::optional<std::string>& completion,
                                    std::int64_t lineCount);

}  // namespace quillet
