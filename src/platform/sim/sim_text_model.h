// SimTextModel: the text of one simulated text element (UTF-16, as the accessibility
// interface counts), its selection, the visible region and its layout (SimTextLayout). It
// computes the element's text attributes, and its edits post "AXValueChanged",
// "AXSelectedTextChanged" and "AXLayoutChanged" after the application's notification delay.
// Secure fields answer no "AXValue".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/accessibility/ax_error.h"
#include "platform/accessibility/cf_type.h"
#include "platform/geometry.h"
#include "platform/sim/sim_text_layout.h"

namespace quillet::sim {

class SimElement;

// How a run of a field's text is styled, as the application reports it in attributed strings:
// each part may be left out (a font attribute without a name, say). Weights are CSS numbers.
struct SimTextStyle {
    std::optional<std::string> fontName{};
    std::optional<std::string> familyName{};
    std::optional<CGFloat> fontSize{};
    int weight = 400;
    std::optional<CGColor> color{};
    std::optional<std::int64_t> listLevel{};
    friend bool operator==(const SimTextStyle&, const SimTextStyle&) = default;
};

// Boxes reported in coordinates of the application's own: x' = x × scaleX + offsetX, likewise
// y (a negative scale turns the axis round); widths and heights scale by the magnitudes.
struct SimReportedCoordinates {
    CGFloat scaleX = 1;
    CGFloat scaleY = 1;
    CGFloat offsetX = 0;
    CGFloat offsetY = 0;
    friend bool operator==(const SimReportedCoordinates&, const SimReportedCoordinates&) = default;
};

// How a field's text answers differ from its text, as some applications' do. Each is off by
// default.
struct SimTextQuirks {
    bool noValue = false;  // no "AXValue": only range queries read the text
    // "AXNumberOfCharacters" counts this many units more than there are, and a range query
    // that reaches past the end answers what there is.
    std::int64_t extraCharactersAtEnd = 0;
    // Answers to range queries that end before the end of the text lack this many units.
    std::int64_t shortenedAnswers = 0;
    std::optional<std::int64_t> reportedCharacterCount{};  // whatever the text holds
    std::optional<AXError> refusedRangeQueries{};          // "AXStringForRange" fails with this error
    bool rangeAnswersNotStrings = false;                   // "AXStringForRange" answers a number
    // No text-marker attributes at all, as native text views have none.
    bool noTextMarkers = false;
    // "AXValue" answers this instead of the text the markers and ranges read.
    std::optional<std::string> reportedValue{};
    // The large-field mode: the field holds a generated text of this many units that is never
    // stored; every read produces just the part it asks for. Edits are not supported.
    std::optional<std::int64_t> generatedLength{};
    // The part of a larger document the element shows ("AXSharedCharacterRange"): the selected
    // range and the box and attributed-string queries count from the document's start, the
    // value and the string queries from the element's.
    std::optional<CFRange> sharedCharacterRange{};
    std::optional<SimReportedCoordinates> reportedCoordinates{};
};

class SimTextModel {
public:
    // Test readers and edits; each takes the desktop's lock for its call.
    std::string text() const;  // UTF-8
    CFRange selection() const;
    CGRect caretRect() const;
    CGRect characterBox(std::int64_t index) const;

    // Programmatic changes, notified as edits are.
    void setText(const std::string& text);
    // Text as another application holds it, lone surrogates and all; the caret at its end
    // unless a selection is given.
    void setUtf16Text(const std::u16string& text, std::optional<CFRange> selection = std::nullopt);
    void select(CFRange range);
    // Replaces the selection, the caret after it.
    void insert(const std::string& text);
    void type(const std::string& text) { insert(text); }
    // One grapheme cluster before the caret (or the selection).
    void deleteBackward();
    void deleteForward();
    // Scrolls so that this line is the first one shown.
    void scrollToLine(std::int64_t line);

    // Quirks of the bounds answers ("AXBoundsForRange" and the text-marker bounds): the box of
    // exactly this range is answered instead of the measured one (a box spanning a wrapped line,
    // a flat or a very wide one), or every box is reported moved by a fixed amount (an
    // application answering in coordinates of its own).
    void replaceBounds(CFRange range, CGRect box);
    void offsetBounds(CGSize offset);
    // Quirks of the value, the character count and the range answers.
    void setQuirks(const SimTextQuirks& quirks);

