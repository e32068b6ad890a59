// The caret text container of hidden-input editors: the keyboard focus sits in an input that
// holds at most one character, while the text the user sees lies in elements around it. The
// search climbs a few ancestors of the input, hit-tests the caret in each, and accepts the
// first whose marker at the caret belongs to an element outside the input. Every walk has a
// fixed bound; every failed query moves on or gives no result.
#include <string>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/ui_element_utilities.h"
#include "fieldcontext/canonical_search.h"
#include "fieldcontext/cursor_attributes.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"

namespace quillet {

namespace {

using Utilities = UIElementUtilities;

// Counted from the field's parent. Ancestors that fail a check use up the bound as well.
constexpr int kAncestorsSearched = 6;
constexpr CGFloat kFrameMargin = 2;
constexpr std::size_t kTailCharacters = 60;
// Limits both the distance that is accepted and the number of marker steps taken to cover it.
constexpr std::int64_t kMaximumMatchDistance = 120;
constexpr int kContextUnits = 3;
constexpr int kEdgeAlignmentSteps = 3;
// Shared by the two ancestry walks at the end, which therefore see equally far up from the
// marker's owner.
constexpr int kAncestryLevels = 6;

// The unit the context before a marker is read by: lines, the visible rows around the caret.
constexpr const char* kContextUnitStartAttribute = kAXPreviousLineStartTextMarkerForTextMarkerParameterizedAttribute;

// The element is receiver and parameter at once: it is asked for the range that covers itself.
std::optional<AXTextMarkerRange> ownRange(const AXUIElement& element) {
    return parameterizedTextMarkerRange(element, kAXTextMarkerRangeForUIElementParameterizedAttribute, CFType(element));
}

std::optional<std::string> stringFor(const AXUIElement& element, const AXTextMarkerRange& range) {
    return parameterizedStringValue(element, kAXStringForTextMarkerRangeParameterizedAttribute, CFType(range));
}

std::optional<CFNumber> lengthOf(const AXUIElement& element, const AXTextMarkerRange& range) {
    return parameterizedValue<CFNumber>(element, kAXLengthForTextMarkerRangeParameterizedAttribute, CFType(range));
}

std::optional<AXTextMarker> previousMarker(const AXUIElement& element, const AXTextMarker& marker) {
    return parameterizedTextMarker(element, kAXPreviousTextMarkerForTextMarkerParameterizedAttribute, CFType(marker));
}

// A range from a marker to itself has a position and a height even without a width, which is
// enough to compare edges and lines.
std::optional<CGRect> collapsedBounds(const AXUIElement& element, const AXTextMarker& marker) {
    return boundsForTextMarkerRange(element, AXTextMarkerRangeCreate(marker, marker));
}

// Both kinds of space are one UTF-16 unit, so UTF-16 offsets survive the change. In UTF-8 the
// no-break space takes two bytes and the plain one a single byte, so byte offsets hold only for
// the returned string.
std::string withSpacesForNoBreakSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto scalar = unicode::decodeScalar(text, i);
        if (scalar.value == U'\u00A0') {
            out += ' ';
        } else {
            out.append(text.substr(i, scalar.length));
        }
        i += scalar.length;
    }
    return out;
}

}  // namespace

// Gives 0 or 1 for a range that holds at most one character and nothing for a longer one. The text
// is read only if the length query fails.
std::optional<std::int64_t> CursorAttributes::shortTextMarkerRangeLength(const AXTextMarkerRange& range,
                                                                         const AXUIElement& element) {
    if (const auto length = lengthOf(element, range)) {
        const std::int64_t n = length->int64Value();
        // A negative length is no length: it would let every ancestor qualify.
        if (n >= 0 && n <= 1) return n;
        // A length that was reported but doesn't fit is final; the text isn't consulted as a
        // second opinion.
        return std::nullopt;
    }
    const auto text = stringFor(element, range);
    if (!text) return std::nullopt;
    // Counting up to 2 is enough to tell short from long, whatever the length of the text.
    const std::size_t count = unicode::graphemeCountUpTo(*text, 2);
    if (count < 2) return static_cast<std::int64_t>(count);
    return std::nullopt;
}

