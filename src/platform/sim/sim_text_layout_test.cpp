#include "platform/sim/sim_text_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::sim {
namespace {

// The lines' texts, as the layout cuts them.
std::vector<std::u16string> lineTexts(const std::u16string& text, const SimTextLayout& layout) {
    std::vector<std::u16string> out;
    for (const auto& line : layout.lines()) {
        out.push_back(text.substr(static_cast<std::size_t>(line.start), static_cast<std::size_t>(line.length)));
    }
    return out;
}

// Font size 10: a cell is 6 points wide, a line 12.5 high.
SimTextLayoutSpec gridOf(int cells, bool singleLine = false) {
    return SimTextLayoutSpec{.frame = CGRect(100, 200, 6.0 * cells, 500), .fontSize = 10, .singleLine = singleLine};
}

TEST(SimTextLayoutTest, LinesBreakWhereTheLineBreakRulesAllow) {
    struct Case {
        const char* name;
        std::u16string text;
        int cells;
        std::vector<std::u16string> lines;
    };
    const std::vector<Case> cases{
        {"after a space", u"aaaa bbbb", 6, {u"aaaa ", u"bbbb"}},
        {"spaces at the end hang", u"aaaa      bbbb", 6, {u"aaaa      ", u"bbbb"}},
        {"a line exactly full", u"aaaaaa bb", 6, {u"aaaaaa ", u"bb"}},
        {"after a hyphen", u"well-known", 7, {u"well-", u"known"}},
        {"a tab allows a break after it", u"a\tb", 5, {u"a\t", u"b"}},
        {"between ideographs", u"中文中文中文", 5, {u"中文", u"中文", u"中文"}},
        {"never before closing punctuation", u"中文。中文", 4, {u"中", u"文。", u"中文"}},
        {"never before an exclamation mark", u"aaa bbb!", 7, {u"aaa ", u"bbb!"}},
        {"a no-break space holds", u"aa bb\u00A0cc", 7, {u"aa ", u"bb\u00A0cc"}},
        {"a word longer than the line breaks between clusters", u"aaaaaaaaaa", 4, {u"aaaa", u"aaaa", u"aa"}},
        {"and after a space as well", u"a bbbbbbbb", 4, {u"a ", u"bbbb", u"bbbb"}},
        {"a cluster is never split", u"e\u0301e\u0301e\u0301", 2, {u"e\u0301e\u0301", u"e\u0301"}},
        {"a line feed", u"ab\ncd", 10, {u"ab\n", u"cd"}},
        {"a line feed at the end leaves an empty last line", u"ab\n", 10, {u"ab\n", u""}},
        {"CR LF is one break", u"ab\r\ncd", 10, {u"ab\r\n", u"cd"}},
        {"a lone carriage return", u"ab\rcd", 10, {u"ab\r", u"cd"}},
        {"a line separator", u"ab\u2028cd", 10, {u"ab\u2028", u"cd"}},
        {"a paragraph separator", u"ab\u2029cd", 10, {u"ab\u2029", u"cd"}},
        {"a line feed right at the edge", u"abcd\nef", 4, {u"abcd\n", u"ef"}},
        {"a lone surrogate counts one unit", u"a\xD800 bb", 3, {u"a\xD800 ", u"bb"}},
        {"empty", u"", 4, {u""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lineTexts(c.text, SimTextLayout(c.text, gridOf(c.cells))), c.lines);
    }
}

TEST(SimTextLayoutTest, WrappedLinesStartAtTheLeftEdgeOneLineLower) {
    const std::u16string text = u"well-known";
    const SimTextLayout layout(text, gridOf(7));
    EXPECT_EQ(layout.unitBox(4), CGRect(124, 200, 6, 12.5));  // the hyphen, last on the first line
    EXPECT_EQ(layout.unitBox(5), CGRect(100, 212.5, 6, 12.5));
    EXPECT_EQ(layout.lineForIndex(5), 1);
    // The caret after the hyphen stands at the start of the next line, where typing goes.
    EXPECT_EQ(layout.caretRect(5), CGRect(100, 212.5, 0, 12.5));
    EXPECT_EQ(layout.caretRect(10), CGRect(130, 212.5, 0, 12.5));
}

TEST(SimTextLayoutTest, ASingleLineFieldNeverBreaks) {
    const std::u16string text = u"aaaa bbbb\ncc";
    const SimTextLayout layout(text, gridOf(4, true));
    EXPECT_EQ(lineTexts(text, layout), std::vector<std::u16string>{text});
    EXPECT_EQ(layout.unitBox(11), CGRect(160, 200, 6, 12.5));  // the line feed takes no cell
}

}  // namespace
}  // namespace quillet::sim