    // The style of the units of a range (fixed offsets: edits do not move it); a later call
    // wins where ranges overlap. Units without one are "Helvetica" at the field's font size.
    void setStyle(CFRange range, SimTextStyle style);
    // The attributed text of a range, one run per stretch of equal style (under the lock).
    AXAttributedString attributedString(CFRange range) const;
    // "font_weight=NNN" of the range's first unit (under the lock).
    std::string styleDescription(CFRange range) const;

    // The units of the large-field mode's text, [location, location + length), as UTF-8.
    static std::string generatedText(std::int64_t location, std::int64_t length);

    // The grapheme boundary before (or after) a UTF-16 offset; the text's ends when there is none.
    static std::int64_t graphemeBoundary(const std::u16string& text, std::int64_t offset, bool forward);
    // The same in this field's text, without a copy of it.
    std::int64_t graphemeBoundary(std::int64_t offset, bool forward) const;

    // The desktop's readings, under its lock.
    // The caret offset nearest a point (top-left screen coordinates): the line under it, then
    // the grapheme boundary on that line closest to it. The lock is held by the caller.
    std::int64_t offsetNearest(CGPoint point) const;
    bool isSecure() const { return secure_; }
    bool isSingleLine() const { return singleLine_; }
    bool answersTextMarkers() const { return !quirks_.noTextMarkers; }
    const std::u16string& utf16() const { return text_; }
    CFRange currentSelection() const { return selection_; }
    const SimTextLayout& currentLayout() const { return layout(); }
    // The box of a range as the application reports it, quirks included.
    CGRect reportedBounds(CFRange range) const;
    AXError attribute(const std::string& name, CFType& out) const;
    AXError parameterizedAttribute(const std::string& name, const CFType& parameter, CFType& out) const;
    bool hasAttribute(const std::string& name) const;
    // A write of "AXValue", "AXSelectedTextRange" or "AXSelectedText"; false for other names.
    bool write(const std::string& name, const CFType& value, AXError& result);

private:
    friend class SimElement;
    friend class SimWindowServer;
    SimTextModel(SimElement& owner, std::u16string text, std::optional<std::string> placeholder, CGFloat fontSize,
                 NSEdgeInsets insets, bool singleLine, bool secure);
    const SimTextLayout& layout() const;
    // Applies a change under the held lock; returns the notifications it causes.
    std::vector<std::string> replace(CFRange range, const std::u16string& with, CFRange selectionAfter);
    void notify(std::vector<std::string> names);
    // The quirks' part of the answers (sim_text_quirks.cpp): none where they leave an answer be.
    bool quirkHides(const std::string& name) const;
    std::optional<AXError> quirkAttribute(const std::string& name, CFType& out) const;
    std::optional<AXError> quirkParameterizedAttribute(const std::string& name, const CFType& parameter,
                                                       CFType& out) const;
    std::optional<AXError> generatedAttribute(const std::string& name, CFType& out) const;
    std::optional<AXError> generatedParameterizedAttribute(const std::string& name, const CFType& parameter,
                                                           CFType& out) const;
    CGRect generatedBounds(CFRange range) const;
    // The units the text has: the stored text's, or the large-field mode's.
    std::int64_t unitCount() const;

    SimElement& owner_;
    std::u16string text_;
    CFRange selection_{0, 0};
    std::optional<std::string> placeholder_;
    CGFloat fontSize_;
    NSEdgeInsets insets_;
    bool singleLine_;
    bool secure_;
    std::int64_t firstVisibleLine_ = 0;
    std::vector<std::pair<CFRange, CGRect>> replacedBounds_;
    std::vector<std::pair<CFRange, SimTextStyle>> styles_;
    SimTextStyle styleAt(std::int64_t offset) const;
    CGSize boundsOffset_{};
    std::optional<SimFont> font_;  // the Font metric, else the Grid
    bool terminalCells_ = false;
    SimTextQuirks quirks_;
    // The last layout and what it was made from (the desktop's lock guards it).
    struct LayoutCache {
        std::uint64_t generation = 0;
        CGRect frame;
        std::int64_t firstVisibleLine = 0;
        std::optional<std::string> fontName;
        CGFloat fontSize = 0;
        bool terminalCells = false;
        SimTextLayout layout;
    };
    std::uint64_t textGeneration_ = 0;
    mutable std::optional<LayoutCache> layoutCache_;
};

}  // namespace quillet::sim