// Returns the text up to the selection's start, and the whole text whenever that position can't be
// used. For "aéb" with é as one code point, location 2 is byte 3 and gives "aé".
std::string CursorAttributes::valueTextBeforeCaret(const AXUIElement& element, const std::optional<std::string>& text) {
    const std::string whole = text ? *text : stringValue(element).value_or(std::string());
    if (whole.empty()) return whole;
    const auto selection = selectedTextRange(element);
    // A negative location has to be caught before the cast, which would turn it into a huge
    // offset.
    if (!selection || selection->location < 0) return whole;
    const auto byte = unicode::byteOffsetFromUtf16Offset(whole, static_cast<std::size_t>(selection->location));
    if (!byte) return whole;
    const auto boundaries = unicode::graphemeBoundaries(whole);
    // A position inside a character, such as between a letter and its combining accent, would cut
    // it in two, so the whole text is returned.
    if (!std::binary_search(boundaries.begin(), boundaries.end(), *byte)) return whole;
    return whole.substr(0, *byte);
}

// Collects what the search needs from the field: its length, its text before the caret and the
// caret's box. A field with more than one character ends here, because its text is then its own.
std::optional<CursorAttributes::CaretTextContainer> CursorAttributes::textMarkerCaretLocation(
    const AXUIElement& field) {
    const auto range = ownRange(field);
    if (!range) return std::nullopt;
    const auto length = shortTextMarkerRangeLength(*range, field);
    if (!length) return std::nullopt;
    const auto selection = selectedTextMarkerRange(field);
    if (!selection) return std::nullopt;
    // The markers are put in order first, so that the range to measure runs from the earlier to
    // the later one.
    const auto [first, second] = orderedTextMarkers(field, *selection);
    const auto caret = boundsForTextMarkerRange(field, AXTextMarkerRangeCreate(first, second));
    // Only the height is required, since a collapsed caret may well have no width; the search uses
    // the height as its vertical margin.
    if (!caret || !(caret->size.height > 0)) return std::nullopt;
    return enclosingTextContainerLocation(field, *length, valueTextBeforeCaret(field, std::nullopt), *caret);
}

// Climbs from the field's parent to the first ancestor that passes every check, then names the
// child of it that leads to the marker's owner. A failed check moves on to the next ancestor.
std::optional<CursorAttributes::CaretTextContainer> CursorAttributes::enclosingTextContainerLocation(
    const AXUIElement& field, std::int64_t fieldTextLength, std::string_view textBeforeCaret, const CGRect& caretRect) {
    struct Found {
        AXUIElement ancestor;
        AXTextMarker caret;
        AXUIElement owner;
    };
    std::optional<Found> found;
    std::optional<AXUIElement> next = Utilities::parentOfUIElement(field);
    for (int i = 0; next && i < kAncestorsSearched && !found; ++i) {
        const AXUIElement ancestor = std::move(*next);
        // Read before the checks, so that each continue below already has the next ancestor in
        // hand.
        next = Utilities::parentOfUIElement(ancestor);
        const CGRect frame(Utilities::originOfUIElement(ancestor), Utilities::sizeOfUIElement(ancestor));
        // Negative insets enlarge the frame. A caret 16 points high gives 2 points on each side
        // and 18 above and below, so a caret one line outside the ancestor is still accepted.
        const CGRect grown = frame.insetBy(-kFrameMargin, -(caretRect.size.height + kFrameMargin));
        if (!grown.contains(caretRect)) continue;
        const auto range = ownRange(ancestor);
        if (!range) continue;
        if (const auto length = lengthOf(ancestor, *range)) {
            // An ancestor with no more text than the field adds nothing to it, so the climb goes
            // on.
            if (!(length->doubleValue() > static_cast<double>(fieldTextLength))) continue;
        } else {
            const auto text = stringFor(ancestor, *range);
            if (!text) continue;
            // Counting one past the field's length settles the comparison: for a field of 1
            // character the count stops at 2, even if the ancestor holds a whole document.
            const std::size_t limit = static_cast<std::size_t>(std::max<std::int64_t>(fieldTextLength, 0)) + 1;
            if (!(static_cast<std::int64_t>(unicode::graphemeCountUpTo(*text, limit)) > fieldTextLength)) continue;
        }
        auto caret = caretMarkerInContainer(ancestor, textBeforeCaret, caretRect);
        if (!caret) continue;
        auto owner = parameterizedElement(ancestor, kAXUIElementForTextMarkerParameterizedAttribute, CFType(*caret));
        if (!owner) continue;
        found = Found{ancestor, std::move(*caret), std::move(*owner)};
    }
    // The first ancestor found decides. If its marker belongs to the field or to something inside
    // it, the result is empty and the climb isn't resumed.
    if (!found || isElementOrDescendant(found->owner, field)) return std::nullopt;
    // The container is the ancestor's direct child on the way to the owner, not the owner itself,
    // so it can cover more text than the element at the caret.
    AXUIElement container = childOfAncestorOnPath(found->owner, found->ancestor);
    auto range = ownRange(container);
    if (!range) return std::nullopt;
    return CaretTextContainer{std::move(container), std::move(*range), std::move(found->caret)};
}

