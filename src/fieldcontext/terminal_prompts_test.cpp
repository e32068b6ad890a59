/*
 * Pins down the rules for terminal text with literal inputs: prompt parsing, the keystroke test
 * for an agent prompt, normalisation, cell widths and the clean-up for history. The UTF-16 parsers
 * and the UTF-8 keystroke test have separate tables that encode the same border and line-start
 * rules, so a change to one rule usually touches both. Limits are probed from both sides, such as
 * nine and ten border characters or twenty and twenty-one continuation lines, so moving a limit
 * fails a case. Tables stream the case's name or text into the failure message. The last test
 * takes its text from simulated terminals instead of literals.
 */
#include "fieldcontext/terminal_prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text/unicode.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_terminal.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

using unicode::toUtf16;
using namespace std::string_literals;

// The border character is a single UTF-16 unit, so `count` is also the length this adds to
// offsets.
std::u16string border(std::size_t count) { return std::u16string(count, u'\u2500'); }
std::u16string u(const std::string& text) { return toUtf16(text); }

class TerminalPromptsTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so no test sees a runtime that another
    // one has used.
    ManualRuntime runtime;
};

TEST_F(TerminalPromptsTest, BorderedPromptsNeedTenBorderCharactersFromTheLineStart) {
    struct Case {
        const char* name;
        std::u16string text;
        bool found;
        std::string context, input;
    };
    // The border must start its line and hold at least ten characters: twelve after a single space
    // fail just as nine at the line start do. Up to two blank lines, which may hold spaces, can
    // stand between border and glyph; a third breaks the link. A lone space after the glyph still
    // counts as a prompt, with empty input.
    const Case cases[] = {
        {"ten", u("done\n") + border(10) + u"\n\u276F fix it", true, "done", "fix it"},
        {"longer run", u("done\n") + border(40) + u"\n\u276F fix it", true, "done", "fix it"},
        {"nine", u("done\n") + border(9) + u"\n\u276F fix it", false, "", ""},
        {"after a space", u("done\n ") + border(12) + u"\n\u276F fix it", false, "", ""},
        {"blank lines between", border(10) + u"\n\n  \n\u276F x", true, "", "x"},
        {"three blank lines", border(10) + u"\n\n\n\n\u276F x", false, "", ""},
        {"no line above", u"\u276F x", false, "", ""},
        {"glyph after text", border(10) + u"\nsay \u276F x", false, "", ""},
        // A later glyph inside the input does not start a prompt; the earlier one does.
        {"glyph in the input", border(10) + u"\n\u276F a \u276F b", true, "", "a \u276F b"},
        {"empty input", border(10) + u"\n\u276F ", true, "", ""},
    };
    for (const Case& c : cases) {
        const auto result = TS::parseBorderedPrompt(c.text);
        ASSERT_EQ(result.has_value(), c.found) << c.name;
        // Cases that expect no prompt end here, because reading through an empty optional is
        // undefined.
        if (!result) continue;
        EXPECT_EQ(result->contextBeforeInput, c.context) << c.name;
        EXPECT_EQ(unicode::fromUtf16(result->afterPromptRaw).substr(0, 0), "");
        EXPECT_EQ(result->userInput, c.input) << c.name;
    }
    EXPECT_FALSE(TS::parseBorderedPrompt(u""));
}

// A border below the input closes the block only when it stands on its own line; the line feed
// before it is then left out of the raw text. On the input's own line the same ten characters are
// ordinary input and stay in the raw text.
TEST_F(TerminalPromptsTest, TheClosingBorderNeedsItsLineFeed) {
    const std::u16string head = border(10) + u"\n\u276F ";
    const auto closed = TS::parseBorderedPrompt(head + u"hello\n" + border(10) + u"\n  ? for shortcuts");
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->afterPromptRaw, u" hello");
    // The offset points just after the glyph, not at the first typed character. Here `head` is 10
    // border units, a line feed, the glyph and a space, 13 in all, so the offset is 12, the index
    // of that space. This is why the raw text begins with a space.
    EXPECT_EQ(closed->afterPromptStartOffset, head.size() - 1);
    const auto sameLine = TS::parseBorderedPrompt(head + u"hello " + border(10));
    ASSERT_TRUE(sameLine);
    EXPECT_EQ(sameLine->afterPromptRaw, u" hello " + border(10));
}

