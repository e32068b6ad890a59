#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fieldcontext/cursor_attributes.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_hidden_input_editor.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_text_marker.h"

namespace quillet {
namespace {

using Container = CursorAttributes::CaretTextContainer;
using sim::HiddenInputEditor;
using sim::SimElement;

// A web editor on the grid metric at 10 points: 6 points a character, 12.5 points a line.
class CaretTextContainerTest : public sim::SimTest {
protected:
    HiddenInputEditor page(std::vector<std::string> lines, std::string input = "") {
        return sim::addHiddenInputEditor(window, {.frame = CGRect(100, 100, 900, 300),
                                                  .lines = std::move(lines),
                                                  .input = std::move(input),
                                                  .fontSize = 10});
    }
    static AXTextMarker at(const SimElement& e, std::int64_t offset) {
        return sim::makeSimTextMarker(e.node(), offset);
    }
    static std::optional<AXTextMarkerRange> ownRange(const SimElement& e) {
        CFType out;
        if (AXUIElementCopyParameterizedAttributeValue(e.element(),
                                                       kAXTextMarkerRangeForUIElementParameterizedAttribute,
                                                       e.element(), out) != kAXErrorSuccess) {
            return std::nullopt;
        }
        return out.get<AXTextMarkerRange>();
    }
    static Container containerOf(const HiddenInputEditor& p, const AXTextMarker& caret) {
        return Container{p.linesGroup->element(), *ownRange(*p.linesGroup), caret};
    }
    static std::optional<Container> search(const HiddenInputEditor& p, std::int64_t length, std::string_view before,
                                           const CGRect& caret) {
        return CursorAttributes::enclosingTextContainerLocation(p.input->element(), length, before, caret);
    }
    // The hit test at the caret's centre answers this marker instead.
    static void hitAnswers(SimElement& ancestor, const CGRect& caret, const AXTextMarker& marker) {
        ancestor.answerWith(kAXTextMarkerForPositionParameterizedAttribute,
                            *AXValueCreate(kAXValueCGPointType, CGPoint{caret.midX(), caret.midY()}), marker);
    }

