/*
 * Works out how a suggestion is presented: inline or as secondary text, which rows a list gets,
 * where the backdrop and strikethrough go, and which font is used. The functions are independent
 * and keep no state between calls. Lengths come in different units: direction is judged on
 * scalars, visible counts are in graphemes, and strike spans are in UTF-16 units, so values must
 * be converted before they are mixed. Geometry that cannot be used leads to a default decision or
 * an empty result.
 */
#include "completion/acceptance/suggestion_display_decisions.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/text/text_direction.h"
#include "foundation/text/unicode.h"
#include "overlays/completion_overlay_manager.h"

namespace quillet {

namespace {

// Counted in scalars from the end of the text.
constexpr std::size_t kDirectionWindow = 64;
// A caret this close to the field's leading edge (right-to-left) counts as before the paragraph.
constexpr CGFloat kRightToLeftLeadingEdgeDistance = 50.0;
// A paragraph start this close to the field's right edge is taken as the line's own start.
constexpr CGFloat kRightToLeftParagraphEdgeSlack = 40.0;

// Returns a view into the caller's text without the line break, or the whole text if it has none.
// The offset advances by whole scalars, so a multi-byte character is never split.
std::string_view firstLine(std::string_view text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const unicode::DecodedScalar c = unicode::decodeScalar(text, offset);
        if (unicode::isLineBreak(c.value)) return text.substr(0, offset);
        offset += c.length;
    }
    return text;
}

std::string_view trimmedTrailingWhitespace(std::string_view text) {
    while (!text.empty()) {
        const unicode::DecodedScalar c = unicode::decodeScalarBefore(text, text.size());
        if (!unicode::isWhitespaceOrNewline(c.value)) break;
        text.remove_suffix(c.length);
    }
    return text;
}

std::int64_t utf16Units(std::string_view text) { return static_cast<std::int64_t>(unicode::utf16Length(text)); }

// A negative count is raised to zero first; cast directly to size_t it would become huge and
// select the whole text.
std::string_view characterPrefix(std::string_view text, std::int64_t count) {
    return unicode::graphemePrefix(text, static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
}

}  // namespace

// The first character with a clear direction among the last 64 scalars decides, so a text of 100
// scalars is read from index 36. Digits, spaces and punctuation are passed over, and a text with
// nothing else counts as left to right.
bool isRightToLeftLine(std::string_view text) {
    const std::u32string scalars = unicode::toScalars(text);
    const std::size_t start = scalars.size() > kDirectionWindow ? scalars.size() - kDirectionWindow : 0;
    for (std::size_t i = start; i < scalars.size(); ++i) {
        const unicode::Scalar c = scalars[i];
        if (isRightToLeft(c)) return true;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == 0x200E) return false;
        // Letters outside ASCII, such as é, also settle the line as left to right, since
        // right-to-left ones have already returned above.
        if (c >= 0x80 && unicode::isAlphabetic(c)) return false;
    }
    return false;
}

// First finds out whether the caret stands before the paragraph's text, then combines that with
// the caller's switches, and last picks a field edge to anchor to. Without a usable paragraph
// rectangle, only the switches and flags can ask for secondary text, and no anchor is set.
SecondaryTextDecision decideSecondaryText(const SecondaryTextInputs& in) {
    SecondaryTextDecision decision;
    const CGRect& c = in.caretRect;
    const CGRect& f = in.fieldFrame;
    bool onParagraphLine = false;
    // A paragraph rectangle that is not finite or far off would answer every test at random.
    const bool paragraphUsable = in.paragraphStartRect && isUsableOverlayRect(*in.paragraphStartRect);
    if (paragraphUsable) {
        const CGRect& p = *in.paragraphStartRect;
        // The two must overlap vertically; touching is not enough. A caret spanning 100 to 116 is
        // not on the line of a paragraph spanning 116 to 132.
        onParagraphLine = !(c.maxY() <= p.minY() || p.maxY() <= c.minY());
        if (!in.isRTL) {
            decision.caretPrecedesParagraph = onParagraphLine && c.maxX() < p.minX();
        } else if (onParagraphLine && p.maxX() < c.minX()) {
            decision.caretPrecedesParagraph = true;
        } else if (f.maxX() - kRightToLeftParagraphEdgeSlack <= p.maxX()) {
            // With the field's right edge at 500, a paragraph ending at 470 passes the 460 limit,
            // so its text already starts at the line's beginning and the caret cannot precede it.
            decision.caretPrecedesParagraph = false;
        } else {
            decision.caretPrecedesParagraph = (c.minX() - f.minX()) < kRightToLeftLeadingEdgeDistance;
        }
    }

    // Being near the edge counts like not being at the line's end, but only while that switch is
    // on.
    const bool notAtEnd = in.whenNotAtLineEnd && (!in.isAtEndOfLine || in.nearEdge);
    const bool mixed = in.forMixedDirectionLines && in.isMixedBiDiLine;
    const bool trigger = notAtEnd || mixed;
    const bool precedes = in.whenCaretPrecedesParagraph && decision.caretPrecedesParagraph;
    if (!in.isRTL) {
        decision.useSecondaryText = trigger || precedes;
    } else {
        decision.useSecondaryText =
            in.forAllRightToLeftFields || trigger || precedes || in.isInRightToLeftApplicationSet;
    }

    // The anchor needs the caret and paragraph on one line. A right-to-left caret that precedes
    // the paragraph only by its distance from the field's left edge therefore gets secondary text
    // without an anchor.
    if (decision.useSecondaryText && paragraphUsable && onParagraphLine) {
        const CGRect& p = *in.paragraphStartRect;
        if (!in.isRTL && c.maxX() < p.minX()) decision.fieldEdgeAnchorX = f.maxX();
        if (in.isRTL && p.maxX() < c.minX()) decision.fieldEdgeAnchorX = f.minX();
    }
    return decision;
}