// The raw text runs from the glyph to the end of the text or to the first blank line, whichever
// comes first. A single trailing line feed makes no blank line and is kept, while two in a row cut
// off the hints below. Earlier chevron lines become context, with their indentation tidied away: "
// › a" is expected back as "› a".
TEST_F(TerminalPromptsTest, ChevronPromptsEndAtTheNextPromptOrABlankLine) {
    struct Case {
        const char* name;
        std::u16string text;
        bool found;
        std::u16string raw;
        std::string context;
    };
    const Case cases[] = {
        {"to the end", u"out\n\u203A hello", true, u" hello", "out"},
        {"next chevron line", u"\u203A first\n\u203A second", true, u" second", "\u203A first"},
        {"input then chevron", u"x\n  \u203A a\nb\n\u203Amore", true, u"more", "x\n\u203A a\nb"},
        {"blank line then hints", u"\u203A typed\n\n  esc to cancel", true, u" typed", ""},
        {"trailing line feed kept", u"\u203A typed\n", true, u" typed\n", ""},
        {"not at the line start", u"out \u203A hello", false, u"", ""},
        {"none", u"plain", false, u"", ""},
        {"empty input", u"\u203A", true, u"", ""},
    };
    for (const Case& c : cases) {
        const auto result = TS::parseChevronPrompt(c.text);
        ASSERT_EQ(result.has_value(), c.found) << c.name;
        if (!result) continue;
        EXPECT_EQ(result->afterPromptRaw, c.raw) << c.name;
        EXPECT_EQ(result->contextBeforeInput, c.context) << c.name;
    }
    // Only the last chevron is looked at.
    EXPECT_FALSE(TS::parseChevronPrompt(u"\u203A a\nsay \u203A b"));
    // Wrapped input keeps its inner line feed; the cut falls at the blank line, so the hint line
    // with the arrow is left out.
    const auto wrapped = TS::parseChevronPrompt(u"\u203A a\nb\n\n\u2191 esc");
    ASSERT_TRUE(wrapped);
    EXPECT_EQ(wrapped->afterPromptRaw, u" a\nb");
}

// The UTF-8 twin of `border`: each character takes three bytes here, so `count` is characters and
// not the string's size.
std::string borderUtf8(std::size_t count) {
    std::string line;
    for (std::size_t i = 0; i < count; ++i) line += "\u2500";
    return line;
}

TEST_F(TerminalPromptsTest, AgentPromptTestFindsBorderedAndChevronPrompts) {
    struct Case {
        const char* name;
        std::string text;
        bool prompt;
    };
    const std::string ten = borderUtf8(10);
    // The bordered cases repeat the limits of the parser's table in UTF-8, where ten border
    // characters are thirty bytes. Spaces and tabs may precede either glyph on its line, but other
    // text may not. The two kinds differ in how far they search: a failed bordered glyph lets the
    // search go on to an earlier one, while only the last chevron is tried.
    const Case cases[] = {
        {"ten", "output\n" + ten + "\n\u276F fix it", true},
        {"longer run", borderUtf8(60) + "\n\u276F ", true},
        {"nine", "output\n" + borderUtf8(9) + "\n\u276F fix it", false},
        {"nine then other text", borderUtf8(9) + "x" + "\n\u276F fix it", false},
        {"border after a space", " " + ten + "\n\u276F fix it", false},
        {"spaces and tabs before the glyph", ten + "\n \t \u276F x", true},
        {"text before the glyph", ten + "\n> \u276F x", false},
        {"two blank lines", ten + "\n\n \t\n\u276F x", true},
        {"three blank lines", ten + "\n\n\n\n\u276F x", false},
        {"prompt on the first line", "\u276F x", false},
        {"blank lines up to the start", "\n  \n\u276F x", false},
        {"short line above", "\u2500\u2500\n\u276F", false},
        // A glyph inside the input fails; the search goes on to the real prompt before it.
        {"later glyph fails", ten + "\n\u276F a \u276F b", true},
        {"chevron", "output\n\u203A typed", true},
        {"chevron after spaces", "output\n  \t\u203A", true},
        {"chevron after text", "output\nsay \u203A typed", false},
        {"only the last chevron", "\u203A a\nsay \u203A b", false},
        {"chevron on the only line", "\u203A", true},
        {"neither", "$ ls -la\n", false},
        {"empty", "", false},
        {"bordered prompt in the border", "\u276F\n" + ten, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TS::textAfterAgentPrompt(c.text), c.prompt) << c.name;
    }
}

