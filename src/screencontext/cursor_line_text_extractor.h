// Reads the caret line's text up to the caret, with the screen rectangle of exactly that text,
// from the focused element through the accessibility interface: by text markers when the
// caret is known as one, else by character indexes. Synchronous; every failure gives none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>

#include "platform/accessibility/ax_text_marker.h"
#include "platform/accessibility/ax_ui_element.h"
#include "platform/geometry.h"

namespace quillet::CursorLineTextExtractor {

// Where the visual line begins: a marker at its start, or the UTF-16 index of its start.
struct TextMarkerLineStart {
    AXTextMarker marker;
    friend bool operator==(const TextMarkerLineStart&, const TextMarkerLineStart&) = default;
};
struct IndexLineStart {
    std::int64_t index = 0;
    friend bool operator==(const IndexLineStart&, const IndexLineStart&) = default;
};
using LineStartInfo = std::variant<TextMarkerLineStart, IndexLineStart>;

struct LineExtraction {
    // The line's characters before the caret; only those after the last invisible one when
    // the line holds one.
    std::string text;
    // Top-left global points of exactly that text.
    CGRect rect;
    // The line start that was found, also when the text was cut after an invisible character.
    std::optional<LineStartInfo> lineStartInfo;
};

// The split's measures: UTF-16 offset just after the last invisible unit, the matching
// character offset, and what remains after it in UTF-16 units and in characters.
struct InvisibleSplit {
    std::int64_t utf16Offset = 0;
    std::int64_t characterOffset = 0;
    std::int64_t remainingUtf16Length = 0;
    std::int64_t remainingCharacterCount = 0;
    friend bool operator==(const InvisibleSplit&, const InvisibleSplit&) = default;
};

// The private-use list markers, the zero-width characters, the object replacement character
// and the replacement character. The field reader's set lacks the last one: editors put it
// where an embedded object failed to draw, which leaves no ink on the line.
const std::unordered_set<char16_t>& invisibleCodeUnits();

// None when the text holds no invisible unit.
std::optional<InvisibleSplit> splitAfterLastInvisibleCharacter(std::string_view text);

// The caret is the caret marker, else the fallback; the line start is the given one, else the
// line start the element reports for the caret.
std::optional<LineExtraction> extractLineUsingTextMarkers(const AXUIElement& element,
                                                          const std::optional<AXTextMarker>& lineStartMarker,
                                                          const std::optional<AXTextMarker>& caretMarker,
                                                          const std::optional<AXTextMarker>& fallbackCaretMarker,
                                                          CGFloat caretHeight);

// Walks back from the caret (none: the element's selection) in `step` units, at most
// `maximumSteps` probes, while the probed character sits on the caret's line.
std::optional<LineExtraction> extractLineUsingIndices(const AXUIElement& element,
                                                      std::optional<std::int64_t> caretIndex, std::int64_t step,
                                                      int maximumSteps,
                                                      const std::optional<std::string>& bundleIdentifier,
                                                      CGFloat caretHeight);

}  // namespace quillet::CursorLineTextExtractor
