// SimTextLayout: how another application lays a field's text out, in lines, with a box for
// every UTF-16 unit and a caret rectangle, in top-left screen coordinates. Lines wrap at the
// field's width less its insets where the Unicode line-break rules allow (spaces at a line's
// end hang past it; a word longer than the line breaks between grapheme clusters) and end
// after every mandatory break (line feed, carriage return, next line, line and paragraph
// separators). The Grid metric: every grapheme cluster takes one cell 0.6 x font size wide
// (East Asian wide and full-width ones two, zero-width ones none, a tab four); lines are
// 1.25 x font size high, the baseline 0.8 x font size below a line's top. The Font metric
// takes advances, line height and ascent from the text engine in the named font (an unknown
// name gets the system font), as the program's own text is measured.
// A mandatory break ends every line it is in, so each paragraph (the text up to and including
// one) is laid out on its own, its positions counted from its own start. An edit lays out
// again only the paragraphs it touches, as an editor does; the others move as a whole. Laid-out
// paragraphs are shared, so a copy of a layout is cheap.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace quillet::sim {

// A field's font for the Font metric.
struct SimFont {
    std::string name;
    CGFloat size = 13;
};

struct SimTextLayoutSpec {
    CGRect frame{};  // the field, top-left coordinates
    NSEdgeInsets insets{};
    CGFloat fontSize = 13;          // of the Grid metric
    std::optional<SimFont> font{};  // the Font metric instead
    bool singleLine = false;
    std::int64_t firstVisibleLine = 0;  // scrolled by this many lines
    // A terminal's rows: lines end only at hard breaks, and a U+0000 right after a two-cell
    // cluster stands for that cluster's second cell and takes none of its own.
    bool terminalCells = false;
};

class SimTextLayout {
public:
    struct Line {
        std::int64_t start = 0;   // UTF-16 offset
        std::int64_t length = 0;  // units, the line feed that ends it included
        friend bool operator==(const Line&, const Line&) = default;
    };

    SimTextLayout(const std::u16string& text, const SimTextLayoutSpec& shape);

    // `text` is the text after an edit that replaced `removed` units at `location` with
    // `inserted` units: the paragraphs the edit touches are laid out again, the rest keep
    // their layout.
    void edit(const std::u16string& text, std::int64_t location, std::int64_t removed, std::int64_t inserted);

    const std::vector<Line>& lines() const { return lines_; }
    CGFloat lineHeight() const { return lineHeight_; }
    // From a line's top to its baseline.
    CGFloat ascent() const { return ascent_; }
    // The box of the unit at offset (its grapheme cluster's box); a zero rectangle past the end.
    CGRect unitBox(std::int64_t offset) const;
    // The line holding offset; the end of the text is on the last line (after a line feed,
    // on the empty line that follows it).
    std::int64_t lineForIndex(std::int64_t offset) const;
    // A zero-width rectangle, one line high, where the caret stands before offset.
    CGRect caretRect(std::int64_t offset) const;
    // The union of the boxes of the range; an empty range gives the caret rectangle.
    CGRect boundsForRange(std::int64_t location, std::int64_t length) const;
    // The units of the lines inside the field's height.
    CFRange visibleRange() const;
    // The units laid out since the layout was made, its first layout included.
    std::int64_t unitsLaidOut() const { return unitsLaidOut_; }

    struct Paragraph;

private:
    // Lays out every paragraph of the text; false when the Font metric cannot measure one of
    // them (the layout is then made in the Grid).
    bool layOutAll(const std::u16string& text);
    std::shared_ptr<const Paragraph> layOutParagraph(std::u16string_view text);
    // Starts, first lines and the flat line list from the paragraphs.
    void index();
    static void appendLines(const Paragraph& paragraph, std::int64_t start, std::vector<Line>& lines);
    std::size_t paragraphAt(std::int64_t offset) const;
    CGFloat lineTop(std::int64_t line) const;

    SimTextLayoutSpec spec_;
    bool measured_ = false;  // the Font metric, else the Grid
    CGFloat cell_ = 0;       // the Grid's cell width
    CGFloat lineHeight_ = 0;
    CGFloat ascent_ = 0;
    std::int64_t textLength_ = 0;
    std::int64_t unitsLaidOut_ = 0;
    std::vector<std::shared_ptr<const Paragraph>> paragraphs_;
    std::vector<std::int64_t> paragraphStarts_;      // UTF-16 offset of each paragraph
    std::vector<std::int64_t> paragraphFirstLines_;  // the index of each paragraph's first line
    std::vector<Line> lines_;
};

}  // namespace quillet::sim
