// The quirks of simulated fields' text answers: applications that expose no value, count more
// characters than they give, answer range queries short, refuse them, or answer them with
// something that is no string; fields without text markers, whose value differs from what the
// markers read, that show part of a larger document, report boxes in coordinates of their own,
// or hold a text too large to store.
#include <algorithm>

#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_desktop.h"

namespace quillet::sim {

// Replaces the whole set, so a quirk the caller leaves out goes back to its default. The text, the
// selection and the styles stay as they are, and nothing is notified.
void SimTextModel::setQuirks(const SimTextQuirks& quirks) {
    std::lock_guard lock(owner_.desktop_.mutex_);
    quirks_ = quirks;
}

namespace {

// The large-field mode's text: a sentence repeated, a line feed ending every line of 100 units.
constexpr std::string_view kGeneratedPattern = "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
// Shared by the text and its boxes: the line feed is the hundredth unit of a line, so a unit's
// line is i / 100 and its column i % 100.
constexpr std::int64_t kGeneratedLineLength = 100;
constexpr CGFloat kGridAdvance = 0.6;
constexpr CGFloat kGridLineHeight = 1.25;

// Computes a unit from its offset alone, so a piece read anywhere agrees with the whole text. The
// sentence has 57 units and runs on across lines; the line feed takes the place of a unit rather
// than pushing the rest along. Unit 99 is the line feed, and unit 100 continues the sentence at
// index 43, the "p" of "adipiscing". The offset must not be negative.
char generatedUnit(std::int64_t i) {
    if (i % kGeneratedLineLength == kGeneratedLineLength - 1) return '\n';
    return kGeneratedPattern[static_cast<std::size_t>(i % static_cast<std::int64_t>(kGeneratedPattern.size()))];
}

// None when the parameter is no AXValue or holds something other than a range; callers turn that
// into an illegal-argument error.
std::optional<CFRange> rangeOf(const CFType& parameter) {
    const auto value = parameter.axValue();
    return value ? AXValueGetValue<CFRange>(*value) : std::nullopt;
}

// The length is compared with what is left after the location, as adding the two could overflow.
// An empty range at the very end fits; for 10 units, {8, 4} does not, since 4 > 2.
bool fits(const CFRange& r, std::int64_t length) {
    return r.location >= 0 && r.length >= 0 && r.location <= length && r.length <= length - r.location;
}

}  // namespace

// The pattern is ASCII, so one byte is one UTF-16 unit and the string can be sized by the length.
// A negative length gives an empty string. The location is not checked against the mode's length
// here.
std::string SimTextModel::generatedText(std::int64_t location, std::int64_t length) {
    std::string out(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)), ' ');
    for (std::int64_t i = 0; i < length; ++i) out[static_cast<std::size_t>(i)] = generatedUnit(location + i);
    return out;
}

std::int64_t SimTextModel::unitCount() const {
    return quirks_.generatedLength.value_or(static_cast<std::int64_t>(text_.size()));
}

CGRect SimTextModel::generatedBounds(CFRange range) const {
    const CGRect frame = owner_.frame_.value_or(CGRect());
    const CGFloat advance = kGridAdvance * fontSize_;
    const CGFloat lineHeight = kGridLineHeight * fontSize_;
    const auto cell = [&](std::int64_t i) {
        return CGRect(frame.minX() + insets_.left + static_cast<CGFloat>(i % kGeneratedLineLength) * advance,
                      frame.minY() + insets_.top + static_cast<CGFloat>(i / kGeneratedLineLength) * lineHeight, advance,
                      lineHeight);
    };
    // An empty range answers a caret: no width, at the left edge of the cell its offset would
    // fill.
    if (range.length <= 0) {
        const CGRect at = cell(range.location);
        return CGRect(at.minX(), at.minY(), 0, lineHeight);
    }
    // The last unit is location + length - 1, so a range ending in a line feed does not reach into
    // the next line.
    return cell(range.location).unionWith(cell(range.location + range.length - 1));
}

// Requires generatedLength to be set, as it is dereferenced unchecked. None for other names lets
// quirkAttribute go on to the remaining quirks.
std::optional<AXError> SimTextModel::generatedAttribute(const std::string& name, CFType& out) const {
    const std::int64_t length = *quirks_.generatedLength;
    if (name == NSAccessibilityValueAttribute) {
        out = generatedText(0, length);
    } else if (name == NSAccessibilityNumberOfCharactersAttribute) {
        out = quirks_.reportedCharacterCount.value_or(length);
    } else if (name == NSAccessibilitySelectedTextAttribute) {
        out = generatedText(selection_.location, selection_.length);
    } else if (name == NSAccessibilityInsertionPointLineNumberAttribute) {
        out = (selection_.location + selection_.length) / kGeneratedLineLength;
    } else {
        return std::nullopt;
    }
    return kAXErrorSuccess;
}

std::optional<AXError> SimTextModel::generatedParameterizedAttribute(const std::string& name, const CFType& parameter,
                                                                     CFType& out) const {
    const std::int64_t length = *quirks_.generatedLength;
    const bool string = name == NSAccessibilityStringForRangeParameterizedAttribute;
    const bool attributed = name == NSAccessibilityAttributedStringForRangeParameterizedAttribute;
    const bool bounds = name == NSAccessibilityBoundsForRangeParameterizedAttribute;
    if (!string && !attributed && !bounds) return std::nullopt;
    const auto r = rangeOf(parameter);
    // Checked against the generated length, not the stored text, which may be far shorter.
    if (!r || !fits(*r, length)) return kAXErrorIllegalArgument;
    if (bounds) {
        out = AXValue(reportedBounds(*r));
    } else if (string) {
        out = generatedText(r->location, r->length);
    } else {
        AXAttributedString text;
        text.text = unicode::toUtf16(generatedText(r->location, r->length));
        out = std::move(text);
    }
    return kAXErrorSuccess;
}

