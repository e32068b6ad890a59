// The caret's offset in a field whose text is known in full but whose caret is known only as
// a text marker: paragraphs are walked back from the caret until one occurs exactly once in
// the text, and the walk comes forward again from there through the paragraphs it passed.
#include <string>
#include <vector>

#include "accessibility/ax_ui_element_extension.h"
#include "fieldcontext/canonical_search.h"
#include "fieldcontext/cursor_attributes.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"

namespace quillet {

namespace {

// The unit the walk steps by: paragraphs, which an application's wrapping does not change.
constexpr const char* kChunkUnitStartAttribute = kAXPreviousParagraphStartTextMarkerForTextMarkerParameterizedAttribute;

std::string_view trimmed(std::string_view text) {
    while (!text.empty()) {
        const auto first = unicode::decodeScalar(text, 0);
        if (!CursorAttributes::isChunkTrimCharacter(first.value)) break;
        text.remove_prefix(first.length);
    }
    while (!text.empty()) {
        const auto last = unicode::decodeScalarBefore(text, text.size());
        if (!CursorAttributes::isChunkTrimCharacter(last.value)) break;
        text.remove_suffix(last.length);
    }
    return text;
}

// A caret at the start of a paragraph after blank lines: the unit before it is a blank line,
// nothing but its break. It counts as the caret standing at a unit start, so that the breaks
// are stepped over at the end instead of being matched at the first break after the anchor.
bool onlyLineFeedsAndReturns(std::u16string_view text) {
    return text.find_first_not_of(u"\r\n") == std::u16string_view::npos;
}

}  // namespace

std::optional<std::int64_t> CursorAttributes::caretOffsetFromTextMarkerChunks(const AXUIElement& element,
                                                                              const AXTextMarker& caret,
                                                                              std::string_view fullText,
                                                                              int maximumExtraSteps) {
    const auto unitStartBefore = [&](const AXTextMarker& marker) {
        return parameterizedTextMarker(element, kChunkUnitStartAttribute, CFType(marker));
    };
    const auto textBetween = [&](const AXTextMarker& from, const AXTextMarker& to) {
        return parameterizedStringValue(element, kAXStringForTextMarkerRangeParameterizedAttribute,
                                        CFType(AXTextMarkerRangeCreate(from, to)));
    };

    auto start = unitStartBefore(caret);
    if (!start) return std::nullopt;
    const std::u16string text = unicode::toUtf16(fullText);
    const auto textLength = static_cast<std::int64_t>(text.size());
    const CanonicalSearch search(text);

    AXTextMarker end = caret;
    bool caretAtUnitStart = false;
    std::vector<std::u16string> passed;
    std::optional<std::int64_t> anchor;
    for (int step = 0;; ++step) {
        const auto piece = textBetween(*start, end);
        if (!piece) return std::nullopt;
        std::u16string chunk = unicode::toUtf16(step == 0 ? std::string_view(*piece) : trimmed(*piece));
        if (step == 0) {
            caretAtUnitStart = onlyLineFeedsAndReturns(chunk);
            if (caretAtUnitStart) chunk.clear();
        }
        if (!chunk.empty()) {
            // The matched text may be longer or shorter than the chunk: steps go by the match.
            if (const auto match = search.find(chunk)) {
                if (match->end() >= textLength || !search.find(chunk, match->end())) {
                    anchor = match->end();
                    break;
                }
            }
            passed.push_back(std::move(chunk));
        }
        auto before = unitStartBefore(*start);
        if (!before || step >= maximumExtraSteps) return std::nullopt;
        end = std::move(*start);
        start = std::move(before);
    }

    std::int64_t position = *anchor;
    for (auto it = passed.rbegin(); it != passed.rend(); ++it) {
        const auto match = search.find(*it, position);
        if (!match) return std::nullopt;
        position = match->end();
    }
    if (caretAtUnitStart) {
        while (position < textLength && (text[static_cast<std::size_t>(position)] == u'\r' ||
                                         text[static_cast<std::size_t>(position)] == u'\n')) {
            const bool pair = text[static_cast<std::size_t>(position)] == u'\r' && position + 1 < textLength &&
                              text[static_cast<std::size_t>(position) + 1] == u'\n';
            position += pair ? 2 : 1;
        }
    }
    return position;
}

}  // namespace quillet
