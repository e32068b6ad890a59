#include <gtest/gtest.h>

#include "fieldcontext/cursor_attributes.h"

namespace quillet {
namespace {

TEST(EndOfLine, OnlySpaceOrAnInvisibleCharacterBeforeTheNextBreak) {
    const struct {
        const char* name;
        const char* after;
        bool editor;
        bool terminal;
    } cases[] = {
        {"nothing after the caret", "", true, true},
        {"spaces then a line feed", "   \nnext", true, true},
        {"a tab and spaces to the end", "\t  ", true, true},
        {"a zero-width space then a letter", "\u200Bword", true, true},
        {"a byte-order mark then a letter", "\uFEFFword", true, true},
        {"a private-use marker then a letter", "\uE506word", true, true},
        {"two spaces then a letter", "  word", false, false},
        {"four spaces then a prompt sign", "    \u276F", false, true},
        {"three spaces then a prompt sign", "   \u276F", false, false},
        {"a letter", "x", false, false},
        {"punctuation", ".", false, false},
        {"a no-break space then a line feed", "\u00A0\n", true, true},
        {"wide spaces to the end", "\u3000\u2003\u2009", true, true},
        {"a carriage return with its line feed", "\r\nx", true, true},
        {"a next-line character", "\u0085x", true, true},
        {"a paragraph separator", " \u2029x", true, true},
        // A space carrying a mark is one character of two scalars: it ends the walk.
        {"a space with a combining mark", " \u0301", false, false},
        {"an emoji", "\U0001F600", false, false},
        {"a letter outside ASCII", "\u00E9", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CursorAttributes::computeIsAtEndOfLine(c.after, "com.apple.TextEdit"), c.editor) << c.name;
        EXPECT_EQ(CursorAttributes::computeIsAtEndOfLine(c.after, "com.googlecode.iterm2"), c.terminal) << c.name;
    }
}

TEST(BoxDrawing, BoxDrawingAndBlockCharactersOnly) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"\u2502 > prompt", true},           // a vertical bar first
        {"\u256D\u2500\u2500\u256E", true},  // a rounded corner and lines
        {"fill \u2588", true},               // a full block
        {"\u259F", true},                    // the last block element
        {"\u25A0 square", false},            // the first geometric shape
        {"\u24FF", false},
        {"plain ascii | + -", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(containsBoxDrawing(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quillet