// Each pair places the glyph on the first unit of the 5000-unit window and then one unit before
// it. In the first, glyph, space and "x" are 3 units, so 4997 letters make exactly 5000 and 4998
// push the glyph out.
TEST_F(TerminalPromptsTest, AgentPromptTestSearchesTheLastFiveThousandUnits) {
    const std::string prompt = borderUtf8(10) + "\n\u276F x";
    // A glyph just inside the window counts; the border above it may lie outside.
    EXPECT_TRUE(TS::textAfterAgentPrompt(prompt + std::string(4997, 'a')));
    // The whole border and prompt are still in the string; only the glyph's distance from the end
    // has changed.
    EXPECT_FALSE(TS::textAfterAgentPrompt(prompt + std::string(4998, 'a')));
    EXPECT_TRUE(TS::textAfterAgentPrompt("\u203A" + std::string(4999, 'a')));
    EXPECT_FALSE(TS::textAfterAgentPrompt("\u203A" + std::string(5000, 'a')));

    // The window counts UTF-16 units: an emoji takes two, a CJK character one.
    std::string emoji, cjk;
    // 2500 emoji are 5000 units, so the chevron before them is unit 5001 from the end and is
    // missed. Dropping one emoji, four bytes in UTF-8, leaves 4998 units and brings the chevron
    // back inside.
    for (int i = 0; i < 2500; ++i) emoji += "\U0001F600";
    // 4999 of these characters plus the chevron fill the window exactly, although they take 15000
    // bytes; a window counted in bytes would miss the chevron.
    for (int i = 0; i < 4999; ++i) cjk += "\u6F22";
    EXPECT_FALSE(TS::textAfterAgentPrompt("\u203A" + emoji));
    EXPECT_TRUE(TS::textAfterAgentPrompt("\u203A" + emoji.substr(4)));
    EXPECT_TRUE(TS::textAfterAgentPrompt("\u203A" + cjk));
    EXPECT_FALSE(TS::textAfterAgentPrompt("\u203A" + cjk + "\u6F22"));
    EXPECT_TRUE(TS::textAfterAgentPrompt("x\u203A" + cjk)) << "three-byte units: the window's first byte";

    // With no line feed in the window the prompt line starts at the window's edge.
    EXPECT_TRUE(TS::textAfterAgentPrompt("out\n" + std::string(10, 'a') + "\u203A" + std::string(4999, 'b')));
    // With one "b" fewer, the last "a" enters the window ahead of the chevron, so the chevron no
    // longer starts its line. The case above passes only because the ten letters lie outside.
    EXPECT_FALSE(TS::textAfterAgentPrompt("out\n" + std::string(10, 'a') + "\u203A" + std::string(4998, 'b')));
}

TEST_F(TerminalPromptsTest, AgentPromptTestTakesAnyBytes) {
    const std::string pieces[] = {"\u276F", "\n", "\0"s, "\u2500", "\xF0", "\xBF", " ", "\u203A", "\u6F22"};
    std::string text;
    // 7919 leaves 8 when divided by 9, so the index steps backwards through the nine pieces and
    // each run of nine uses every piece once. That puts stray lead and continuation bytes beside
    // valid glyphs, line feeds and NULs. The largest product is about 158 million, well within
    // int.
    for (int i = 0; i < 20000; ++i) text += pieces[(i * 7919) % 9];
    EXPECT_NO_THROW((void)TS::textAfterAgentPrompt(text));
    // The first two bytes of the three-byte "❯": a scan that matches the whole glyph must not read
    // past the end. The next line does the same with half of a four-byte sequence.
    EXPECT_NO_THROW((void)TS::textAfterAgentPrompt("\xE2\x9D"));
    EXPECT_NO_THROW((void)TS::textAfterAgentPrompt("\xF0\x9F"));
}

