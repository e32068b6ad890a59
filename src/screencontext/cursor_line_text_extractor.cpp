#include "screencontext/cursor_line_text_extractor.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/ui_element_utilities.h"
#include "fieldcontext/cursor_attributes.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"
#include "platform/accessibility/ax_value.h"

namespace quillet::CursorLineTextExtractor {

namespace {

// A line rectangle may differ this much from the caret's height and still be the caret's line.
constexpr CGFloat kHeightTolerance = 2.0;
// The Word correction is asked only for a rectangle this far outside the element's frame.
constexpr CGFloat kWordFrameMargin = 20.0;
// Past this many characters into the line, the marker reader steps back from the caret
// instead of forward from the line start, and by at most kMaximumBackSteps markers.
constexpr std::int64_t kForwardStepLimit = 10;
constexpr std::int64_t kMaximumBackSteps = 5;

// The names this program asks the marker-based editors for.
constexpr const char* kLineStartForMarker = kAXPreviousLineStartTextMarkerForTextMarkerParameterizedAttribute;
constexpr const char* kStringForMarkerRange = kAXStringForTextMarkerRangeParameterizedAttribute;
constexpr const char* kNextMarker = kAXNextTextMarkerForTextMarkerParameterizedAttribute;
constexpr const char* kPreviousMarker = kAXPreviousTextMarkerForTextMarkerParameterizedAttribute;

bool usable(const std::optional<std::string>& text, const std::optional<CGRect>& bounds) {
    return text && !text->empty() && bounds && bounds->size.width > 0 && bounds->size.height > 0;
}

CFType rangeParameter(std::int64_t location, std::int64_t length) { return AXValue(CFRange{location, length}); }

std::optional<CGRect> indexBounds(const AXUIElement& element, std::int64_t location, std::int64_t length) {
    return boundsForRange(element, AXValue(CFRange{location, length}));
}

std::optional<std::string> indexString(const AXUIElement& element, std::int64_t location, std::int64_t length) {
    return parameterizedStringValue(element, NSAccessibilityStringForRangeParameterizedAttribute,
                                    rangeParameter(location, length));
}

// Word reports line rectangles in its own page coordinates; those land far outside the field.
CGRect wordCorrected(const AXUIElement& element, const CGRect& rect,
                     const std::optional<std::string>& bundleIdentifier) {
    if (!bundleIdentifier) return rect;
    const CGPoint origin = UIElementUtilities::originOfUIElement(element);
    const CGSize size = UIElementUtilities::sizeOfUIElement(element);
    const CGRect frame(origin.x, origin.y, size.width, size.height);
    if (frame.isEmpty()) return rect;
    if (rect.intersects(frame.insetBy(-kWordFrameMargin, -kWordFrameMargin))) return rect;
    return CursorAttributes::wordCaretRect(element, *bundleIdentifier, rect).value_or(rect);
}

}  // namespace

const std::unordered_set<char16_t>& invisibleCodeUnits() {
    static const std::unordered_set<char16_t> units{0xE506, 0xE507, 0xE508, 0xE509, 0xE50A, 0x200B,
                                                    0x200C, 0x200D, 0xFEFF, 0x2060, 0xFFFC, 0xFFFD};
    return units;
}

std::optional<InvisibleSplit> splitAfterLastInvisibleCharacter(std::string_view text) {
    const std::u16string units = unicode::toUtf16(text);
    const auto& invisible = invisibleCodeUnits();
    std::optional<std::int64_t> after;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (invisible.contains(units[i])) after = static_cast<std::int64_t>(i + 1);
    }
    if (!after) return std::nullopt;
    // The UTF-16 start of every character, in order.
    std::vector<std::int64_t> starts;
    for (const std::size_t byte : unicode::graphemeBoundaries(text)) {
        if (byte < text.size())
            starts.push_back(static_cast<std::int64_t>(unicode::utf16OffsetFromByteOffset(text, byte)));
    }
    const auto count = static_cast<std::int64_t>(starts.size());
    std::int64_t characterOffset = count;
    const auto at = std::lower_bound(starts.begin(), starts.end(), *after);
    if (at != starts.end() && *at == *after) {
        characterOffset = at - starts.begin();
    } else if (at != starts.begin()) {
        characterOffset = (at - starts.begin() - 1) + 1;
    } else {
        characterOffset = 0;
    }
    return InvisibleSplit{*after, characterOffset, static_cast<std::int64_t>(units.size()) - *after,
                          count - characterOffset};
}

