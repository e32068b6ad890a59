/*
 * Checks the text-marker answers of the simulated desktop by asking through accessibility copy
 * calls. The fixture launches an app, opens a window and puts a multi-line text area in it. The
 * tests build markers from an element's node and a UTF-16 offset, send them as parameters and
 * compare the error or the value that comes back. Text elements in a web area share one run of
 * offsets, while a field outside it does not resolve their markers. Selections, typed text and
 * injected boxes go in through an element's text model, and the answers must agree with its state.
 */
#include <gtest/gtest.h>

#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_docs_page.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_text_marker.h"

namespace quillet::sim {
namespace {

// The app, window and field are references set by member initialisers, which run in declaration
// order. The window needs the app and the field needs the window, so they cannot be reordered. The
// offsets in the tests rest on the field's ten units: a and b at 0 and 1, c at 6, the break at 7,
// d and e at 8 and 9.
class SimTextMarkersTest : public SimTest {
protected:
    SimApp& editor = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    SimWindow& window = editor.addWindow({.title = "Untitled", .frame = {100, 100, 600, 400}});
    // "a b 👍🏽 c LF d e": the thumb with its skin tone is one cluster of four UTF-16 units (2 to 5).
    SimElement& field = window.addTextArea(
        {.frame = CGRect(120, 150, 560, 300), .text = "ab\U0001F44D\U0001F3FDc\nde", .fontSize = 10});

    // Nothing checks the offset here, so a test can build a marker past the end, such as at(11) in
    // a ten-unit text, and see the query refuse it.
    AXTextMarker at(std::int64_t offset) const { return makeSimTextMarker(field.node(), offset); }
    // The ends are passed on in the order given, which lets range(7, 2) stand for a reversed
    // range.
    AXTextMarkerRange range(std::int64_t from, std::int64_t to) const {
        return AXTextMarkerRangeCreate(at(from), at(to));
    }