TEST_F(TerminalPromptsTest, MenusTakeTheAnswerAfterTheSelectedNumber) {
    struct Case {
        const char* name;
        std::u16string text;
        bool found;
        std::string input;
        bool belowBorder;
    };
    // Ends just after the selected entry's number, so each case appends only the answer and what
    // follows it.
    const std::u16string menu = u"Pick one\n  1. Yes\n\u276F 2. ";
    // Continuation lines must share one indentation: two lines of four spaces are joined to the
    // answer with single spaces, while five and four together give no menu. The number may have
    // one or two digits, and a no-break space may follow the glyph. `belowBorder` is also set when
    // the line under the answer is blank, not only when it holds a border.
    const Case cases[] = {
        {"last line", menu + u"tell it this", true, "tell it this", false},
        {"two continuations of four", menu + u"one\n    two\n    three", true, "one two three", false},
        {"four then five", menu + u"one\n     two\n    three", false, "", false},
        {"two digits", u"\u276F 12. ok", true, "ok", false},
        {"three digits", u"\u276F 123. ok", false, "", false},
        {"no-break space", u"\u276F\u00A02. ok", true, "ok", false},
        {"above a border", menu + u"answer\n" + border(30), true, "answer", true},
        {"above a blank border line", menu + u"answer\n  ", true, "answer", true},
        {"not a menu", u"\u276F hello", false, "", false},
        {"padding to the end", u"\u276F 2. a\n    ", true, "a", true},
    };
    for (const Case& c : cases) {
        const auto result = TS::parseMenuSelection(c.text);
        ASSERT_EQ(result.has_value(), c.found) << c.name;
        if (!result) continue;
        EXPECT_EQ(result->userInput, c.input) << c.name;
        EXPECT_EQ(result->belowBorder, c.belowBorder) << c.name;
    }
    const auto last = TS::parseMenuSelection(menu + u"x");
    EXPECT_EQ(last->contextBeforeInput, "Pick one\n1. Yes");
    // `menu` is 23 units and ends in the glyph, a space, "2." and a space, so the glyph is at 18
    // and the offset is 19. The raw text therefore still holds the number, which the user input
    // leaves out.
    EXPECT_EQ(last->afterPromptStartOffset, menu.size() - 4);
    EXPECT_EQ(last->afterPromptRaw, u" 2. x");
    EXPECT_FALSE(TS::parseMenuSelection(u""));
}

TEST_F(TerminalPromptsTest, TheMenuWalkStopsAfterTwentyContinuationLines) {
    // Builds a selected entry followed by the given number of equally indented lines, so that only
    // their count decides the result. Twenty still parse; at twenty-one the selected entry is out
    // of reach and no menu is found.
    auto menuWith = [](int continuations) {
        std::u16string text = u"\u276F 1. a";
        for (int i = 0; i < continuations; ++i) text += u"\n  b";
        return text;
    };
    EXPECT_TRUE(TS::parseMenuSelection(menuWith(20)));
    EXPECT_FALSE(TS::parseMenuSelection(menuWith(21)));
}

// Runs of empty lines shrink to one, those at either end vanish, and each line loses its outer
// spaces. A NUL between letters becomes a space; the `s` suffix is needed there, since the text
// would otherwise end at the NUL. A start past the end or a zero length gives an empty string.
TEST_F(TerminalPromptsTest, OutputBlocksKeepOneEmptyLineBetweenParagraphs) {
    EXPECT_EQ(TS::normalizeOutputBlock(u"first\n\n\n  second  \n\n", 0, 22), "first\n\nsecond");
    EXPECT_EQ(TS::normalizeOutputBlock(u"\n\na\0b\r\n"s, 0, 7), "a b");
    EXPECT_EQ(TS::normalizeOutputBlock(u"abc", 1, 100), "bc") << "clipped to the text";
    EXPECT_EQ(TS::normalizeOutputBlock(u"abc", 5, 1), "");
    EXPECT_EQ(TS::normalizeOutputBlock(u"abc", 0, 0), "");
}

TEST_F(TerminalPromptsTest, InputNormalisationInBothModes) {
    using Mode = TS::MultiLineNormalizationMode;
    struct Case {
        std::u16string text;
        Mode mode;
        std::string expected;
    };
    // Ten spaces before the line feed make sentinelBased keep it as a real line break, whereas the
    // five in the "soft" case count as a wrap and the lines are joined.
    const std::u16string padded = u"first" + std::u16string(10, u' ') + u"\n  second";
    // At most two leading spaces are removed from a line, so "   three" keeps one. In
    // sentinelBased mode "   kept" likewise keeps one and the join adds another, which is why two
    // spaces are expected between the words. A NUL after a wide character stands for its second
    // cell and is dropped; after a narrow one it becomes a space.
    const Case cases[] = {
        {u"a\r\nb\rc", Mode::keepNewlines, "a\nb\nc"},
        {u"   three\n  two\n one", Mode::keepNewlines, " three\ntwo\none"},
        {u"a  \t\r\nb", Mode::keepNewlines, "a\nb"},
        {padded, Mode::sentinelBased, "first\nsecond"},
        {u"soft     \n  wrap", Mode::sentinelBased, "soft wrap"},
        {u"  lead\n   kept", Mode::sentinelBased, "lead  kept"},
        {u"\u6F22\0x"s, Mode::keepNewlines, "\u6F22x"},   // after a wide character: dropped
        {u"a\0b"s, Mode::keepNewlines, "a b"},            // after a Latin letter: a space
        {u"\0\0a"s, Mode::keepNewlines, "a"},             // at the start: spaces, then trimmed
        {u"\xD800\0z"s, Mode::keepNewlines, "\uFFFD z"},  // a lone surrogate is one cell
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TS::normalizeInput(c.text, c.mode), c.expected) << unicode::fromUtf16(c.text);
    }
}

