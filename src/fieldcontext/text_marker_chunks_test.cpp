/*
 * Pins down two things: how CanonicalSearch reports matches between composed and decomposed text,
 * and how caretOffsetFromTextMarkerChunks turns a marker in a simulated text area into an offset
 * of a separately given full text. The caret tests pass a field, a caret offset within it and the
 * text to search, which may be spelled differently from the field's own. Expected offsets are
 * UTF-16 units of that full text, not of the field. The later tests cover the limit on the
 * backward walk and the ways it ends without a result.
 */
#include <gtest/gtest.h>

#include <string>

#include "fieldcontext/canonical_search.h"
#include "fieldcontext/cursor_attributes.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_text_marker.h"

namespace quillet {
namespace {

using Match = CanonicalSearch::Match;

// A match is its start and its length in the searched text, so the length can differ from the
// pattern's: the five-unit pattern "cafe" plus U+0301 matches four units where the text holds
// U+00E9. Matches begin and end at whole characters, which is why a lone mark, a bare base letter
// and half a pair find nothing.
TEST(CanonicalSearch, CanonicallyEquivalentSequencesMatchWithTheLengthActuallyMatched) {
    const struct {
        const char* name;
        std::u16string text;
        std::u16string pattern;
        std::int64_t from;
        std::optional<Match> first;
    } cases[] = {
        {"literal", u"one two two", u"two", 0, Match{4, 3}},
        {"from an offset", u"one two two", u"two", 5, Match{8, 3}},
        {"case matters", u"One", u"one", 0, std::nullopt},
        {"decomposed pattern, precomposed text", u"caf\u00E9 noir", u"cafe\u0301", 0, Match{0, 4}},
        {"precomposed pattern, decomposed text", u"cafe\u0301 noir", u"caf\u00E9", 0, Match{0, 5}},
        {"marks in another order", u"a\u0323\u0301b", u"a\u0301\u0323", 0, Match{0, 3}},
        {"a base letter is not found inside its composition", u"caf\u00E9", u"cafe", 0, std::nullopt},
        {"nor a mark without its base", u"cafe\u0301", u"\u0301", 0, std::nullopt},
        {"nor half of a surrogate pair", u"a\U0001F44Db", u"\xD83D", 0, std::nullopt},
        {"a pair whole", u"a\U0001F44Db", u"\U0001F44D", 0, Match{1, 2}},
        {"an empty pattern", u"text", u"", 0, std::nullopt},
        {"a start inside a composition moves to the next character", u"e\u0301e\u0301", u"e\u0301", 1, Match{2, 2}},
    };
    for (const auto& c : cases) {
        const CanonicalSearch search(c.text);
        EXPECT_EQ(search.find(c.pattern, c.from), c.first) << c.name;
    }
    // The first word takes four units and " and " five, so the last match starts at 9. It is four
    // units long although the pattern has three.
    const std::u16string text = u"the\u0301 and the\u0301";
    EXPECT_EQ(CanonicalSearch(text).findLast(u"th\u00E9"), (Match{9, 4}));
    EXPECT_EQ(CanonicalSearch(text).findLast(u"tea"), std::nullopt);
}

// A text area in an editor: its markers are its own UTF-16 offsets.
class TextMarkerChunksTest : public sim::SimTest {
protected:
    // Declared before `window`, whose initializer uses it: members are initialized in declaration
    // order.
    sim::SimApp& editor = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    sim::SimWindow& window = editor.addWindow({.title = "Untitled", .frame = {100, 100, 600, 400}});