std::optional<AXTextMarker> CursorAttributes::caretMarkerInContainer(const AXUIElement& container,
                                                                     std::string_view textBeforeCaret,
                                                                     const CGRect& caretRect) {
    // The middle of the caret box is tested, which keeps the point away from the borders to
    // neighbouring lines.
    const auto point = AXValueCreate(kAXValueCGPointType, CGPoint{caretRect.midX(), caretRect.midY()});
    const auto marker =
        parameterizedTextMarker(container, kAXTextMarkerForPositionParameterizedAttribute, CFType(*point));
    if (!marker) return std::nullopt;
    // With text to compare, the match alone decides: a failed match gives no marker and doesn't
    // fall back to the geometric alignment.
    if (!textBeforeCaret.empty()) return markerByTextMatch(*marker, container, textBeforeCaret);
    return alignMarkerWithCaretEdge(*marker, container, caretRect);
}

// Corrects a hit-test marker that lies behind the caret. If the container reads "Hello wor" up to
// the marker and the field's text ends in "Hello", the distance is 4 and the marker walks back
// four characters.
std::optional<AXTextMarker> CursorAttributes::markerByTextMatch(const AXTextMarker& marker,
                                                                const AXUIElement& container,
                                                                std::string_view textBeforeCaret) {
    const std::string_view tail = unicode::graphemeSuffix(textBeforeCaret, kTailCharacters);
    const auto context = textBeforeMarker(marker, container);
    if (!context) return std::nullopt;
    const auto distance = distanceAfterLastMatch(*context, tail);
    if (!distance || *distance > kMaximumMatchDistance) return std::nullopt;
    if (*distance < 1) return marker;
    // One marker a step: each step covers at least one character in a sound answer, so the
    // bound is the distance itself.
    AXTextMarker current = marker;
    std::int64_t total = 0;
    for (std::int64_t step = 0; step < kMaximumMatchDistance && total < *distance; ++step) {
        auto previous = previousMarker(container, current);
        if (!previous) return std::nullopt;
        const auto text = stringFor(container, AXTextMarkerRangeCreate(*previous, current));
        if (!text) return std::nullopt;
        // A step may cover more than one character or none, so the distance is summed from the
        // text between the markers and not from the number of steps.
        total += static_cast<std::int64_t>(unicode::graphemeCount(*text));
        current = std::move(*previous);
    }
    // The sum must meet the distance exactly. Steps of 2 and 2 towards a distance of 3 end at 4,
    // which is not the caret, so no marker is returned.
    if (total != *distance) return std::nullopt;
    return current;
}

// Collects text backwards from the marker, one line start at a time. A failure part of the way
// keeps what was gathered so far; only an empty result counts as no context.
std::optional<std::string> CursorAttributes::textBeforeMarker(const AXTextMarker& marker,
                                                              const AXUIElement& container) {
    std::string collected;
    AXTextMarker current = marker;
    for (int i = 0; i < kContextUnits; ++i) {
        auto start = parameterizedTextMarker(container, kContextUnitStartAttribute, CFType(current));
        if (!start) break;
        const auto text = stringFor(container, AXTextMarkerRangeCreate(*start, current));
        // An empty piece means the line start didn't move past any text, so further rounds would
        // add nothing.
        if (!text || text->empty()) break;
        // The walk runs backwards, so each earlier piece goes in front.
        collected.insert(0, *text);
        current = std::move(*start);
    }
    if (collected.empty()) return std::nullopt;
    return collected;
}