bool SimTextModel::quirkHides(const std::string& name) const {
    if (quirks_.noTextMarkers && name == kAXSelectedTextMarkerRangeAttribute) return true;
    return quirks_.noValue && name == NSAccessibilityValueAttribute;
}

// None means no quirk applies to this attribute. The order decides when several are set: the
// large-field mode comes first, so its value wins over reportedValue and its count over
// extraCharactersAtEnd.
std::optional<AXError> SimTextModel::quirkAttribute(const std::string& name, CFType& out) const {
    if (quirks_.generatedLength) {
        if (auto answered = generatedAttribute(name, out)) return answered;
    }
    if (const auto& shared = quirks_.sharedCharacterRange) {
        if (name == NSAccessibilitySharedCharacterRangeAttribute) {
            out = AXValue(*shared);
            return kAXErrorSuccess;
        }
        if (name == NSAccessibilitySelectedTextRangeAttribute) {
            // Only the answer moves; selection_ keeps counting from the element's start. With the
            // part starting at unit 10, a selection at 3 reads as 13.
            out = AXValue(CFRange{selection_.location + shared->location, selection_.length});
            return kAXErrorSuccess;
        }
    }
    if (quirks_.reportedValue && name == NSAccessibilityValueAttribute) {
        out = *quirks_.reportedValue;
        return kAXErrorSuccess;
    }
    if (name != NSAccessibilityNumberOfCharactersAttribute) return std::nullopt;
    // A fixed count wins over the extra units, which are not added to it.
    if (quirks_.reportedCharacterCount) {
        out = *quirks_.reportedCharacterCount;
        return kAXErrorSuccess;
    }
    if (quirks_.extraCharactersAtEnd != 0) {
        out = static_cast<std::int64_t>(text_.size()) + quirks_.extraCharactersAtEnd;
        return kAXErrorSuccess;
    }
    return std::nullopt;
}

std::optional<AXError> SimTextModel::quirkParameterizedAttribute(const std::string& name, const CFType& parameter,
                                                                 CFType& out) const {
    if (quirks_.generatedLength) {
        if (auto answered = generatedParameterizedAttribute(name, parameter, out)) return answered;
    }
    if (const auto& shared = quirks_.sharedCharacterRange;
        shared && (name == NSAccessibilityBoundsForRangeParameterizedAttribute ||
                   name == NSAccessibilityAttributedStringForRangeParameterizedAttribute)) {
        // Counted from the document's start; a range before the element's part starts at it.
        const auto r = rangeOf(parameter);
        if (!r) return kAXErrorIllegalArgument;
        // Only the location is converted, the length passing through as given: with the part
        // starting at 10, {12, 1} becomes {2, 1}.
        const CFRange local{std::max<std::int64_t>(r->location - shared->location, 0), r->length};
        if (!fits(local, static_cast<std::int64_t>(text_.size()))) return kAXErrorIllegalArgument;
        if (name == NSAccessibilityBoundsForRangeParameterizedAttribute) {
            out = AXValue(reportedBounds(local));
        } else {
            out = attributedString(local);
        }
        return kAXErrorSuccess;
    }
    // From here on only string queries are changed, and those of a secure field are left to the
    // ordinary answer.
    if (name != NSAccessibilityStringForRangeParameterizedAttribute || secure_) return std::nullopt;
    if (quirks_.refusedRangeQueries) return *quirks_.refusedRangeQueries;
    if (quirks_.rangeAnswersNotStrings) {
        // The call succeeds with a value of the wrong type, so a client has to check the type as
        // well as the error.
        out = std::int64_t{0};
        return kAXErrorSuccess;
    }
    if (quirks_.extraCharactersAtEnd == 0 && quirks_.shortenedAnswers == 0) return std::nullopt;
    const auto value = parameter.axValue();
    const auto range = value ? AXValueGetValue<CFRange>(*value) : std::nullopt;
    const auto length = static_cast<std::int64_t>(text_.size());
    // Ranges are accepted up to the reported end, not the real one; a negative extra does not
    // lower this below the stored length.
    const std::int64_t counted = length + std::max<std::int64_t>(quirks_.extraCharactersAtEnd, 0);
    if (!range || range->location < 0 || range->length < 0 || range->location > counted ||
        range->length > counted - range->location) {
        return kAXErrorIllegalArgument;
    }
    // Both ends are clamped to the real text. With 10 units and 5 extra, {8, 7} gives units 8 to
    // 10 and {12, 3} an empty string.
    const std::int64_t from = std::min(range->location, length);
    std::int64_t to = std::min(range->location + range->length, length);
    // The requested end decides, so an answer reaching the text's end stays whole. Clamping to the
    // start keeps the substring's length from going negative: {1, 1} shortened by 2 is empty.
    if (range->location + range->length < length) to = std::max(from, to - quirks_.shortenedAnswers);
    out = unicode::fromUtf16(
        std::u16string_view(text_).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
    return kAXErrorSuccess;
}

}  // namespace quillet::sim