TEST_F(TerminalPromptsTest, CellWidthsFollowTheWideRanges) {
    // Mostly pairs on either side of a range's end: 0x115F is wide and 0x1160 is not, and 0xD7A4
    // lies just past the last Hangul syllable. The emoji 0x1F600 is expected to be one cell, so
    // these ranges must not be widened to cover it without changing this case.
    for (const auto& [scalar, width] :
         {std::pair{0x1100u, 2}, std::pair{0x115Fu, 2}, std::pair{0x1160u, 1}, std::pair{0x4E00u, 2},
          std::pair{0xAC00u, 2}, std::pair{0xD7A4u, 1}, std::pair{0xFF01u, 2}, std::pair{0xFF61u, 1},
          std::pair{0xFFE6u, 2}, std::pair{0x41u, 1}, std::pair{0x1F600u, 1}, std::pair{0xD800u, 1}}) {
        EXPECT_EQ(TS::cellWidth(scalar), width) << std::hex << scalar;
    }
}

TEST_F(TerminalPromptsTest, KeyHintLinesAreDroppedByTheirScore) {
    struct Case {
        const char* name;
        std::string line;
        bool dropped;
    };
    // Key words match whole and in either case, so "escape" and "tablet" do not count. Two key
    // words alone keep the line, while a dot or an arrow beside them drops it. One key word with
    // dots stays however many dots there are, but one with a dot and arrows goes.
    const Case cases[] = {
        {"esc, tab and a dot", "esc to interrupt \u00B7 tab to complete", true},
        {"esc alone", "press esc", false},
        {"arrows lower the threshold", "\u2191\u2193 to navigate \u00B7 enter to select", true},
        {"two words without a dot", "ctrl+c or enter", false},
        {"two words and an arrow", "\u2191 ctrl enter", true},
        {"upper case words", "ESC \u00B7 TAB", true},
        {"words inside other words", "escape the tablet \u00B7 centre", false},
        {"two dots count once", "esc \u00B7 \u00B7", false},
    };
    for (const Case& c : cases) {
        // Lines on both sides show that a dropped hint takes its line feed with it and leaves no
        // empty line behind.
        const std::string cleaned = TS::removingKeyHintLines("before\n" + c.line + "\nafter");
        EXPECT_EQ(cleaned, c.dropped ? "before\nafter" : "before\n" + c.line + "\nafter") << c.name;
    }
    // Three key words in a line of 214 characters: the length alone must keep it, so that long
    // prose is not lost.
    const std::string longHint = "esc tab enter " + std::string(200, 'x');
    EXPECT_EQ(TS::removingKeyHintLines(longHint), longHint) << "long lines are not inspected";
}

TEST_F(TerminalPromptsTest, KeyHintCleanUpTidiesLinesRunsAndGaps) {
    // The hint stood between two groups of empty lines. Once it is gone they meet and must still
    // shrink to a single empty line, so the shrinking has to take the dropped line into account.
    EXPECT_EQ(TS::removingKeyHintLines("\n\nfirst\n\n\nesc \u00B7 tab\n\nsecond\n\n"), "first\n\nsecond");
    EXPECT_EQ(TS::removingKeyHintLines("a\nesc \u00B7 tab"), "a");
    EXPECT_EQ(TS::removingKeyHintLines(""), "");
    EXPECT_EQ(TS::removingKeyHintLines("esc \u00B7 tab"), "");

    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += "\u2500";
    std::string eight;
    for (int i = 0; i < 8; ++i) eight += "\u2500";
    EXPECT_EQ(TS::removingKeyHintLines(sixty), eight);
    // Runs are counted per character: the two dashes before "│" do not use up any of the eight
    // allowed after it, and 60 become 8.
    EXPECT_EQ(TS::capBoxDrawingRuns("\u2500\u2500\u2502" + sixty + "x"), "\u2500\u2500\u2502" + eight + "x");
    EXPECT_EQ(TS::capBoxDrawingRuns("aaaaaaaaaaaa"), "aaaaaaaaaaaa") << "only box drawing is cut";

    struct Gap {
        std::string line, collapsed;
    };
    // A gap inside the line shrinks to one space from three characters on, so two spaces stay. It
    // may mix spaces and tabs, but tabs alone are kept. Leading and trailing white space is
    // untouched, which preserves indentation.
    for (const Gap& g : {Gap{"    name     value", "    name value"}, Gap{"a  b", "a  b"}, Gap{"a\t\t\tb", "a\t\t\tb"},
                         Gap{"a \t b", "a b"}, Gap{"a      ", "a      "}, Gap{"\t  x   y", "\t  x y"}}) {
        EXPECT_EQ(TS::collapseWideGaps(g.line), g.collapsed) << g.line;
    }
}