    // Returns the error beside the value because the failure tests look at the first and the value
    // tests at the second. The element is an argument so that elements other than the fixture's
    // field can be asked.
    static std::pair<AXError, CFType> ask(const SimElement& e, const std::string& attribute, const CFType& parameter) {
        CFType out;
        const AXError error = AXUIElementCopyParameterizedAttributeValue(e.element(), attribute, parameter, out);
        return {error, out};
    }
    // The value must hold an AXValue that wraps a CGRect, because both steps are dereferenced
    // directly. Use it on bounds queries that are expected to succeed.
    static CGRect rectOf(const CFType& value) { return *AXValueGetValue<CGRect>(*value.axValue()); }
};

TEST_F(SimTextMarkersTest, MarkersAreSixteenBytesOfNodeAndOffset) {
    // The eight bytes of this node all differ, so a byte lost or misplaced between encoding and
    // decoding would change the result.
    const AXTextMarker marker = makeSimTextMarker(0x0102030405060708, 42);
    EXPECT_EQ(AXTextMarkerGetLength(marker), 16);
    EXPECT_EQ(decodeSimTextMarker(marker), (SimMarkerPosition{0x0102030405060708, 42}));
    // Eight bytes cannot carry both a node and an offset, so decoding yields nothing rather than a
    // partial position.
    EXPECT_FALSE(decodeSimTextMarker(AXTextMarker{Bytes(8)}));
}

TEST_F(SimTextMarkersTest, TheSelectedRangeFollowsTheSelection) {
    // A CFRange is a start and a length while a marker range is two ends, so {2, 5} must come back
    // as markers at 2 and 7.
    field.text()->select(CFRange{2, 5});
    CFType value;
    ASSERT_EQ(AXUIElementCopyAttributeValue(field.element(), kAXSelectedTextMarkerRangeAttribute, value),
              kAXErrorSuccess);
    EXPECT_EQ(value.get<AXTextMarkerRange>(), range(2, 7));
}

TEST_F(SimTextMarkersTest, EachAttributeAnswersFromTheTextAndTheLayout) {
    // Parameter and expected value are both CFType so that elements, markers, ranges, numbers and
    // strings fit in one table.
    struct Case {
        const char* attribute;
        CFType parameter;
        CFType expected;
    };
    // The previous line start from 9 is 8, the start of its own line, but from 8, already a start,
    // the step goes back to 0. In the position rows the middle of "d" is x 123: 122 falls to the
    // marker before it, 125 to the one after it, and 400, beyond the text, to the end at 10.
    const Case cases[] = {
        {kAXTextMarkerRangeForUIElementParameterizedAttribute, field.element(), range(0, 10)},
        {kAXLengthForTextMarkerRangeParameterizedAttribute, range(0, 10), 10},
        {kAXLengthForTextMarkerRangeParameterizedAttribute, range(7, 2), 5},  // the ends in either order
        {kAXStringForTextMarkerRangeParameterizedAttribute, range(2, 8), "\U0001F44D\U0001F3FDc\n"},
        // By grapheme cluster, never inside the thumb.
        {kAXPreviousTextMarkerForTextMarkerParameterizedAttribute, at(6), at(2)},
        {kAXNextTextMarkerForTextMarkerParameterizedAttribute, at(2), at(6)},
        {kAXNextTextMarkerForTextMarkerParameterizedAttribute, at(6), at(7)},
        // Lines and paragraphs without the break that ends them.
        {kAXLineTextMarkerRangeForTextMarkerParameterizedAttribute, at(3), range(0, 7)},
        {kAXLineTextMarkerRangeForTextMarkerParameterizedAttribute, at(9), range(8, 10)},
        {kAXParagraphTextMarkerRangeForTextMarkerParameterizedAttribute, at(10), range(8, 10)},
        {kAXPreviousLineStartTextMarkerForTextMarkerParameterizedAttribute, at(9), at(8)},
        {kAXPreviousLineStartTextMarkerForTextMarkerParameterizedAttribute, at(8), at(0)},
        {kAXPreviousParagraphStartTextMarkerForTextMarkerParameterizedAttribute, at(6), at(0)},
        {kAXUIElementForTextMarkerParameterizedAttribute, at(4), field.element()},
        {kAXIndexForTextMarkerParameterizedAttribute, at(9), 9},
        {kAXTextMarkerForIndexParameterizedAttribute, 9, at(9)},
        {kAXTextMarkerForIndexParameterizedAttribute, 10, at(10)},
        // The grid puts "d" at x 120 to 126 on the second line (y 162.5 to 175).
        {kAXTextMarkerForPositionParameterizedAttribute, AXValue(CGPoint{122, 170}), at(8)},
        {kAXTextMarkerForPositionParameterizedAttribute, AXValue(CGPoint{125, 170}), at(9)},
        {kAXTextMarkerForPositionParameterizedAttribute, AXValue(CGPoint{400, 170}), at(10)},
    };
    for (const auto& c : cases) {
        const auto [error, value] = ask(field, c.attribute, c.parameter);
        // The attribute is streamed into the message because the rows share these two checks and a
        // failure would not tell which one it was.
        EXPECT_EQ(error, kAXErrorSuccess) << c.attribute;
        EXPECT_EQ(value, c.expected) << c.attribute;
    }
}

TEST_F(SimTextMarkersTest, WalksStopAtTheEndsAndForeignMarkersDoNotResolve) {
    // A text field in the same window but outside a web area has markers of its own, so the main
    // field must refuse this node even though offset 0 would be in range for both.
    SimElement& other = window.addTextField({.frame = CGRect(120, 460, 200, 20), .text = "other"});
    // Two kinds of failure are kept apart. A well-formed question without an answer, such as a
    // step before 0 or beyond 10, or a point outside the field, gives no value. A parameter that
    // does not fit gives an illegal argument: a marker at 11, eight-byte data, a single marker
    // where a range is needed, or 2.5 as an index.
    const struct {
        const char* attribute;
        CFType parameter;
        AXError expected;
    } cases[] = {
        {kAXPreviousTextMarkerForTextMarkerParameterizedAttribute, at(0), kAXErrorNoValue},
        {kAXNextTextMarkerForTextMarkerParameterizedAttribute, at(10), kAXErrorNoValue},
        {kAXNextTextMarkerForTextMarkerParameterizedAttribute, at(11), kAXErrorIllegalArgument},
        {kAXNextTextMarkerForTextMarkerParameterizedAttribute, AXTextMarker{Bytes(8)}, kAXErrorIllegalArgument},
        {kAXNextTextMarkerForTextMarkerParameterizedAttribute, makeSimTextMarker(other.node(), 0),
         kAXErrorIllegalArgument},
        {kAXBoundsForTextMarkerRangeParameterizedAttribute, at(1), kAXErrorIllegalArgument},
        {kAXTextMarkerRangeForUIElementParameterizedAttribute, other.element(), kAXErrorNoValue},
        {kAXTextMarkerForPositionParameterizedAttribute, AXValue(CGPoint{10, 10}), kAXErrorNoValue},
        {kAXTextMarkerForIndexParameterizedAttribute, 11, kAXErrorIllegalArgument},
        {kAXTextMarkerForIndexParameterizedAttribute, -1, kAXErrorIllegalArgument},
        {kAXTextMarkerForIndexParameterizedAttribute, 2.5, kAXErrorIllegalArgument},
    };
    for (const auto& c : cases) EXPECT_EQ(ask(field, c.attribute, c.parameter).first, c.expected) << c.attribute;
}

TEST_F(SimTextMarkersTest, BoundsAgreeWithTheRangeBoundsAndACollapsedRangeIsTheCaret) {
    // The pairs cover one letter, the whole emoji cluster, the full text and a stretch across the
    // line break. Markers name two ends where the range attribute takes a length, so 2 to 6 is
    // asked as {2, 4}.
    for (const auto& [from, to] : {std::pair{0, 1}, {2, 6}, {0, 10}, {6, 9}}) {
        const CGRect byRange = rectOf(
            ask(field, NSAccessibilityBoundsForRangeParameterizedAttribute, AXValue(CFRange{from, to - from})).second);
        EXPECT_EQ(rectOf(ask(field, kAXBoundsForTextMarkerRangeParameterizedAttribute, range(from, to)).second),
                  byRange)
            << from << ".." << to;
    }
    // caretRect() measures at the end of the selection, so the selection must sit at 6 before it
    // can be compared with the collapsed range at 6.
    field.text()->select(CFRange{6, 0});
    const CGRect caret = rectOf(ask(field, kAXBoundsForTextMarkerRangeParameterizedAttribute, range(6, 6)).second);
    EXPECT_EQ(caret, field.text()->caretRect());
    EXPECT_EQ(caret.size.width, 0);
}

TEST_F(SimTextMarkersTest, LinesFollowTheWrapAndParagraphsTheHardBreaks) {
    // Ten cells a line: "aaaa bbbb " and "cccc".
    SimElement& narrow =
        window.addTextArea({.frame = CGRect(120, 460, 60, 60), .text = "aaaa bbbb cccc", .fontSize = 10});
    // The fixture's at() and range() are bound to the main field, so this test builds its markers
    // on the narrow area's node.
    const auto m = [&](std::int64_t offset) { return CFType(makeSimTextMarker(narrow.node(), offset)); };
    const auto r = [&](std::int64_t from, std::int64_t to) {
        return CFType(
            AXTextMarkerRangeCreate(makeSimTextMarker(narrow.node(), from), makeSimTextMarker(narrow.node(), to)));
    };
    // The frame is 60 wide and a cell 6, so the line breaks after ten units and offset 12 lies in
    // the line from 10 to 14. The paragraph runs from 0 to 14 because the text has no hard break.
    EXPECT_EQ(ask(narrow, kAXLineTextMarkerRangeForTextMarkerParameterizedAttribute, m(12)).second, r(10, 14));
    EXPECT_EQ(ask(narrow, kAXParagraphTextMarkerRangeForTextMarkerParameterizedAttribute, m(12)).second, r(0, 14));
    EXPECT_EQ(ask(narrow, kAXPreviousLineStartTextMarkerForTextMarkerParameterizedAttribute, m(12)).second, m(10));
    // Offset 10 is itself a line start made by the wrap, so the step goes on to the line before
    // it.
    EXPECT_EQ(ask(narrow, kAXPreviousLineStartTextMarkerForTextMarkerParameterizedAttribute, m(10)).second, m(0));
    EXPECT_EQ(ask(narrow, kAXPreviousParagraphStartTextMarkerForTextMarkerParameterizedAttribute, m(12)).second, m(0));
}

TEST_F(SimTextMarkersTest, TheTextElementsOfAWebAreaShareOneMarkerSpace) {
    SimElement& area = window.addScrollArea().addWebArea("https://example.com/");
    // One field sits inside a group and the other directly in the web area, so the shared offsets
    // have to run across nesting levels. "one" takes 0 to 3 and "two" takes 3 to 6.
    SimElement& first = area.addGroup().addTextField({.frame = CGRect(120, 470, 200, 20), .text = "one"});
    SimElement& second = area.addTextField({.frame = CGRect(120, 500, 200, 20), .text = "two"});
    const auto a = [&](std::int64_t o) { return makeSimTextMarker(first.node(), o); };
    const auto b = [&](std::int64_t o) { return makeSimTextMarker(second.node(), o); };
    // Asked of the first element, about the second.
    EXPECT_EQ(ask(first, kAXStringForTextMarkerRangeParameterizedAttribute, AXTextMarkerRangeCreate(b(0), b(3))).second,
              CFType("two"));
    // The texts join with nothing between them: "ne" from the first, then "tw" from the second.
    EXPECT_EQ(ask(first, kAXStringForTextMarkerRangeParameterizedAttribute, AXTextMarkerRangeCreate(a(1), b(2))).second,
              CFType("netw"));
    // The index counts through the page: three units of the first field plus one of the second.
    EXPECT_EQ(ask(first, kAXIndexForTextMarkerParameterizedAttribute, b(1)).second, CFType(4));
    EXPECT_EQ(ask(second, kAXTextMarkerForIndexParameterizedAttribute, 4).second, CFType(b(1)));
    // The end of the first field and the start of the second are the same place, 3, in the joined
    // text. The next step from there passes "t" and lands on b(1), not b(0), and the step back
    // from b(0) lands on a(2).
    EXPECT_EQ(ask(first, kAXNextTextMarkerForTextMarkerParameterizedAttribute, a(3)).second, CFType(b(1)));
    EXPECT_EQ(ask(second, kAXPreviousTextMarkerForTextMarkerParameterizedAttribute, b(0)).second, CFType(a(2)));
    EXPECT_EQ(ask(first, kAXUIElementForTextMarkerParameterizedAttribute, b(0)).second, CFType(second.element()));
    EXPECT_EQ(ask(second, kAXTextMarkerRangeForUIElementParameterizedAttribute, area.element()).second,
              CFType(AXTextMarkerRangeCreate(a(0), b(3))));
    // A field outside the page does not resolve the page's markers.
    EXPECT_EQ(ask(field, kAXIndexForTextMarkerParameterizedAttribute, b(1)).first, kAXErrorIllegalArgument);
}

TEST_F(SimTextMarkersTest, TheDesktopCountsTheTextUnitsItsAnswersHold) {
    // Starts from zero so that reads made before this point do not enter the sums below.
    sim.desktop().clearReadCounts();
    CFType value;
    ASSERT_EQ(AXUIElementCopyAttributeValue(field.element(), NSAccessibilityValueAttribute, value), kAXErrorSuccess);
    EXPECT_EQ(sim.desktop().textUnitsRead(editor.pid()), 10);
    // The count is in UTF-16 units, not clusters: 2 to 8 adds 6 although it holds three clusters,
    // and {8, 2} adds 2.
    ask(field, kAXStringForTextMarkerRangeParameterizedAttribute, range(2, 8));
    ask(field, NSAccessibilityAttributedStringForRangeParameterizedAttribute, AXValue(CFRange{8, 2}));
    ask(field, kAXIndexForTextMarkerParameterizedAttribute, at(9));  // a number: no text
    EXPECT_EQ(sim.desktop().textUnitsRead(editor.pid()), 10 + 6 + 2);
    sim.desktop().clearReadCounts();
    EXPECT_EQ(sim.desktop().textUnitsRead(editor.pid()), 0);
}

TEST_F(SimTextMarkersTest, UnitStartsStepBackAcrossThePagesElements) {
    SimElement& area = window.addScrollArea().addWebArea("https://example.com/");
    // The joined text is "one\ntwo\nthree" with unit starts at 0, 4 and 8, since the empty field
    // adds no units. The trailing break makes "three" a line and a paragraph of its own, so c(0)
    // stands at 8 and the step back from it finds a(4).
    SimElement& first = area.addTextArea({.frame = CGRect(120, 470, 300, 40), .text = "one\ntwo\n"});
    SimElement& empty = area.addTextField({.frame = CGRect(120, 510, 300, 20)});
    SimElement& third = area.addTextField({.frame = CGRect(120, 540, 300, 20), .text = "three"});
    (void)empty;
    const auto a = [&](std::int64_t o) { return CFType(makeSimTextMarker(first.node(), o)); };
    const auto c = [&](std::int64_t o) { return CFType(makeSimTextMarker(third.node(), o)); };
    for (const char* attribute : {kAXPreviousLineStartTextMarkerForTextMarkerParameterizedAttribute,
                                  kAXPreviousParagraphStartTextMarkerForTextMarkerParameterizedAttribute}) {
        EXPECT_EQ(ask(third, attribute, c(3)).second, c(0)) << attribute;
        // Past the empty element to the last unit with text before it.
        EXPECT_EQ(ask(third, attribute, c(0)).second, a(4)) << attribute;
        EXPECT_EQ(ask(third, attribute, a(4)).second, a(0)) << attribute;
        // At the page's start the answer is the start itself, unlike the step to the previous
        // marker, which gives no value at offset 0.
        EXPECT_EQ(ask(third, attribute, a(0)).second, a(0)) << "the page's start: " << attribute;
    }
}

TEST_F(SimTextMarkersTest, InjectedBoxesReplaceOrMoveTheMeasuredOnes) {
    // Measured before the replacement, so that the last check can show the injected box differs
    // from what the layout gave.
    const CGRect measured = rectOf(ask(field, kAXBoundsForTextMarkerRangeParameterizedAttribute, range(6, 7)).second);
    const CGRect wide(120, 150, 250, 12.5);
    field.text()->replaceBounds(CFRange{6, 1}, wide);
    EXPECT_EQ(rectOf(ask(field, kAXBoundsForTextMarkerRangeParameterizedAttribute, range(6, 7)).second), wide);
    EXPECT_EQ(rectOf(ask(field, NSAccessibilityBoundsForRangeParameterizedAttribute, AXValue(CFRange{6, 1})).second),
              wide);
    // The offset moves measured boxes and leaves a replaced one where it is. The first letter's
    // box goes from (120, 150) to (130, 145).
    field.text()->offsetBounds(CGSize{10, -5});
    EXPECT_EQ(rectOf(ask(field, kAXBoundsForTextMarkerRangeParameterizedAttribute, range(7, 8)).second),
              rectOf(ask(field, NSAccessibilityBoundsForRangeParameterizedAttribute, AXValue(CFRange{7, 1})).second));
    EXPECT_EQ(rectOf(ask(field, kAXBoundsForTextMarkerRangeParameterizedAttribute, range(0, 1)).second).origin,
              (CGPoint{130, 145}));
    EXPECT_NE(measured, wide);
}

TEST_F(SimTextMarkersTest, ADocsCaretElementFollowsTheFieldsCaret) {
    SimApp& browser = sim.desktop().launch({.bundleIdentifier = "com.google.Chrome", .name = "Chrome"});
    SimWindow& page = browser.addWindow({.title = "Doc", .frame = {0, 30, 1200, 800}});
    // "Dear team" has nine units and a new text starts with its caret at the end, so the caret
    // element must report a collapsed range at 9. The markers name the field's node, not the caret
    // element's.
    const DocsPage docs = addDocsPage(page, {.field = {.text = "Dear team", .fontSize = 11},
                                             .names = {.caretContainerClass = "c", .caretIdentifier = "t"}});
    // Asks afresh on each call, because the answer has to change after the typing below.
    const auto caretRange = [&] {
        return ask(*docs.caret, kAXTextMarkerRangeForUIElementParameterizedAttribute, docs.caret->element()).second;
    };
    EXPECT_EQ(caretRange(), CFType(AXTextMarkerRangeCreate(makeSimTextMarker(docs.field->node(), 9),
                                                           makeSimTextMarker(docs.field->node(), 9))));
    docs.field->text()->type(",");
    const auto range = caretRange().get<AXTextMarkerRange>();
    ASSERT_TRUE(range);
    EXPECT_EQ(rectOf(ask(*docs.caret, kAXBoundsForTextMarkerRangeParameterizedAttribute, *range).second),
              docs.field->text()->caretRect());
    CFType position;
    // The caret element's own position must follow too, not just its marker range.
    ASSERT_EQ(AXUIElementCopyAttributeValue(docs.caret->element(), NSAccessibilityPositionAttribute, position),
              kAXErrorSuccess);
    EXPECT_EQ(AXValueGetValue<CGPoint>(*position.axValue()), docs.field->text()->caretRect().origin);
}

}  // namespace
}  // namespace quillet::sim
