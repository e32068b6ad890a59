// The builder's rules for the caret rectangle, the start of the caret's line and the typing
// attributes, one set per route. They fill those fields of a snapshot and never fail it: the
// only other field they may set is completionsSuppressed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "fieldcontext/cursor_attributes.h"
#include "platform/accessibility/ax_text_marker.h"
#include "platform/accessibility/ax_ui_element.h"
#include "platform/geometry.h"

namespace quillet::detail {

void debugLogBuild();

struct RangeCaretInput {
    const AXUIElement& element;
    std::string_view bundleIdentifier;
    bool isGoogleDocs = false;
    std::optional<std::int64_t> caretIndex;  // the selection start in the element's own numbering
    std::optional<CGRect> terminalRect;      // the terminal reader's box before the caret
    std::string_view textBefore;             // as read
    std::int64_t lineStartShift = 0;         // from offsets in textBefore to the element's numbering
};

void applyRangeCaretRules(CursorAttributes& snapshot, const RangeCaretInput& input);

struct TextMarkerCaretInput {
    const AXUIElement& field;
    std::string_view bundleIdentifier;
    bool isGoogleDocs = false;
    const AXTextMarkerRange& selection;  // start to end
    const AXTextMarker& start;
    const std::optional<CursorAttributes::CaretTextContainer>& container;
    bool textBeforeEmpty = true;
};

void applyTextMarkerCaretRules(CursorAttributes& snapshot, const TextMarkerCaretInput& input);

}  // namespace quillet::detail