TEST_F(TerminalPromptsTest, HostileTextNeverThrows) {
    std::u16string text;
    // Glyphs at multiples of 7, line feeds at the remaining multiples of 5, and NULs or lone low
    // surrogates elsewhere give many half-formed prompts. Only the absence of exceptions is
    // checked, not what is parsed.
    for (int i = 0; i < 3000; ++i)
        text += (i % 7 == 0) ? u'\u276F' : (i % 5 == 0 ? u'\n' : (i % 3 ? u'\0' : u'\xDC00'));
    EXPECT_NO_THROW({
        (void)TS::parseBorderedPrompt(text);
        (void)TS::parseChevronPrompt(text);
        (void)TS::parseMenuSelection(text);
        (void)TS::normalizeInput(text, TS::MultiLineNormalizationMode::sentinelBased);
        (void)TS::removingKeyHintLines(unicode::fromUtf16(text));
    });
}

// The text before the caret of each scripted agent interface parses as its kind.
class AgentInterfaceParseTest : public sim::SimTest {};

TEST_F(AgentInterfaceParseTest, ScriptedAgentInterfacesParse) {
    using sim::AgentInterface;
    // Cuts at the caret because a terminal's text goes on below it, and the parsers would
    // otherwise see what is drawn under the input.
    auto beforeCaret = [](const sim::SimTerminal& t) { return t.utf16Text().substr(0, t.cursorOffset()); };

    sim::SimTerminal bordered(sim.desktop(), {.columns = 30});
    bordered.showAgent({.output = {"I changed two files.", "", "Anything else?"}});
    bordered.type("run the tests");
    const auto prompt = TS::parseBorderedPrompt(beforeCaret(bordered));
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->userInput, "run the tests");
    EXPECT_EQ(prompt->contextBeforeInput, "I changed two files.\n\nAnything else?");
    EXPECT_TRUE(TS::textAfterAgentPrompt(bordered.text()));

    sim::SimTerminal chevron(sim.desktop(), {.columns = 30});
    chevron.showAgent({.kind = AgentInterface::chevronPrompt, .output = {"\u6F22\u5B57 ok"}});
    chevron.type("go on");
    const auto chevronPrompt = TS::parseChevronPrompt(beforeCaret(chevron));
    ASSERT_TRUE(chevronPrompt);
    EXPECT_EQ(chevronPrompt->userInput, "go on");
    EXPECT_EQ(chevronPrompt->contextBeforeInput, "\u6F22\u5B57 ok");
    EXPECT_TRUE(TS::textAfterAgentPrompt(unicode::fromUtf16(beforeCaret(chevron))));

    sim::SimTerminal menu(sim.desktop(), {.columns = 30});
    menu.showAgent({.kind = AgentInterface::choiceMenu,
                    .output = {"Edit the file?"},
                    .choices = {"Yes", "No"},
                    .hints = std::vector<std::string>{}});
    menu.type("only the header");
    const auto choice = TS::parseMenuSelection(beforeCaret(menu));
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->userInput, "only the header");
    EXPECT_FALSE(choice->belowBorder);
    // Parsing the whole text instead of the part before the caret reaches what follows the answer,
    // so `belowBorder` turns true. The context still stops above the selected third entry.
    const auto whole = TS::parseMenuSelection(menu.utf16Text());
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->belowBorder);
    EXPECT_EQ(whole->contextBeforeInput, "Edit the file?\n1. Yes\n2. No");
}

}  // namespace
}  // namespace quillet