// Empty completions get no row, so each row also records its place in the input. {"a", "", "b"}
// gives the texts "a" and "b" with indices 0 and 2; the two lists must stay the same length.
ListRows listRowsOfCompletions(const std::vector<std::string>& completionTexts) {
    ListRows rows;
    for (std::size_t i = 0; i < completionTexts.size(); ++i) {
        if (completionTexts[i].empty()) continue;
        rows.texts.push_back(completionTexts[i]);
        rows.completionIndices.push_back(i);
    }
    return rows;
}

// Compares lengths only, not content, and ignores trailing whitespace on both sides. With "world
// today" left on the line and "world" shown, 11 exceeds 5 and an ellipsis is needed.
bool ellipsisBeforeFollowingText(std::string_view textAfterCursor, const std::optional<std::string>& followingText) {
    if (!followingText) return false;
    const std::string_view rest = trimmedTrailingWhitespace(firstLine(textAfterCursor));
    const std::string_view shown = trimmedTrailingWhitespace(*followingText);
    return unicode::graphemeCount(rest) > unicode::graphemeCount(shown);
}

std::optional<BackdropPlacement> backdropPlacementForDisplay(const CGRect& fieldFrame, const CGRect& windowFrame,
                                                             CGFloat caretHeight, bool nearEdge, bool isRTL) {
    // The negated comparisons also reject NaN, which a plain check for zero or less would let
    // through.
    if (!isUsableOverlayRect(fieldFrame) || !(fieldFrame.size.width > 0) || !(fieldFrame.size.height > 0))
        return std::nullopt;
    BackdropPlacement placement;
    placement.clearZoneLeadingX = fieldFrame.minX() - windowFrame.minX();
    placement.clearZoneTrailingX = fieldFrame.maxX() - windowFrame.minX();
    // Leading is the side where reading starts, so in right-to-left text it is the right edge.
    if (isRTL) std::swap(placement.clearZoneLeadingX, placement.clearZoneTrailingX);
    // Measured downward from the window's top: a window top of 300 and a field bottom of 250 give
    // 50.
    placement.clearZoneBottomY = windowFrame.maxY() - fieldFrame.minY();
    placement.minimumLineHeight = caretHeight;
    placement.firstLineOnly = nearEdge;
    placement.isRightToLeft = isRTL;
    placement.coversAllLines = false;
    placement.coversFirstLine = false;
    return placement;
}

// Takes the struck text to be the tail of the original word and measures back from the end of the
// typed part. For "teh" with 3 backspaces, "eh" struck and 2 characters visible, 3 typed units
// less 1 unstruck unit gives a back of 2 and a count of 2.
std::optional<StrikeSpan> strikeSpan(const ACS::ACR& correction, const ADI& info) {
    const std::int64_t typedUnits = utf16Units(characterPrefix(correction.originalWord, correction.backspaceCount));
    const std::int64_t unstruckUnits = utf16Units(correction.originalWord) - utf16Units(info.strikethroughText);
    StrikeSpan span;
    span.back = typedUnits - unstruckUnits;
    span.count =
        utf16Units(trimmedTrailingWhitespace(characterPrefix(info.strikethroughText, info.visibleStrikethroughCount)));
    // A negative back means that the strike would start after the typed part; a count of zero
    // means that nothing but whitespace would be struck.
    if (span.back < 0 || span.count < 1) return std::nullopt;
    return span;
}

// A font that can be found by neither its own name nor its family name is replaced by the system
// font of the same size and weight.
NSFont usableFieldFont(const NSFont& font) {
    if (NSFont::fontWithName(font.fontName(), font.pointSize()) ||
        NSFont::fontWithName(font.familyName(), font.pointSize()))
        return font;
    return NSFont::systemFont(font.pointSize(), font.weight());
}

// Only caps the size; a smaller field font is not enlarged.
NSFont listFontFor(const NSFont& fieldFont, CGFloat maximumPointSize) {
    return fieldFont.pointSize() > maximumPointSize ? fieldFont.withSize(maximumPointSize) : fieldFont;
}

bool endsWithWholeNumber(std::string_view text) {
    // A character has the value of its first scalar.
    const std::string_view character = unicode::graphemeSuffix(text, 1);
    const std::optional<unicode::Scalar> first = unicode::firstScalar(character);
    if (!first) return false;
    const double value = u_getNumericValue(static_cast<UChar32>(*first));
    // ICU's marker for no value is itself a whole number, so it has to be excluded explicitly. "5"
    // passes, while "½" has the value 0.5 and does not.
    return value != U_NO_NUMERIC_VALUE && std::floor(value) == value;
}

}  // namespace quillet