    sim::SimApp& browser = sim.desktop().launch({.bundleIdentifier = "com.google.Chrome", .name = "Chrome"});
    sim::SimWindow& window = browser.addWindow({.title = "Editor", .frame = {0, 30, 1200, 800}});
};

TEST_F(CaretTextContainerTest, TheContainerIsTheChildOfTheAncestorThatHoldsTheLineUnderTheCaret) {
    HiddenInputEditor p = page({"Hello there", "General Kenobi"});
    p.placeCaret(1, 8);
    // The line's element is a grandchild of the editor: the container is the lines group.
    EXPECT_EQ(CursorAttributes::textMarkerCaretLocation(p.input->element()), containerOf(p, at(*p.lines[1], 8)));

    // With the character before the caret in the input, the text before the caret places it.
    HiddenInputEditor typed = page({"Hello there", "General Kenobi"}, "l");
    typed.placeCaret(1, 7);
    EXPECT_EQ(CursorAttributes::textMarkerCaretLocation(typed.input->element()),
              containerOf(typed, at(*typed.lines[1], 7)));
}

TEST_F(CaretTextContainerTest, OnlyFieldsOfAtMostOneCharacterWithAMeasurableCaretAreSearched) {
    HiddenInputEditor two = page({"Hello there"}, "ab");
    two.placeCaret(0, 5);
    sim.desktop().clearReadCounts();
    EXPECT_EQ(CursorAttributes::textMarkerCaretLocation(two.input->element()), std::nullopt);
    EXPECT_EQ(sim.desktop().readCount(browser.pid(), kAXTextMarkerForPositionParameterizedAttribute), 0)
        << "no ancestor is looked at";

    HiddenInputEditor unselected = page({"Hello there"});
    unselected.placeCaret(0, 5);
    unselected.input->failRead(kAXSelectedTextMarkerRangeAttribute, kAXErrorNoValue);
    EXPECT_EQ(CursorAttributes::textMarkerCaretLocation(unselected.input->element()), std::nullopt);

    HiddenInputEditor flat = page({"Hello there"});
    flat.placeCaret(0, 5);
    const CGRect caret = flat.input->text()->caretRect();
    flat.input->text()->replaceBounds(CFRange{0, 0}, CGRect(caret.minX(), caret.minY(), 0, 0));
    EXPECT_EQ(CursorAttributes::textMarkerCaretLocation(flat.input->element()), std::nullopt);
}

TEST_F(CaretTextContainerTest, AnAncestorQualifiesWhenItsGrownFrameHoldsTheCaret) {
    HiddenInputEditor p = page({"Hello there", "General Kenobi"});
    const CGRect caret = p.visibleCaret(1, 8);  // x 148, y 112.5, 12.5 high
    const AXTextMarker marker = at(*p.lines[1], 8);
    const Container inEditor = containerOf(p, marker);
    // Skipped, the editor is passed by and the web area above it finds the editor itself.
    const Container aboveEditor{p.editor->element(), *ownRange(*p.editor), marker};
    const struct {
        const char* name;
        CGRect frame;
        const Container& expected;
    } cases[] = {
        {"the caret inside", CGRect(100, 100, 900, 300), inEditor},
        {"missed on the left by 1.5", CGRect(149.5, 100, 100, 300), inEditor},
        {"missed on the left by 2.5", CGRect(150.5, 100, 100, 300), aboveEditor},
        {"missed on the right by 1.5", CGRect(46.5, 100, 100, 300), inEditor},
        {"missed on the right by 2.5", CGRect(45.5, 100, 100, 300), aboveEditor},
        // Above and below by the caret's height and 2 more: the caret's top may stand 14.5
        // above the frame, its bottom 14.5 below.
        {"the caret's top 14 above the frame", CGRect(100, 126.5, 900, 100), inEditor},
        {"the caret's top 15 above the frame", CGRect(100, 127.5, 900, 100), aboveEditor},
        {"the caret's bottom 14 below the frame", CGRect(100, 0, 900, 111), inEditor},
        {"the caret's bottom 15 below the frame", CGRect(100, 0, 900, 110), aboveEditor},
    };
    for (const auto& c : cases) {
        p.editor->setFrame(c.frame);
        EXPECT_EQ(search(p, 0, "", caret), c.expected) << c.name;
    }
}

TEST_F(CaretTextContainerTest, AnAncestorMustHoldMoreTextThanTheFieldAndTheCaretOutsideIt) {
    // Both empty: no ancestor holds more than the field.
    HiddenInputEditor empty = page({"", ""});
    empty.placeCaret(0, 0);
    EXPECT_EQ(CursorAttributes::textMarkerCaretLocation(empty.input->element()), std::nullopt);

    // An ancestor without a length answer counts its text.
    HiddenInputEditor uncounted = page({"Hi"});
    const CGRect caret = uncounted.visibleCaret(0, 2);
    uncounted.editor->failRead(kAXLengthForTextMarkerRangeParameterizedAttribute, kAXErrorFailure);
    EXPECT_EQ(search(uncounted, 0, "", caret), containerOf(uncounted, at(*uncounted.lines[0], 2)));
    EXPECT_EQ(search(uncounted, 1, "", caret), containerOf(uncounted, at(*uncounted.lines[0], 2)));
    EXPECT_EQ(search(uncounted, 2, "", caret), std::nullopt) << "two characters are not more than two";

    // The marker at the caret belongs to the field: no container, though the editor qualifies.
    HiddenInputEditor own = page({"Hello"});
    const CGRect ownCaret = own.visibleCaret(0, 3);
    hitAnswers(*own.editor, ownCaret, at(*own.input, 0));
    EXPECT_EQ(search(own, 0, "", ownCaret), std::nullopt);
}

TEST_F(CaretTextContainerTest, TheTextBeforeTheCaretIsMatchedAtItsLastOccurrenceUpTo120CharactersBack) {
    // The input holds "q"; the visible line has it once at its start, then 120 or 121 letters.
    for (const auto& [letters, expected] : {std::pair{120, true}, {121, false}}) {
        HiddenInputEditor p = page({"q" + std::string(static_cast<std::size_t>(letters), 'a')}, "q");
        p.placeCaret(0, letters + 1);
        const auto found = CursorAttributes::textMarkerCaretLocation(p.input->element());
        if (expected) {
            ASSERT_TRUE(found) << letters;
            EXPECT_EQ(found->caret, at(*p.lines[0], 1)) << "just after the last q";
        } else {
            EXPECT_EQ(found, std::nullopt) << letters;
        }
    }
    // "a" last occurs one character before the hit marker: one step back.
    HiddenInputEditor p = page({"ab ab ab"}, "a");
    p.placeCaret(0, 8);
    EXPECT_EQ(CursorAttributes::textMarkerCaretLocation(p.input->element())->caret, at(*p.lines[0], 7));
    // Text that does not occur before the marker: no marker.
    HiddenInputEditor missing = page({"ab ab ab"}, "z");
    missing.placeCaret(0, 8);
    EXPECT_EQ(CursorAttributes::textMarkerCaretLocation(missing.input->element()), std::nullopt);
}

TEST_F(CaretTextContainerTest, TheDistanceCountsCharactersAfterTheTailsLastOccurrence) {
    const struct {
        const char* context;
        const char* tail;
        std::optional<std::int64_t> distance;
    } cases[] = {
        {"ab ab ab", "ab", 0},
        {"ab ab abc", "ab", 1},
        {"x\u00A0y z", "x y", 2},  // no-break spaces read as spaces, in both
        {"x y z", "x\u00A0y", 2},
        {"ab\U0001F44D\U0001F3FDc", "b", 2},  // the thumb and its skin tone are one character
        {"caf\u00E9 ok", "cafe\u0301", 3},
        {"hello", "", 0},
        {"hello", "q", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CursorAttributes::distanceAfterLastMatch(c.context, c.tail), c.distance) << c.context;
    }
}

TEST_F(CaretTextContainerTest, WithoutTextBeforeTheCaretTheMarkerMovesBackToTheCaretsEdgeOnItsLineOnly) {
    HiddenInputEditor p = page({"abc", "0123456789"});
    const CGRect caret = p.visibleCaret(1, 2);
    const SimElement& line = *p.lines[1];
    const struct {
        const char* name;
        std::int64_t hit;
        std::int64_t expected;
    } cases[] = {
        {"two to the right", 4, 2}, {"three to the right", 5, 2},      {"five to the right: three steps", 7, 4},
        {"on the caret", 2, 2},     {"left of the caret stays", 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CursorAttributes::alignMarkerWithCaretEdge(at(line, c.hit), p.linesGroup->element(), caret),
                  at(line, c.expected))
            << c.name;
    }
    // A caret left of a line's start: the marker before the line's start lies on the line above.
    const CGRect leftOfLine = p.visibleCaret(1, 0).offsetBy(-10, 0);
    EXPECT_EQ(CursorAttributes::alignMarkerWithCaretEdge(at(line, 0), p.linesGroup->element(), leftOfLine),
              at(line, 0));
    // Through the search: the hit lands three characters right of the caret.
    hitAnswers(*p.editor, caret, at(line, 5));
    EXPECT_EQ(search(p, 0, "", caret), containerOf(p, at(line, 2)));
}

TEST_F(CaretTextContainerTest, ShortLengthsAndTheValueBeforeTheCaret) {
    HiddenInputEditor p = page({"Hello"}, "\u00E9");
    const SimElement& input = *p.input;
    const AXTextMarkerRange inputRange = *ownRange(input);
    EXPECT_EQ(CursorAttributes::shortTextMarkerRangeLength(inputRange, input.element()), 1);
    EXPECT_EQ(CursorAttributes::shortTextMarkerRangeLength(*ownRange(*p.lines[0]), input.element()), std::nullopt);
    // Without a length answer the string counts, by characters: a decomposed é is one.
    SimElement& uncounted = *page({"Hello"}, "e\u0301").input;
    uncounted.failRead(kAXLengthForTextMarkerRangeParameterizedAttribute, kAXErrorFailure);
    EXPECT_EQ(CursorAttributes::shortTextMarkerRangeLength(*ownRange(uncounted), uncounted.element()), 1);
    uncounted.failRead(kAXStringForTextMarkerRangeParameterizedAttribute, kAXErrorFailure);
    EXPECT_EQ(CursorAttributes::shortTextMarkerRangeLength(*ownRange(uncounted), uncounted.element()), std::nullopt);
    SimElement& negative = *page({"Hello"}).input;
    negative.answerWith(kAXLengthForTextMarkerRangeParameterizedAttribute, -1);
    EXPECT_EQ(CursorAttributes::shortTextMarkerRangeLength(*ownRange(negative), negative.element()), std::nullopt);

    // The text before the caret, cut at the selection's start where that is a character boundary.
    SimElement& text = window.addTextField({.frame = CGRect(0, 0, 300, 20), .text = "h\u00E9\U0001F44Dllo"});
    const struct {
        const char* name;
        CFRange selection;
        std::optional<std::string> given;
        std::string expected;
    } cases[] = {
        {"the value to the caret", {2, 0}, std::nullopt, "h\u00E9"},
        {"after the pair", {4, 1}, std::nullopt, "h\u00E9\U0001F44D"},
        {"inside the pair", {3, 0}, std::nullopt, "h\u00E9\U0001F44Dllo"},
        {"past the end", {9, 0}, std::nullopt, "h\u00E9\U0001F44Dllo"},
        {"a given text instead", {2, 0}, std::string("abcd"), "ab"},
        {"a given empty text", {2, 0}, std::string(), ""},
    };
    for (const auto& c : cases) {
        text.answerWith(NSAccessibilitySelectedTextRangeAttribute, *AXValueCreate(kAXValueCFRangeType, c.selection));
        EXPECT_EQ(CursorAttributes::valueTextBeforeCaret(text.element(), c.given), c.expected) << c.name;
    }
    SimElement& combining = window.addTextField({.frame = CGRect(0, 0, 300, 20), .text = "e\u0301x"});
    combining.text()->select(CFRange{1, 0});
    EXPECT_EQ(CursorAttributes::valueTextBeforeCaret(combining.element(), std::nullopt), "e\u0301x")
        << "inside a character";
    combining.failRead(NSAccessibilitySelectedTextRangeAttribute, kAXErrorNoValue);
    EXPECT_EQ(CursorAttributes::valueTextBeforeCaret(combining.element(), std::nullopt), "e\u0301x");
    combining.failRead(NSAccessibilityValueAttribute, kAXErrorNoValue);
    EXPECT_EQ(CursorAttributes::valueTextBeforeCaret(combining.element(), std::nullopt), "");
}

TEST_F(CaretTextContainerTest, AncestryTestsLookSixLevelsUp) {
    std::vector<SimElement*> chain{&window.addGroup()};
    for (int i = 0; i < 8; ++i) chain.push_back(&chain.back()->addGroup());
    const SimElement& deepest = *chain.back();  // eight levels below chain[0]
    const auto up = [&](int levels) { return chain[chain.size() - 1 - static_cast<std::size_t>(levels)]->element(); };
    EXPECT_TRUE(CursorAttributes::isElementOrDescendant(deepest.element(), deepest.element()));
    EXPECT_TRUE(CursorAttributes::isElementOrDescendant(deepest.element(), up(6)));
    EXPECT_FALSE(CursorAttributes::isElementOrDescendant(deepest.element(), up(7)));
    EXPECT_FALSE(CursorAttributes::isElementOrDescendant(up(6), deepest.element()));

    EXPECT_EQ(CursorAttributes::childOfAncestorOnPath(deepest.element(), up(2)), up(1));
    EXPECT_EQ(CursorAttributes::childOfAncestorOnPath(deepest.element(), up(6)), up(5));
    EXPECT_EQ(CursorAttributes::childOfAncestorOnPath(deepest.element(), up(7)), up(7)) << "too far: the ancestor";
    chain[5]->failRead(NSAccessibilityParentAttribute, kAXErrorNoValue);
    EXPECT_EQ(CursorAttributes::childOfAncestorOnPath(deepest.element(), up(6)), up(6)) << "a missing parent";
    EXPECT_FALSE(CursorAttributes::isElementOrDescendant(deepest.element(), up(6)));
}

}  // namespace
}  // namespace quillet