    // Adds a further text area to the one window on each call, so every case works on an element
    // of its own.
    sim::SimElement& field(const std::string& text) {
        return window.addTextArea({.frame = CGRect(120, 150, 560, 300), .text = text, .fontSize = 10});
    }
    // The caret at this offset of the field's own text, matched against `fullText`.
    static std::optional<std::int64_t> offset(const sim::SimElement& f, std::int64_t caret, const std::string& fullText,
                                              int maximumExtraSteps = 5) {
        return CursorAttributes::caretOffsetFromTextMarkerChunks(f.element(), sim::makeSimTextMarker(f.node(), caret),
                                                                 fullText, maximumExtraSteps);
    }
    // Counts UTF-16 units, as the markers do; size() would count UTF-8 bytes, two for U+00E9
    // instead of one.
    static std::int64_t units(const std::string& text) { return static_cast<std::int64_t>(unicode::utf16Length(text)); }
};

// With "Thanks" at 10 and again at 22, the walk passes it and anchors at the end of "Best", 21;
// the search forward from there finds the second "Thanks" and ends at 28. After blank lines the
// anchor is the end of "Intro", 5, and stepping over three breaks gives 8.
TEST_F(TextMarkerChunksTest, TheCaretIsFoundFromTheNearestParagraphThatOccursOnce) {
    const struct {
        const char* name;
        std::string text;
        std::int64_t caret;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"inside a paragraph", "one\ntwo three\nfour", 8, 8},
        // "Thanks" occurs twice: "Best" is matched first, the caret's paragraph after it.
        {"the caret's paragraph occurs twice", "Dear Anna\nThanks\nBest\nThanks", 28, 28},
        {"the start of a paragraph after one break", "Intro\nNext", 6, 6},
        {"the start of a paragraph after blank lines", "Intro\n\n\nNext", 8, 8},
        {"the same with CR LF breaks", "Intro\r\n\r\nNext", 9, 9},
        {"the end of a text that ends in a break", "Intro\nNext\n", 11, 11},
        {"no paragraph occurs once", "ab\nab\nab", 8, std::nullopt},
    };
    for (const auto& c : cases) {
        const sim::SimElement& f = field(c.text);
        EXPECT_EQ(offset(f, c.caret, c.text), c.expected) << c.name;
    }
}

TEST_F(TextMarkerChunksTest, AParagraphOfAnotherLengthInTheFullTextMovesTheCaretByWhatItMatched) {
    // The field's markers read decomposed accents, its value holds them precomposed, and the
    // other way round: the offset must be the value's.
    const std::string decomposed = "Un cafe\u0301 noir\nthe\u0301\nthe\u0301";
    const std::string precomposed = "Un caf\u00E9 noir\nth\u00E9\nth\u00E9";
    // The field has 13 + 1 + 4 + 1 + 4 = 23 units and the value 12 + 1 + 3 + 1 + 3 = 20, so a
    // caret at 23 must come out as 20.
    EXPECT_EQ(offset(field(decomposed), units(decomposed), precomposed), units(precomposed));
    EXPECT_EQ(offset(field("Le the\u0301 vert"), 12, "Le th\u00E9 vert"), 11) << "the caret's paragraph is unique";
    EXPECT_EQ(offset(field(precomposed), units(precomposed), decomposed), units(decomposed));
    // The caret inside the last paragraph, before its accented letter.
    EXPECT_EQ(offset(field(decomposed), units(decomposed) - 2, precomposed), units(precomposed) - 1);
}

// Step 0 looks at the caret's own paragraph, so seven extra steps are needed to reach "Unique". A
// maximum of 6 stops at the first "x", one paragraph short.
TEST_F(TextMarkerChunksTest, TheWalkLooksAtMostTheMaximumPlusOneParagraphs) {
    // The only unique paragraph lies seven paragraphs back.
    std::string text = "Unique";
    for (int i = 0; i < 7; ++i) text += "\nx";
    const sim::SimElement& f = field(text);
    EXPECT_EQ(offset(f, units(text), text, 5), std::nullopt);
    EXPECT_EQ(offset(f, units(text), text, 6), std::nullopt);
    EXPECT_EQ(offset(f, units(text), text, 7), units(text));
}

TEST_F(TextMarkerChunksTest, AFailedQueryOrAParagraphMissingOnTheWayForwardGivesNoResult) {
    const std::string text = "Start\nfoo\nfoo";
    EXPECT_EQ(offset(field(text), 13, text), 13);
    // "Start" still anchors the walk at 5, but "foo" cannot be found after it, and no approximate
    // offset is given instead.
    EXPECT_EQ(offset(field(text), 13, "Start\nbar\nbar"), std::nullopt) << "passed paragraphs not found again";

    // Without a unit start the walk cannot begin, so this fails before any text is compared.
    sim::SimElement& noUnits = field(text);
    noUnits.failRead(kAXPreviousParagraphStartTextMarkerForTextMarkerParameterizedAttribute, kAXErrorCannotComplete);
    EXPECT_EQ(offset(noUnits, 13, text), std::nullopt);
    // Here the unit start is found and reading the first paragraph's text fails.
    sim::SimElement& noStrings = field(text);
    noStrings.failRead(kAXStringForTextMarkerRangeParameterizedAttribute, kAXErrorFailure);
    EXPECT_EQ(offset(noStrings, 13, text), std::nullopt);
    sim::SimElement& foreign = field(text);
    EXPECT_EQ(CursorAttributes::caretOffsetFromTextMarkerChunks(foreign.element(), AXTextMarker{Bytes(3)}, text, 5),
              std::nullopt)
        << "a marker the field does not know";
}

}  // namespace
}  // namespace quillet