// Counts the characters between the end of the tail's last occurrence and the end of the context.
// For "ab cab x" and "ab" the last match ends at 6 and leaves " x", a distance of 2; the first
// match would give 6.
std::optional<std::int64_t> CursorAttributes::distanceAfterLastMatch(std::string_view context, std::string_view tail) {
    if (tail.empty()) return 0;
    const std::string plainContext = withSpacesForNoBreakSpaces(context);
    const std::u16string units = unicode::toUtf16(plainContext);
    const CanonicalSearch search(units);
    // Both sides have their no-break spaces replaced, so a space matches whichever kind the field
    // or the container uses.
    const auto match = search.findLast(unicode::toUtf16(withSpacesForNoBreakSpaces(tail)));
    if (!match) return std::nullopt;
    // The offset belongs to the converted string and must be resolved against plainContext, not
    // against context.
    const auto byte = unicode::byteOffsetFromUtf16Offset(plainContext, static_cast<std::size_t>(match->end()));
    if (!byte) return std::nullopt;
    return static_cast<std::int64_t>(unicode::graphemeCount(std::string_view(plainContext).substr(*byte)));
}

// The fallback for a field without text before the caret. It moves the marker back by at most a
// few steps and never fails: when a query gives no answer, the best marker so far is returned.
AXTextMarker CursorAttributes::alignMarkerWithCaretEdge(const AXTextMarker& marker, const AXUIElement& container,
                                                        const CGRect& caretRect) {
    auto box = collapsedBounds(container, marker);
    if (!box) return marker;
    AXTextMarker current = marker;
    // One point of slack stops the walk at the caret's edge. With the caret at x 100 and 6-point
    // characters, a marker at 112 goes to 106 and then to 100; one at 101 stays.
    for (int i = 0; i < kEdgeAlignmentSteps && caretRect.minX() + 1 < box->minX(); ++i) {
        auto previous = previousMarker(container, current);
        if (!previous) return current;
        const auto previousBox = collapsedBounds(container, *previous);
        if (!previousBox) return current;
        // Back only along the same line, never to the right.
        const bool sameLine = box->minY() < previousBox->midY() && previousBox->midY() < box->maxY();
        // The previous marker's middle must lie within the current box's height. At the start of a
        // line this keeps the walk from jumping to the end of the line above.
        if (!sameLine || previousBox->minX() > box->minX()) return current;
        current = std::move(*previous);
        box = previousBox;
    }
    return current;
}

// The element itself counts as its own descendant. Beyond the bound, or when a parent can't be
// read, the answer is false.
bool CursorAttributes::isElementOrDescendant(const AXUIElement& element, const AXUIElement& target) {
    if (CFEqual(element, target)) return true;
    AXUIElement current = element;
    for (int i = 0; i < kAncestryLevels; ++i) {
        auto parent = Utilities::parentOfUIElement(current);
        if (!parent) return false;
        if (CFEqual(*parent, target)) return true;
        current = std::move(*parent);
    }
    return false;
}

// Returns the last element below the ancestor on the way up. If the ancestor isn't met, because a
// parent is missing, the path is too long or the element is the ancestor itself, the ancestor is
// returned, so the caller always has a container.
AXUIElement CursorAttributes::childOfAncestorOnPath(const AXUIElement& element, const AXUIElement& ancestor) {
    AXUIElement below = element;
    for (int i = 0; i < kAncestryLevels; ++i) {
        auto parent = Utilities::parentOfUIElement(below);
        if (!parent) return ancestor;
        // CFEqual compares the elements the references stand for, which matters because the parent
        // and the ancestor come from separate queries.
        if (CFEqual(*parent, ancestor)) return below;
        below = std::move(*parent);
    }
    return ancestor;
}

}  // namespace quillet
