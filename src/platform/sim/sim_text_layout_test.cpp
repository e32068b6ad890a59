/*
 * Checks text layouts in two ways: against literal lines and rectangles, and against a second
 * layout built from scratch. gridOf() and fontOf() make the two main kinds of spec, fixed cells
 * and the advances of a font, and both put the frame's corner at (100, 200), so expected
 * coordinates are that corner plus advances and line heights. The edit tests change one layout
 * with edit(), build another from the edited text and compare them through expectSameLayout().
 * Cost is measured as the growth of unitsLaidOut() around an edit. The two fixture tests at the
 * end reach the layout through a simulated application's text field.
 */
#include "platform/sim/sim_text_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_test.h"

namespace quillet::sim {
namespace {

// The lines' texts, as the layout cuts them.
std::vector<std::u16string> lineTexts(const std::u16string& text, const SimTextLayout& layout) {
    std::vector<std::u16string> out;
    for (const auto& line : layout.lines()) {
        // Start and length count UTF-16 units of the string the layout was built from, so the same
        // string has to be passed here. An empty last line starts at text.size(), which substr
        // accepts and answers with an empty string; a start beyond that would throw.
        out.push_back(text.substr(static_cast<std::size_t>(line.start), static_cast<std::size_t>(line.length)));
    }
    return out;
}

// Font size 10: a cell is 6 points wide, a line 12.5 high.
SimTextLayoutSpec gridOf(int cells, bool singleLine = false) {
    // The width is an exact multiple of the cell, so a line of as many narrow characters as there
    // are cells just fits; the height of 500 has room for 40 lines.
    return SimTextLayoutSpec{.frame = CGRect(100, 200, 6.0 * cells, 500), .fontSize = 10, .singleLine = singleLine};
}

TEST(SimTextLayoutTest, LinesBreakWhereTheLineBreakRulesAllow) {
    struct Case {
        const char* name;
        std::u16string text;
        int cells;
        std::vector<std::u16string> lines;
    };
    // An ideograph fills two cells: at 5 cells two of them take 4 and a third would need 6. At 4
    // cells the first two would fit, but the full stop after them may not start a line, so the
    // second ideograph goes down with it. A letter and its combining accent share one cell, and a
    // line break character takes none, which is why "abcd" and its line feed stay on one line of 4
    // cells.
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
        // The expected lines keep their trailing spaces and break characters, so joined together
        // they give the whole text again; a unit dropped or repeated at a break fails here.
        EXPECT_EQ(lineTexts(c.text, SimTextLayout(c.text, gridOf(c.cells))), c.lines);
    }
}

TEST(SimTextLayoutTest, WrappedLinesStartAtTheLeftEdgeOneLineLower) {
    const std::u16string text = u"well-known";
    const SimTextLayout layout(text, gridOf(7));
    // "well-" is the first line, so its hyphen, unit 4, sits at 100 + 4 * 6 = 124.
    EXPECT_EQ(layout.unitBox(4), CGRect(124, 200, 6, 12.5));  // the hyphen, last on the first line
    EXPECT_EQ(layout.unitBox(5), CGRect(100, 212.5, 6, 12.5));
    EXPECT_EQ(layout.lineForIndex(5), 1);
    // The caret after the hyphen stands at the start of the next line, where typing goes.
    EXPECT_EQ(layout.caretRect(5), CGRect(100, 212.5, 0, 12.5));
    // Index 10 is the text's length, one past the last unit: the caret stands after the five
    // letters of "known", at 100 + 5 * 6 = 130.
    EXPECT_EQ(layout.caretRect(10), CGRect(130, 212.5, 0, 12.5));
}

TEST(SimTextLayoutTest, ASingleLineFieldNeverBreaks) {
    const std::u16string text = u"aaaa bbbb\ncc";
    const SimTextLayout layout(text, gridOf(4, true));
    EXPECT_EQ(lineTexts(text, layout), std::vector<std::u16string>{text});
    // Unit 11 is the second "c". Nine cells of "aaaa bbbb" and one for the first "c" come before
    // it, so it starts at 100 + 10 * 6 = 160; a cell for the line feed would have put it at 166.
    EXPECT_EQ(layout.unitBox(11), CGRect(160, 200, 6, 12.5));  // the line feed takes no cell
}

// Measured advances are sums of scaled fractions and seldom come out as the exact double of the
// decimal written in a test, hence a tolerance here, where the grid tests can compare with
// EXPECT_EQ.
void expectRect(const CGRect& actual, const CGRect& expected) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-6);
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-6);
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-6);
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-6);
}

