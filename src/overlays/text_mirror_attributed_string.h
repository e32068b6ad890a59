// makeTextMirrorAttributedString: one update of the text mirror. Builds the mirrored text (the
// last lines before the caret, the selection, the faded completion, the first lines after it)
// and the caret's offset, refreshes the information line, hands both to the mirror view and
// has the overlay manager place and show the window. Field text is never logged. Main thread
// only; the update cycle's dispatch holds the completion manager weakly and passes its overlay
// manager.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "fieldcontext/cursor_attributes.h"
#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_font.h"
#include "platform/geometry.h"

namespace quillet {

class CompletionOverlayManager;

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

void makeTextMirrorAttributedString(CompletionOverlayManager& overlayManager, const CursorAttributes& attributes,
                                    const std::optional<std::string>& completion,
                                    const std::optional<std::string>& bundleIdentifier,
                                    std::optional<std::int32_t> processIdentifier, const CGRect& fieldRect,
                                    std::optional<CGRect> clipRect);

}  // namespace quillet