std::optional<LineExtraction> extractLineUsingTextMarkers(const AXUIElement& element,
                                                          const std::optional<AXTextMarker>& lineStartMarker,
                                                          const std::optional<AXTextMarker>& caretMarker,
                                                          const std::optional<AXTextMarker>& fallbackCaretMarker,
                                                          CGFloat caretHeight) {
    const std::optional<AXTextMarker> caret = caretMarker ? caretMarker : fallbackCaretMarker;
    if (!caret) return std::nullopt;
    const std::optional<AXTextMarker> lineStart =
        lineStartMarker ? lineStartMarker : parameterizedTextMarker(element, kLineStartForMarker, *caret);
    if (!lineStart) return std::nullopt;
    if (AXTextMarkerGetLength(*lineStart) >= 1 && AXTextMarkerGetLength(*caret) >= 1 &&
        lineStart->bytes == caret->bytes)
        return std::nullopt;

    const auto read = [&](const AXTextMarker& start) {
        const AXTextMarkerRange range = AXTextMarkerRangeCreate(start, *caret);
        return std::pair{parameterizedStringValue(element, kStringForMarkerRange, range),
                         boundsForTextMarkerRange(element, range)};
    };
    const auto [text, bounds] = read(*lineStart);
    if (!usable(text, bounds) || std::abs(bounds->size.height - caretHeight) > kHeightTolerance) return std::nullopt;

    const auto split = splitAfterLastInvisibleCharacter(*text);
    if (!split) return LineExtraction{*text, *bounds, TextMarkerLineStart{*lineStart}};
    if (split->remainingCharacterCount < 1) return std::nullopt;

    AXTextMarker start = *lineStart;
    if (split->characterOffset >= kForwardStepLimit) {
        start = *caret;
        for (std::int64_t i = 0; i < std::min(split->remainingCharacterCount, kMaximumBackSteps); ++i) {
            const auto previous = parameterizedTextMarker(element, kPreviousMarker, start);
            if (!previous) return std::nullopt;
            start = *previous;
        }
    } else {
        for (std::int64_t i = 0; i < split->characterOffset; ++i) {
            const auto next = parameterizedTextMarker(element, kNextMarker, start);
            if (!next) return std::nullopt;
            start = *next;
        }
    }
    const auto [tail, tailBounds] = read(start);
    if (!usable(tail, tailBounds)) return std::nullopt;
    return LineExtraction{*tail, *tailBounds, TextMarkerLineStart{*lineStart}};
}

std::optional<LineExtraction> extractLineUsingIndices(const AXUIElement& element,
                                                      std::optional<std::int64_t> caretIndex, std::int64_t step,
                                                      int maximumSteps,
                                                      const std::optional<std::string>& bundleIdentifier,
                                                      CGFloat caretHeight) {
    if (!caretIndex) {
        if (const auto selection = selectedTextRange(element)) caretIndex = selection->location;
    }
    if (!caretIndex || *caretIndex < 1) return std::nullopt;
    const std::int64_t caret = *caretIndex;

    const auto reference = indexBounds(element, caret - 1, 1);
    if (!reference || !(reference->size.height > 0)) return std::nullopt;
    const CGFloat referenceTop = reference->minY(), referenceHeight = reference->size.height;
    const CGFloat tolerance = 0.1 * referenceHeight;

    std::int64_t lineStart = caret;
    for (int i = 1; i <= maximumSteps; ++i) {
        const std::int64_t probe = std::max<std::int64_t>(0, caret - i * step);
        const auto box = indexBounds(element, probe, 1);
        if (!box || !(box->size.height > 0)) {
            lineStart = probe;
            break;
        }
        if (std::abs(box->minY() - referenceTop) > tolerance ||
            std::abs(box->size.height - referenceHeight) > tolerance)
            break;
        lineStart = probe;
        if (lineStart == 0) break;
    }
    const std::int64_t length = caret - lineStart;
    if (length < 1) return std::nullopt;

    const auto text = indexString(element, lineStart, length);
    const auto bounds = boundsForRange(element, AXValue(CFRange{lineStart, length}));
    if (!usable(text, bounds)) return std::nullopt;
    // A caret just after a line break starts the next line: the walk measured the line above,
    // whose text would be matched a line away from the caret.
    if (const auto last = unicode::lastScalar(*text); last && unicode::isLineBreak(*last)) return std::nullopt;
    const CGRect rect = wordCorrected(element, *bounds, bundleIdentifier);
    if (std::abs(rect.size.height - caretHeight) > kHeightTolerance) return std::nullopt;

    const auto split = splitAfterLastInvisibleCharacter(*text);
    if (!split) return LineExtraction{*text, rect, IndexLineStart{lineStart}};
    if (split->remainingCharacterCount < 1) return std::nullopt;
    const std::int64_t tailStart = lineStart + split->utf16Offset;
    const auto tail = indexString(element, tailStart, caret - tailStart);
    const auto tailBounds = indexBounds(element, tailStart, caret - tailStart);
    if (!usable(tail, tailBounds)) return std::nullopt;
    return LineExtraction{*tail, wordCorrected(element, *tailBounds, bundleIdentifier), IndexLineStart{lineStart}};
}

}  // namespace quillet::CursorLineTextExtractor