// At 20.48 points a unit of the DejaVu fonts' 2048 is a hundredth of a point: Menlo (DejaVu
// Sans Mono) advances 12.33, Helvetica (DejaVu Sans) "a" 12.55, "i" 5.69, "W" 20.25; lines
// are 23.84 high with the baseline 19.01 below their top.
SimTextLayoutSpec fontOf(const std::string& name, CGFloat width = 500) {
    return SimTextLayoutSpec{.frame = CGRect(100, 200, width, 500), .font = SimFont{name, 20.48}};
}

TEST(SimTextLayoutTest, TheFontMetricMeasuresInTheFieldsFont) {
    // "aaaa " takes 5 * 12.33 = 61.65 of the 70 points and all nine characters would take 110.97,
    // so the second word wraps and unit 5 opens the second line at 200 + 23.84.
    const SimTextLayout mono(u"aaaa bbbb", fontOf("Menlo", 70));
    EXPECT_NEAR(mono.lineHeight(), 23.84, 1e-6);
    EXPECT_NEAR(mono.ascent(), 19.01, 1e-6);
    EXPECT_EQ(lineTexts(u"aaaa bbbb", mono), (std::vector<std::u16string>{u"aaaa ", u"bbbb"}));
    expectRect(mono.unitBox(5), CGRect(100, 223.84, 12.33, 23.84));
    expectRect(mono.caretRect(2), CGRect(124.66, 200, 0, 23.84));

    struct Case {
        const char* name;
        std::u16string text;
        std::string font;
        std::int64_t index;
        CGRect box;
    };
    // The x of a box is 100 plus what stands before it on its line: two "i" of 5.69 put the "W" at
    // 111.38. In "AV" the V starts 12.70 in but keeps its own width of 14.01, since kerning moves
    // it without narrowing it. The tab ends at a stop 28 points in, not a fixed distance after the
    // "a". After two line feeds the text is on the third line, at 200 + 2 * 23.84 = 247.68.
    const std::vector<Case> cases{
        {"proportional", u"iiW", "Helvetica", 2, CGRect(111.38, 200, 20.25, 23.84)},
        {"an unknown name gets the system font", u"iiW", "NoSuchFont", 2, CGRect(111.38, 200, 20.25, 23.84)},
        {"kerning within the line", u"AV", "Helvetica", 1, CGRect(112.70, 200, 14.01, 23.84)},
        {"a tab to its stop", u"a\ta", "Helvetica", 2, CGRect(128, 200, 12.55, 23.84)},
        {"a line feed takes no room", u"aa\naa", "Helvetica", 2, CGRect(125.10, 200, 0, 23.84)},
        {"the next line starts at the left", u"aa\naa", "Helvetica", 4, CGRect(112.55, 223.84, 12.55, 23.84)},
        {"two line feeds", u"a\n\na", "Helvetica", 3, CGRect(100, 247.68, 12.55, 23.84)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRect(SimTextLayout(c.text, fontOf(c.font)).unitBox(c.index), c.box);
    }
}

TEST(SimTextLayoutTest, FontLinesWrapWhereTheirMeasuredWidthEnds) {
    // "iiii " is 28.45 wide, "WW" 40.5: at 60 points the Ws go to the next line.
    const std::u16string text = u"iiii WW";
    EXPECT_EQ(lineTexts(text, SimTextLayout(text, fontOf("Helvetica", 60))),
              (std::vector<std::u16string>{u"iiii ", u"WW"}));
    // The whole text measures 28.45 + 40.5 = 68.95, so 70 points hold it on one line.
    EXPECT_EQ(lineTexts(text, SimTextLayout(text, fontOf("Helvetica", 70))), std::vector<std::u16string>{text});
}

TEST(SimTextLayoutTest, ASizeOfNothingLaysOutAtTheDefaultSize) {
    // NaN compares false with everything, so a check for sizes at or below zero would not catch
    // it; it needs its own case beside zero and a negative size.
    for (const CGFloat size : {0.0, -4.0, std::nan("")}) {
        SCOPED_TRACE(size);
        const SimTextLayout layout(u"ab", SimTextLayoutSpec{.frame = CGRect(0, 0, 100, 100), .fontSize = size});
        EXPECT_EQ(layout.lineHeight(), 16.25);
        EXPECT_EQ(layout.visibleRange(), (CFRange{0, 2}));
    }
}

// Everything a layout answers, unit by unit, so that two layouts can be compared whole.
void expectSameLayout(const SimTextLayout& actual, const SimTextLayout& expected, std::int64_t length) {
    // Lines and visible range come first, as a difference there explains the differences in the
    // boxes below.
    EXPECT_EQ(actual.lines(), expected.lines());
    EXPECT_EQ(actual.visibleRange(), expected.visibleRange());
    // The loop includes the index equal to the length: the caret can stand there, and an empty
    // last line is reached by no other index. The ASSERTs leave this helper at the first unit that
    // differs, so one early shift does not report the whole rest of the text.
    for (std::int64_t i = 0; i <= length; ++i) {
        ASSERT_EQ(actual.unitBox(i), expected.unitBox(i)) << "unit " << i;
        ASSERT_EQ(actual.caretRect(i), expected.caretRect(i)) << "caret " << i;
        ASSERT_EQ(actual.lineForIndex(i), expected.lineForIndex(i)) << "line of " << i;
    }
}

TEST(SimTextLayoutTest, AnEditedLayoutIsTheLayoutOfTheEditedText) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::u16string text;
        std::int64_t location;
        std::int64_t removed;
        std::u16string inserted;
        SimTextLayoutSpec shape = gridOf(8);
    };
    // Offsets used by the cases: the second paragraph starts at 14 and its line feed is 33, the
    // line feed at 34 is the whole empty paragraph, "eight" starts at 35, and the text is 49 units
    // long.
    const std::u16string prose = u"one two three\nfour five six seven\n\neight nine\nten";
    // The carriage return cases change a break outside the edited range: a line feed put after a
    // lone carriage return makes the two one break, and a letter put between them makes two breaks
    // of one. An edit that looked just at its own units would keep the old paragraph there. The
    // font case parts the kerned "AV". The terminal case needs the s suffix, as a plain literal
    // would end at its embedded null character.
    const std::vector<Case> cases{
        {"a letter inside a paragraph", prose, 16, 0, u"x"},
        {"a letter that rewraps the rest of its paragraph", prose, 14, 0, u"fourfour "},
        {"a letter in the first paragraph", prose, 0, 0, u"x"},
        {"a letter at the end", prose, static_cast<std::int64_t>(prose.size()), 0, u"x"},
        {"a line feed splits a paragraph", prose, 18, 0, u"\n"},
        {"a deleted line feed joins two", prose, 13, 1, u""},
        {"an empty paragraph removed", prose, 34, 1, u""},
        {"across paragraphs", prose, 5, 30, u"and\nso\non"},
        {"everything removed", prose, 0, static_cast<std::int64_t>(prose.size()), u""},
        {"into an empty text", u"", 0, 0, u"ab\ncd"},
        {"a line feed at the end", prose, static_cast<std::int64_t>(prose.size()), 0, u"\n"},
        {"the last line feed removed", u"ab\n", 2, 1, u""},
        {"a line feed after a lone carriage return", u"ab\rcd\nef", 3, 0, u"\n"},
        {"a carriage return before a line feed", u"ab\ncd", 2, 0, u"\r"},
        {"a letter between a carriage return and its line feed", u"ab\r\ncd", 3, 0, u"x"},
        {"what stood between a carriage return and a line feed", u"a\rx\nb", 2, 1, u""},
        {"a carriage return at the end of an edit", u"ab\n\ncd", 3, 0, u"x\r"},
        {"a combining mark after a letter", u"ab\ncd", 1, 0, u"\u0301"},
        {"a single-line field", u"aaaa bbbb\ncc dd", 11, 0, u"xx\n", gridOf(4, true)},
        {"the font metric", u"iiii WW\nAV aa", 9, 0, u"WW ", fontOf("Helvetica", 60)},
        {"a terminal's rows",
         u"\u4E2D\0ab\ncd"s,
         4,
         0,
         u"\u4E2D\0"s,
         {.frame = CGRect(0, 0, 30, 100), .fontSize = 10, .terminalCells = true}},
        {"scrolled", prose, 16, 0, u"x", {.frame = CGRect(100, 200, 48, 25), .fontSize = 10, .firstVisibleLine = 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimTextLayout layout(c.text, c.shape);
        std::u16string edited = c.text;
        edited.replace(static_cast<std::size_t>(c.location), static_cast<std::size_t>(c.removed), c.inserted);
        // edit() gets the whole text as it is after the change, with the place, the units removed
        // and the units inserted; the counts must agree with the replace above.
        layout.edit(edited, c.location, c.removed, static_cast<std::int64_t>(c.inserted.size()));
        expectSameLayout(layout, SimTextLayout(edited, c.shape), static_cast<std::int64_t>(edited.size()));
    }
}

TEST(SimTextLayoutTest, AnEditLaysOutOnlyTheParagraphsItTouches) {
    std::u16string text;
    for (int i = 0; i < 2000; ++i) text += u"a paragraph of a few words that wraps\n";
    SimTextLayout layout(text, gridOf(20));
    // Building lays out each unit once: 2000 paragraphs of 38 units give 76,000.
    EXPECT_EQ(layout.unitsLaidOut(), static_cast<std::int64_t>(text.size()));
    const std::int64_t before = layout.unitsLaidOut();
    // Half the text is 38,000 units, exactly 1000 paragraphs, so the extra 5 puts the letter
    // inside a paragraph and not on the border of two.
    const std::int64_t middle = static_cast<std::int64_t>(text.size() / 2) + 5;
    text.insert(static_cast<std::size_t>(middle), u"x");
    layout.edit(text, middle, 0, 1);
    // A paragraph is 38 units with its line feed and 39 with the letter added, so three of them
    // come to 117 at most, against 76,001 for laying out everything again.
    EXPECT_LE(layout.unitsLaidOut() - before, 3 * 39) << "the paragraph and its neighbours at most";
    expectSameLayout(layout, SimTextLayout(text, gridOf(20)), static_cast<std::int64_t>(text.size()));
}

class SimTextFieldFontTest : public SimTest {};

TEST_F(SimTextFieldFontTest, AFieldWithAFontAnswersInIt) {
    SimApp& editor = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    SimElement& field =
        editor.addWindow({.title = "Untitled", .frame = {100, 100, 600, 400}})
            .addTextArea({.frame = CGRect(120, 150, 560, 300), .text = "aaa", .font = SimFont{"Menlo", 20.48}});
    // Nothing has set a selection, and the caret is at the end of "aaa": 120 + 3 * 12.33 = 156.99.
    expectRect(field.text()->caretRect(), CGRect(156.99, 150, 0, 23.84));
    CFType value;
    // The same font has to show through the accessibility call: the second "a" starts at 120 +
    // 12.33. The check is an ASSERT because the value is dereferenced right after it.
    ASSERT_EQ(AXUIElementCopyParameterizedAttributeValue(
                  field.element(), NSAccessibilityBoundsForRangeParameterizedAttribute, AXValue(CFRange{1, 1}), value),
              kAXErrorSuccess);
    expectRect(*AXValueGetValue<CGRect>(*value.axValue()), CGRect(132.33, 150, 12.33, 23.84));
}

TEST_F(SimTextFieldFontTest, TypingIntoALongTextLaysOutOnlyTheParagraphTyped) {
    SimApp& editor = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "a paragraph of a few words that wraps\n";
    SimElement& field = editor.addWindow({.title = "Untitled", .frame = {100, 100, 600, 400}})
                            .addTextArea({.frame = CGRect(120, 150, 200, 300), .text = text});
    field.text()->select(CFRange{1000, 0});
    // Unit 70,000 lies far below the edits. Its box must come out the same at the end, since the
    // typed letter is deleted again; a layout that failed to move later paragraphs back would show
    // here.
    const CGRect before = field.text()->characterBox(70'000);
    // Read once the field has its layout, so the cost of building it is not counted against the
    // edits.
    const std::int64_t laidOut = field.text()->currentLayout().unitsLaidOut();
    field.text()->type("x");
    field.text()->deleteBackward();
    field.text()->select(CFRange{20, 0});
    // Two edits of at most three paragraphs each; moving the selection gets no allowance of its
    // own.
    EXPECT_LE(field.text()->currentLayout().unitsLaidOut() - laidOut, 6 * 39);
    EXPECT_EQ(field.text()->characterBox(70'000), before);
}

}  // namespace
}  // namespace quillet::sim
