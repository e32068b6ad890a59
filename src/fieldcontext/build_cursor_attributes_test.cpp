/*
 * Runs buildCursorAttributes against a simulated desktop and compares the snapshot with the text,
 * boxes and read counts the simulation itself reports. A test places a field in a simulated
 * application, bends its answers with quirks, replaced boxes or failed reads, then builds and
 * checks. The bundle identifier is passed separately from the element, so a field may sit in one
 * application and be read under the name of another. Fixtures for web fields and terminals extend
 * the base fixture, while the last tests call finishTexts alone, without a desktop. Read counters
 * and the diagnostic capture outlive a single build, so a test clears them or takes a baseline
 * before the step it measures.
 */
#include "fieldcontext/build_cursor_attributes.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/accessibility_constants.h"
#include "accessibility/ax_ui_element_extension.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "fieldcontext/docs_page_test_support.h"
#include "foundation/installed.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_docs_page.h"
#include "platform/sim/sim_hidden_input_editor.h"
#include "platform/sim/sim_notes_text_area.h"
#include "platform/sim/sim_terminal.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_web_fields.h"
#include "platform/sim/sim_word_document.h"
#include "preferences/preference_observer.h"

namespace quillet {
namespace {

namespace C = AccessibilityConstants;
using Approach = CursorAttributes::TextExtractionApproach;
using sim::SimElement;
using sim::SimTextQuirks;

// Passed to the builder as the bundle identifier. Some of its rules turn on this string, such as
// Word's coordinates and default font, or the mirroring looked up for Firefox.
constexpr const char* kEditor = "com.apple.TextEdit";
constexpr const char* kBrowser = "com.google.Chrome";
constexpr const char* kFirefox = "org.mozilla.firefox";
constexpr const char* kWord = "com.microsoft.Word";
// Makes a range whose end cannot be computed: location kLargest - 1 with length 5 passes the
// largest 64-bit value.
constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
// Covers x 120 to 680 and y 150 to 450, within the windows windowOf makes. Replaced boxes are
// placed inside or outside these edges on purpose, because a box outside the field is refused as a
// caret.
const CGRect kFieldFrame(120, 150, 560, 300);

// `length` units: lines of 70 letters.
std::string lines(std::size_t length, char letter = 'a') {
    std::string out;
    // The line break is the 70th unit itself, so a line is 69 letters and a break: 7,000 units
    // make exactly 100 lines, and the last unit is a break.
    for (std::size_t i = 0; i < length; ++i) out += (i % 70 == 69) ? '\n' : letter;
    return out;
}

// Shared base of the fixtures: a desktop with one editor application and window, helpers that make
// fields, and shortcuts to build a snapshot, count reads and fetch the capture. The desktop comes
// from SimTest, so a test starts with its own applications and fields.
class BuildCursorAttributesTest : public sim::SimTest {
protected:
    void TearDown() override {
        // The capture lives in a shared object that outlasts the test. Stopping it here keeps a
        // later test from starting with this one's lines, which matters to the test that expects
        // no capture at all. Work still queued then runs before the desktop goes away.
        DLS::shared().stopAfterSupportRequest();
        runtime.runUntilIdle();
    }

    // Launching the same identifier again adds another application, which gives a test a process
    // of its own to count reads against.
    sim::SimApp& launch(const std::string& bundleIdentifier) {
        return sim.desktop().launch({.bundleIdentifier = bundleIdentifier, .name = bundleIdentifier});
    }
    sim::SimWindow& windowOf(sim::SimApp& app) {
        return app.addWindow({.title = "Window", .frame = {100, 100, 700, 500}});
    }
    // A native text view (ranges only), the caret at `caret` (the end when none).
    SimElement& nativeField(const std::string& text, std::optional<std::int64_t> caret = std::nullopt,
                            SimTextQuirks quirks = {}) {
        SimElement& f = editorWindow.addTextArea({.frame = kFieldFrame, .text = text});
        // Set over whatever the caller passed: without markers the builder has to take the range
        // or value route, which is what tests using this helper rely on.
        quirks.noTextMarkers = true;
        f.text()->setQuirks(quirks);
        // Selects only after the quirks are in place. With generatedLength the text passed in is
        // empty, and an offset such as 500,000 exists only once the quirk has supplied the text.
        if (caret) f.text()->select(CFRange{*caret, 0});
        return f;
    }
    // Unlike nativeField, the element keeps its text markers, so a build can take the marker
    // route. Without a caret argument the selection stays where the new field has it, at the end
    // of the text.
    SimElement& webField(sim::SimWindow& window, const std::string& text, std::optional<std::int64_t> caret) {
        SimElement& f = *sim::addWebField(window, "https://example.com/", {.frame = kFieldFrame, .text = text}).field;
        if (caret) f.text()->select(CFRange{*caret, 0});
        return f;
    }
    // Uses the builder's defaults for the terminal arguments: no cache, no predicted input, no
    // result in place of a reading.
    static std::optional<CursorAttributes> build(const SimElement& f, const std::string& bundleIdentifier = kEditor,
                                                 bool isGoogleDocs = false) {
        return buildCursorAttributes(f.element(), bundleIdentifier, isGoogleDocs);
    }
    // Counts by process, not by element: reads of other fields in the same application are
    // included. Tests therefore clear the counters right before the build they measure, or give a
    // field an application of its own.
    int reads(const SimElement& f, const std::string& attribute) {
        return sim.desktop().readCount(f.app().pid(), attribute);
    }
    // The capture's lines after its header.
    static std::vector<std::string> captured() {
        // Works on a copy of the entries, so removing the header leaves the log as it was. The
        // emptiness check covers a test without a capture, where there is no header to remove.
        auto entries = DLS::shared().state().entries;
        if (!entries.empty()) entries.pop_front();
        return {entries.begin(), entries.end()};
    }

    // Initialised in the order declared, after the SimTest base that provides the desktop;
    // editorWindow is built on editor, so the two must not change places.
    sim::SimApp& editor = launch(kEditor);
    sim::SimWindow& editorWindow = windowOf(editor);
};

// ---- Range route ---------------------------------------------------------------------------

TEST_F(BuildCursorAttributesTest, RangeRouteReadsTheWindowsAndMeasuresTheCharacterBeforeTheCaret) {
    // The caret stands at 11, the end of the text, so the character before it is at offset 10 and
    // its line begins at offset 0. These are the two boxes expected below.
    SimElement& f = nativeField("Hello world");
    // Drops what setting up the field may have counted, so the zero expected for the whole value
    // speaks of this build alone.
    sim.desktop().clearReadCounts();
    const auto a = build(f);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->extractionApproach, Approach::stringForRange);
    EXPECT_EQ(a->fieldCharacterCount, 11);
    EXPECT_EQ(a->textUpToCursorSanitized, "Hello world");
    EXPECT_EQ(a->textUpToCursorSanitizedLastLine, "Hello world");
    EXPECT_EQ(a->textAfterCursorSanitized, "");
    EXPECT_TRUE(a->isAtEndOfLine);
    EXPECT_TRUE(a->cursorRectIsFlipped);
    EXPECT_EQ(a->cursorRect, f.text()->characterBox(10));
    EXPECT_TRUE(a->cursorRectIsFromPreviousCharacter);
    EXPECT_FALSE(a->completionsSuppressed);
    EXPECT_EQ(a->beginningOfParagraphRect, f.text()->characterBox(0));
    ASSERT_TRUE(a->typingAttributes && a->typingAttributes->font);
    EXPECT_EQ(a->typingAttributes->font->pointSize(), 13);
    EXPECT_EQ(reads(f, NSAccessibilityValueAttribute), 0) << "the range strategy never reads the whole value";

    // The caret at 0: nothing before it to measure or to style.
    f.text()->select(CFRange{0, 0});
    const auto atStart = build(f);
    ASSERT_TRUE(atStart);
    EXPECT_EQ(atStart->textAfterCursorSanitized, "Hello world");
    EXPECT_FALSE(atStart->isAtEndOfLine);
    EXPECT_FALSE(atStart->cursorRect);
    // The flag tells how the range route measures, not that it found something: it stays true
    // although no character precedes the caret and there is no box.
    EXPECT_TRUE(atStart->cursorRectIsFromPreviousCharacter);
    // A missing box alone does not suppress completions. Suppression marks a box that was there
    // and could not be believed.
    EXPECT_FALSE(atStart->completionsSuppressed);
    EXPECT_FALSE(atStart->typingAttributes);
    EXPECT_FALSE(atStart->beginningOfParagraphRect);
}

TEST_F(BuildCursorAttributesTest, AnEmptyFieldGivesEmptyTextsAtTheEndOfItsLine) {
    SimElement& f = nativeField("");
    const auto a = build(f);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->extractionApproach, Approach::stringForRange);
    EXPECT_EQ(a->textUpToCursorSanitized, "");
    EXPECT_EQ(a->textUpToCursorSanitizedLastLine, "");
    EXPECT_TRUE(a->textUpToCursorSanitizedLastLineUTF8.empty());
    EXPECT_EQ(a->textAfterCursorSanitized, "");
    EXPECT_TRUE(a->isAtEndOfLine);
    EXPECT_FALSE(a->isRTL);
    EXPECT_FALSE(a->selectedText);
    EXPECT_FALSE(a->cursorRect);
    // The snapshot has no caret box, yet completion may be offered: an empty field is a valid
    // reading, unlike a field that gives no snapshot.
    EXPECT_TRUE(a->canOfferCompletion());
}

// The box of the character before the caret is preferred. When it is too wide to be one character,
// the zero-length range at the caret is asked instead, and its box counts only if it lies at
// nearly the same height. A box on another line would place the caret wrongly, so it leads to no
// caret and suppressed completions.
TEST_F(BuildCursorAttributesTest, AWideBoxBeforeTheCaretFallsBackToTheCollapsedBoxOnTheSameLine) {
    const struct {
        const char* name;
        CGFloat collapsedDrop;  // how much lower the collapsed box's top edge is
        bool accepted;
    } cases[] = {{"1.5 points lower", 1.5, true}, {"2 points lower", 2, false}};
    for (const auto& c : cases) {
        SimElement& f = nativeField("Hello world");
        const CGRect before = f.text()->characterBox(10);
        // A box 300 points wide, well above the accepted 100, that keeps the right edge, top and
        // height of the real one if that is 10 wide. Only its width disqualifies it.
        f.text()->replaceBounds(CFRange{10, 1}, CGRect(before.minX() - 290, before.minY(), 300, before.height()));
        // Starts where the character's real box ends and is 1 point wide, a plausible caret; only
        // its top edge moves. A drop of 1.5 is still the same line, a drop of 2 no longer is.
        const CGRect collapsed(before.maxX(), before.minY() + c.collapsedDrop, 1, before.height());
        f.text()->replaceBounds(CFRange{11, 0}, collapsed);
        const auto a = build(f);
        ASSERT_TRUE(a) << c.name;
        if (c.accepted) {
            EXPECT_EQ(a->cursorRect, collapsed) << c.name;
            EXPECT_FALSE(a->cursorRectIsFromPreviousCharacter) << c.name;
            EXPECT_FALSE(a->completionsSuppressed) << c.name;
            EXPECT_TRUE(a->typingAttributes) << c.name;
            EXPECT_TRUE(a->beginningOfParagraphRect) << c.name;
        } else {
            // Refusing both boxes also skips the style and the start of the line, while the texts
            // stay. A caller has to look at the suppression flag and cannot take a snapshot with
            // text as one with a usable position.
            EXPECT_FALSE(a->cursorRect) << c.name;
            EXPECT_TRUE(a->cursorRectIsFromPreviousCharacter) << c.name;
            EXPECT_TRUE(a->completionsSuppressed) << c.name;
            EXPECT_FALSE(a->canOfferCompletion()) << c.name;
            EXPECT_FALSE(a->typingAttributes) << c.name;
            EXPECT_FALSE(a->beginningOfParagraphRect) << c.name;
            EXPECT_EQ(a->textUpToCursorSanitized, "Hello world") << "the text is still read";
        }
    }
}

TEST_F(BuildCursorAttributesTest, ABoxOfExactlyTheMaximumWidthIsTheCaretOnTheRangeRoute) {
    SimElement& f = nativeField("Hello world");
    // Lies inside the field at its own spot, so the width is the only thing in question: exactly
    // 100 points passes, the limit being inclusive.
    const CGRect box(200, 160, 100, 16);
    f.text()->replaceBounds(CFRange{10, 1}, box);
    const auto a = build(f);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->cursorRect, box);
    EXPECT_FALSE(a->completionsSuppressed);
}

TEST_F(BuildCursorAttributesTest, ABoxOutsideTheFieldIsNoCaretExceptWhenTheFieldHasNoExtent) {
    SimElement& f = nativeField("Hello world");
    // Begins at x 710, past the field's right edge at 680, with an ordinary size of 8 by 16:
    // position alone makes it no caret. The box for the line's start gets x 720, so that the two
    // can be told apart when both are accepted further down.
    const CGRect outside(kFieldFrame.maxX() + 30, kFieldFrame.minY() + 10, 8, 16);
    f.text()->replaceBounds(CFRange{10, 1}, outside);
    const CGRect farStart(kFieldFrame.maxX() + 40, kFieldFrame.minY() + 10, 8, 16);
    f.text()->replaceBounds(CFRange{0, 1}, farStart);
    const auto a = build(f);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->cursorRect);
    EXPECT_TRUE(a->cursorRectIsFromPreviousCharacter);
    EXPECT_FALSE(a->beginningOfParagraphRect);
    // An outside box is treated more mildly than one that is too wide: the caret is dropped, but
    // the typing attributes are still read.
    EXPECT_TRUE(a->typingAttributes) << "the style is still read";

    // A field without extent cannot be checked against: both boxes are taken.
    f.setFrame(CGRect(kFieldFrame.minX(), kFieldFrame.minY(), 0, 0));
    const auto unchecked = build(f);
    ASSERT_TRUE(unchecked);
    EXPECT_EQ(unchecked->cursorRect, outside);
    EXPECT_EQ(unchecked->beginningOfParagraphRect, farStart);
}

// The start of the line is found in the text that was read, which may be a window cut from the
// field, and must be turned into the element's own offset before its box is asked for. The starts
// count from the field's first unit: "first line" is 10 units and its break the 11th, so "second"
// starts at 11; CR and LF are two units, so after "first" the next line starts at 7.
TEST_F(BuildCursorAttributesTest, TheParagraphStartIsTheFirstCharacterOfTheCaretsLineInTheElementsNumbering) {
    const struct {
        const char* name;
        std::string text;
        std::optional<std::int64_t> start;  // the element's offset of the box, none for no box
        std::int64_t firstVisibleLine = 0;
    } cases[] = {
        {"after a line break", "first line\nsecond", 11},
        {"on a single line", "Hello", 0},
        {"a text ending in a line break", "first line\n", std::nullopt},
        {"after a CR LF pair", "first\r\nsecond", 7},
        // The window of 6,900 units before the caret begins 300 units into the field.
        {"in a cut window", lines(7000) + "\ntail", 7000 / 70 * 70 + 1, 99},
    };
    for (const auto& c : cases) {
        SimElement& f = nativeField(c.text);
        // Boxes outside the field are refused, and a text of a hundred lines does not fit into 300
        // points. Scrolling brings the caret's line into the field, so that a box for its start
        // can be accepted. There, the 7,000 units are followed by one more break, which puts the
        // "t" of "tail" at 7,001.
        f.text()->scrollToLine(c.firstVisibleLine);
        const auto a = build(f);
        ASSERT_TRUE(a) << c.name;
        if (c.start) {
            EXPECT_EQ(a->beginningOfParagraphRect, f.text()->characterBox(*c.start)) << c.name;
        } else {
            // After a final line break the caret's line has no character, so there is nothing
            // whose box could mark its start.
            EXPECT_FALSE(a->beginningOfParagraphRect) << c.name;
        }
    }
}

// A window cut in the middle of a line starts with a fragment that reads like a line but is none.
// It is dropped only when enough text remains, because a short remainder would leave the prompt
// with too little context.
TEST_F(BuildCursorAttributesTest, TheFragmentLineAtACutEdgeGoesWhenEnoughRemainsWithoutIt) {
    // The window before the caret starts inside the first run of letters.
    const struct {
        std::size_t lastLine;
        bool dropped;
    } cases[] = {{150, false}, {250, true}};
    for (const auto& c : cases) {
        const std::string last(c.lastLine, 'b');
        // With 150 letters at the end the text has 7,051 units, so a window of 6,900 starts at
        // 151, among the "a"s. Dropping that fragment would leave 150 units, too few, and the
        // whole window stays. With 250 at the end the remainder is enough and only the "b"s are
        // left.
        SimElement& f = nativeField(std::string(6900, 'a') + "\n" + last);
        const auto a = build(f);
        ASSERT_TRUE(a) << c.lastLine;
        if (c.dropped) {
            EXPECT_EQ(a->textUpToCursorSanitized, last) << c.lastLine;
        } else {
            EXPECT_EQ(unicode::utf16Length(a->textUpToCursorSanitized), 6900u) << c.lastLine;
        }
        // Holds in both cases: the drop takes lines from the cut edge and does not touch the line
        // the caret is on.
        EXPECT_EQ(a->textUpToCursorSanitizedLastLine, last);
    }
}

TEST_F(BuildCursorAttributesTest, TheNotesListIsReadWithItsListMarkers) {
    // The items are given as plain words with a level. The "- " expected before "milk" is
    // therefore not part of the item text and has to come from how the list is read.
    SimElement& area = sim::addNotesTextArea(editorWindow, {{"Shopping"}, {"milk", 1}, {"bread", 1}}, kFieldFrame);
    // The list sits in the fixture's editor window; the identifier passed here is what says Notes.
    const auto a = build(area, "com.apple.Notes");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->extractionApproach, Approach::stringForRange);
    EXPECT_NE(a->textUpToCursorSanitized.find("- milk"), std::string::npos) << a->textUpToCursorSanitized;
    EXPECT_EQ(a->textUpToCursorSanitizedLastLine.find("bread") != std::string::npos, true);
}

TEST_F(BuildCursorAttributesTest, WordsSharedRangeShiftsTheSelectionIntoTheElementsText) {
    sim::SimApp& word = launch(kWord);
    const std::string text = "The quick brown fox jumps over the lazy dog again.";  // 50 units
    // The shared range says that the element's 50 units are units 10 to 59 of a larger text. Word
    // reports selections in that larger numbering, so the reported 25 means 25 - 10 = 15 in the
    // element, just after "The quick brown".
    const auto doc = sim::addWordDocument(word, {.text = text, .sharedCharacterRange = CFRange{10, 50}});
    doc.field->text()->select(CFRange{15, 0});  // reported as 25

    const auto inside = build(*doc.field, kWord);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->extractionApproach, Approach::value) << "no range queries with an offset";
    EXPECT_EQ(inside->textUpToCursorSanitized, text.substr(0, 15));
    EXPECT_EQ(inside->textAfterCursorSanitized, text.substr(15));

    // A selection outside the shared range is read where it is reported.
    doc.field->answerWith(NSAccessibilitySelectedTextRangeAttribute, CFType(AXValue(CFRange{5, 0})));
    const auto outside = build(*doc.field, kWord);
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->extractionApproach, Approach::stringForRange);
    EXPECT_EQ(outside->textUpToCursorSanitized, text.substr(0, 5));
}

// Word's boxes come in coordinates of its own and are turned into screen coordinates only when the
// bundle identifier is Word's. The second half reads an equal document under another identifier to
// show that neither this conversion nor the default font reaches other applications.
TEST_F(BuildCursorAttributesTest, WordsOwnCoordinatesAreConvertedAndItsDefaultFontApplies) {
    sim::SimApp& word = launch(kWord);
    const auto doc = sim::addWordDocument(word, {.text = "Dear Sir", .zoomPercent = 125});
    const auto a = build(*doc.field, kWord);
    ASSERT_TRUE(a);
    // "Dear Sir" has 8 units, so the last character, the one measured, is at offset 7. The edges
    // are compared with a small tolerance because the conversion goes through floating-point
    // arithmetic.
    const CGRect before = doc.field->text()->characterBox(7);
    ASSERT_TRUE(a->cursorRect);
    EXPECT_NEAR(a->cursorRect->minX(), before.minX(), 1e-9);
    EXPECT_NEAR(a->cursorRect->minY(), before.minY(), 1e-9);
    EXPECT_NEAR(a->cursorRect->width(), before.width(), 1e-9);
    EXPECT_TRUE(a->cursorRectIsFromPreviousCharacter);
    // The text reports no font: Word's default at the zoom, 10 points at 100 %.
    ASSERT_TRUE(a->typingAttributes && a->typingAttributes->font);
    // The default of 10 points scaled by the zoom of 125 %: 10 * 1.25 = 12.5.
    EXPECT_DOUBLE_EQ(a->typingAttributes->font->pointSize(), 12.5);
    EXPECT_TRUE(a->typingAttributes->textColor);

    // The same box 30 points outside the field in any other application: no caret.
    sim::SimApp& other = launch("com.example.Writer");
    const auto plain = sim::addWordDocument(other, {.text = "Dear Sir", .zoomPercent = 125});
    const auto b = build(*plain.field, "com.example.Writer");
    ASSERT_TRUE(b);
    // Left unconverted, the same kind of box falls outside the field and is refused like any other
    // outside box.
    EXPECT_FALSE(b->cursorRect);
    ASSERT_TRUE(b->typingAttributes);
    EXPECT_FALSE(b->typingAttributes->font) << "no default font outside Word";
}

TEST_F(BuildCursorAttributesTest, SelectionsThatAreNoValidRangeGiveNothingAndACaptureLine) {
    // The capture has to be prepared and running before the first build, since what a build notes
    // without one is not kept.
    DLS::shared().prepareCapture();
    DLS::shared().resumeAtLaunch();
    const struct {
        // Used in the failure messages; the rule is in the other two columns. A value that is a
        // range but not a valid one leaves one line, and a value that is no range at all leaves
        // none. The largest location plus 5 must be caught without adding the two, as the sum does
        // not fit.
        const char* name;
        CFType selection;
        std::size_t captureLines;
    } cases[] = {
        {"not found", CFType(AXValue(CFRange{NSNotFound, 0})), 1},
        {"a negative location", CFType(AXValue(CFRange{-1, 0})), 1},
        {"a negative length", CFType(AXValue(CFRange{2, -1})), 1},
        {"an overflowing end", CFType(AXValue(CFRange{kLargest - 1, 5})), 1},
        {"no range", CFType(std::string("3")), 0},
        // A valid range beyond the text: each strategy notes its own refusal.
        {"out of the text", CFType(AXValue(CFRange{40, 0})), 2},
    };
    for (const auto& c : cases) {
        SimElement& f = nativeField("Hello world");
        f.answerWith(NSAccessibilitySelectedTextRangeAttribute, c.selection);
        // One capture runs through the whole table and keeps growing, so a case is judged by the
        // lines added since this point.
        const std::size_t before = captured().size();
        EXPECT_FALSE(build(f)) << c.name;
        const auto lines = captured();
        EXPECT_EQ(lines.size() - before, c.captureLines) << c.name;
        for (std::size_t i = before; i < lines.size(); ++i) {
            // A line names the application, so a refusal can be traced to it, and must not carry
            // the field's content.
            EXPECT_NE(lines[i].find("in com.apple.TextEdit"), std::string::npos) << lines[i];
            EXPECT_EQ(lines[i].find("Hello"), std::string::npos) << "never the text";
        }
    }
}

// Depends on TearDown having stopped the capture of an earlier test; the refusal itself is the
// same as in the table above.
TEST_F(BuildCursorAttributesTest, TheNotFoundSelectionAddsNoLineWithoutACapture) {
    SimElement& f = nativeField("Hello world");
    f.answerWith(NSAccessibilitySelectedTextRangeAttribute, CFType(AXValue(CFRange{NSNotFound, 0})));
    EXPECT_FALSE(build(f));
    EXPECT_TRUE(captured().empty());
}

TEST_F(BuildCursorAttributesTest, CountsAndValuesBeyondTheLimitsAreNeverRead) {
    // A count above the limit that the range strategy cannot serve: the value is not read.
    SimElement& counted = nativeField("Hello world", std::nullopt, {.reportedCharacterCount = 1'000'000});
    sim.desktop().clearReadCounts();
    EXPECT_FALSE(build(counted));
    EXPECT_EQ(reads(counted, NSAccessibilityValueAttribute), 0);

    // A field that does not report its count and whose value holds a million units.
    SimElement& huge = nativeField("", 10, {.generatedLength = 1'000'000});
    huge.failRead(NSAccessibilityNumberOfCharactersAttribute, kAXErrorNoValue);
    EXPECT_FALSE(build(huge));

    // The value strategy cannot cut the value at the selection.
    SimElement& beyond = nativeField("Hello");
    beyond.failRead(NSAccessibilityNumberOfCharactersAttribute, kAXErrorNoValue);
    // Location 9 in a text of 5 units: cutting there would reach past the end, so the field gives
    // nothing.
    beyond.answerWith(NSAccessibilitySelectedTextRangeAttribute, CFType(AXValue(CFRange{9, 0})));
    EXPECT_FALSE(build(beyond));
}

TEST_F(BuildCursorAttributesTest, AMillionCharacterFieldIsReadThroughItsWindowsOnTheRangeRoute) {
    // The same length that is refused on the value route is fine here, because the cost depends on
    // the windows and not on the field.
    SimElement& f = nativeField("", 500'000, {.generatedLength = 1'000'000});
    sim.desktop().clearReadCounts();
    const auto a = build(f);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->extractionApproach, Approach::stringForRange);
    EXPECT_EQ(a->fieldCharacterCount, 1'000'000);
    EXPECT_EQ(reads(f, NSAccessibilityValueAttribute), 0);
    // One read per side also means that no window is asked for twice, for instance when the start
    // of the line is looked up.
    EXPECT_EQ(reads(f, NSAccessibilityStringForRangeParameterizedAttribute), 2) << "one window on each side";
    EXPECT_LE(unicode::utf16Length(a->textUpToCursorSanitized), 6900u);
    EXPECT_LE(unicode::utf16Length(a->textAfterCursorSanitized), 6900u);
    // The 20 units right before the caret at 500,000, generated from their offset. Comparing their
    // last line proves the window ends exactly at the caret, whatever the cleaning does to a line
    // break among them.
    const std::string expectedTail = sim::SimTextModel::generatedText(500'000 - 20, 20);
    EXPECT_TRUE(a->textUpToCursorSanitized.ends_with(CursorAttributes::lastLine(expectedTail)));
}

TEST_F(BuildCursorAttributesTest, DebugEntriesAreWrittenOnlyWithTheirSwitchAndCarryNoText) {
    DLS::shared().prepareCapture();
    DLS::shared().resumeAtLaunch();
    SimElement& f = nativeField("secret words");
    ASSERT_TRUE(build(f));
    // Taken after a build without the switch, so ordinary lines are already included and the
    // difference below belongs to the second build.
    const std::size_t quiet = captured().size();

    // The switch adds entries to the running capture. The field's text holds the word "secret" so
    // that a leak into any of the lines would show.
    CursorAttributes::extractionDebugLogging().setValue(true);
    ASSERT_TRUE(build(f));
    CursorAttributes::extractionDebugLogging().reset();
    const auto lines = captured();
    EXPECT_GE(lines.size(), quiet + 4) << "the entries of a completed build";
    for (const auto& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

// ---- Text-marker route ---------------------------------------------------------------------

class TextMarkerRouteTest : public BuildCursorAttributesTest {
protected:
    // Runs beside the base fixture's editor, with its own window for web fields. The window is
    // built on the application, so the order of the two declarations matters.
    sim::SimApp& browser = launch(kBrowser);
    sim::SimWindow& window = windowOf(browser);
};

TEST_F(TextMarkerRouteTest, AWebFieldWithAValueIsCutFromTheValueAtTheMarkerCaret) {
    // "Hello world" and its break take 12 units and "second" 6 more, so the caret at 18 stands
    // right after "second". The line starts at 12, which is the box expected for the start of the
    // paragraph.
    SimElement& f = webField(window, "Hello world\nsecond line", 18);
    const auto a = build(f, kBrowser);
    ASSERT_TRUE(a);
    // The markers say where the caret is and the value supplies the text that is cut there; the
    // combination has an approach of its own.
    EXPECT_EQ(a->extractionApproach, Approach::hybrid);
    EXPECT_EQ(a->textUpToCursorSanitized, "Hello world\nsecond");
    EXPECT_EQ(a->textUpToCursorSanitizedLastLine, "second");
    EXPECT_EQ(a->textAfterCursorSanitized, " line");
    EXPECT_FALSE(a->isAtEndOfLine);
    EXPECT_EQ(a->cursorRect, f.text()->caretRect());
    // The marker route measures the caret itself, where the range route measures the character
    // before it.
    EXPECT_FALSE(a->cursorRectIsFromPreviousCharacter);
    EXPECT_EQ(a->beginningOfParagraphRect, f.text()->characterBox(12));
    ASSERT_TRUE(a->typingAttributes && a->typingAttributes->font);
    EXPECT_EQ(a->typingAttributes->font->pointSize(), 13);
}

TEST_F(TextMarkerRouteTest, MarkerTextThatDisagreesWithTheValueGivesNothing) {
    SimElement& f = webField(window, "Hello world", 5);
    // The value no longer holds what the markers read. There is no telling which of the two is on
    // screen, so the build gives nothing instead of picking one.
    f.text()->setQuirks({.reportedValue = "Something else entirely"});
    EXPECT_FALSE(build(f, kBrowser));
    // Spacing alone is no disagreement.
    f.text()->setQuirks({.reportedValue = "Hello  world\n"});
    f.text()->select(CFRange{11, 0});
    const auto spaced = build(f, kBrowser);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->extractionApproach, Approach::textMarker) << "the value does not place the caret";
    EXPECT_EQ(spaced->textUpToCursorSanitized, "Hello world");
}

TEST_F(TextMarkerRouteTest, MarkerReadsThatFailGiveNothing) {
    // A failed read must not pass for an empty field: the result is no snapshot, not one with
    // empty texts.
    SimElement& f = webField(window, "", 0);  // no value: the markers alone are read
    f.failRead(kAXStringForTextMarkerRangeParameterizedAttribute, kAXErrorCannotComplete);
    EXPECT_FALSE(build(f, kBrowser));
}

TEST_F(TextMarkerRouteTest, TheDocumentEditorsPageIsReadThroughMarkersWithoutItsValue) {
    const auto page = sim::addDocsPage(window, {.family = sim::BrowserFamily::chrome,
                                                .field = {.text = "Dear team,\nthe plan", .fontSize = 11},
                                                .names = testing::documentEditorPageNames()});
    // "Dear team," and its break are 11 units and "the " 4 more, so the caret at 15 stands before
    // "plan". The space before the caret has to survive the cleaning.
    page.field->text()->select(CFRange{15, 0});
    sim.desktop().clearReadCounts();
    const auto a = build(*page.field, kBrowser, true);
    ASSERT_TRUE(a);
    // The third argument of build marks the page as an online document; from then on its value is
    // not even asked for.
    EXPECT_EQ(reads(*page.field, NSAccessibilityValueAttribute), 0);
    EXPECT_EQ(a->extractionApproach, Approach::textMarker);
    EXPECT_EQ(a->textUpToCursorSanitized, "Dear team,\nthe ");
    EXPECT_EQ(a->textAfterCursorSanitized, "plan");
    EXPECT_EQ(a->cursorRect, page.field->text()->caretRect()) << "the page's caret element";
    EXPECT_FALSE(a->cursorRectIsFromPreviousCharacter);
}

// Where the caret's line begins tells two lines that read the same apart; it is known only
// where the reading knows the caret's offset in the field and the whole line before it.
TEST_F(TextMarkerRouteTest, TheCaretLinesStartIsKnownWhereTheCaretsOffsetIs) {
    // Two lines with the same words: "See the exa" starts at 2 and again at 16. With the caret at
    // 13 or at the end, the last line reads the same, and only the start offset tells which one it
    // is.
    const std::string twice = "A\nSee the exa\nA\nSee the exa";
    // Longer than the window of 6,900 units, so a reading from the end does not reach the line's
    // start. A break after it, at 7,000, puts the next line at 7,001, inside the window again.
    const std::string longLine(7000, 'a');
    // The caret is at 15 in the simulated page, but an online document's reading does not know the
    // offset, so no start is expected.
    const auto docsPage = [this] {
        const auto page = sim::addDocsPage(window, {.family = sim::BrowserFamily::chrome,
                                                    .field = {.text = "Dear team,\nthe plan", .fontSize = 11},
                                                    .names = testing::documentEditorPageNames()});
        page.field->text()->select(CFRange{15, 0});
        return build(*page.field, kBrowser, true);
    };
    const struct {
        const char* name;
        // Stored as functions so that a field is created and read only when its case runs; created
        // up front, they would all be on the desktop at once.
        std::function<std::optional<CursorAttributes>()> read;
        std::optional<std::int64_t> lineStart;
    } cases[] = {
        {"ranges, the second line", [&] { return build(nativeField(twice, 13)); }, 2},
        {"ranges, the fourth line", [&] { return build(nativeField(twice)); }, 16},
        {"ranges, a line longer than the window", [&] { return build(nativeField(longLine)); }, std::nullopt},
        {"ranges, a line break inside the window", [&] { return build(nativeField(longLine + "\nxy")); }, 7001},
        {"markers cut from the value",
         [&] { return build(webField(window, "Hello world\nsecond line", 18), kBrowser); }, 12},
        {"markers alone", [&] { return build(webField(window, "A\nSee\nA\nSee", std::nullopt), kBrowser); }, 8},
        {"an online document", docsPage, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<CursorAttributes> a = c.read();
        ASSERT_TRUE(a) << c.name;
        EXPECT_EQ(a->caretLineStart, c.lineStart) << c.name;
    }
    // A text derived from a reading was not read: it says nothing of where its line begins.
    const std::optional<CursorAttributes> read = build(nativeField(twice));
    ASSERT_TRUE(read && read->caretLineStart);
    // Even with the line's beginning unchanged, adding one letter makes the text a derived one,
    // and the known offset is dropped.
    EXPECT_FALSE(CursorAttributes::withTextUpToCursor(*read, read->textUpToCursorSanitized + "m").caretLineStart);
}

TEST_F(TextMarkerRouteTest, AHiddenInputEditorIsReadFromTheElementThatShowsItsText) {
    auto page = sim::addHiddenInputEditor(
        window, {.frame = CGRect(100, 100, 900, 300), .lines = {"Hello there", "General Kenobi"}, .fontSize = 10});
    page.placeCaret(1, 8);
    const auto a = build(*page.input, kBrowser);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->extractionApproach, Approach::textMarker);
    // Checks only the end, as the lines above the caret may be part of the text too.
    EXPECT_TRUE(a->textUpToCursorSanitized.ends_with("General ")) << a->textUpToCursorSanitized;
    EXPECT_EQ(a->textAfterCursorSanitized, "Kenobi");
    EXPECT_EQ(a->cursorRect, page.visibleCaret(1, 8));
    EXPECT_TRUE(a->typingAttributes);
    EXPECT_EQ(a->beginningOfParagraphRect, page.lines[1]->text()->characterBox(0));
}

TEST_F(TextMarkerRouteTest, ACaretElementWhoseLineIsNotFoundGivesNothingInNotion) {
    sim::SimApp& notion = launch("notion.id");
    sim::SimWindow& w = windowOf(notion);
    // The same block is read twice. Under Notion's identifier the line around the caret must be
    // found, and failing that there is no snapshot; under the browser's identifier the same
    // element is read normally.
    SimElement& block =
        *sim::addLineLessWebField(w, "https://www.notion.so/page", {.frame = kFieldFrame, .text = "To do"}).field;
    EXPECT_FALSE(build(block, "notion.id"));
    // Only Notion's caret element is asked.
    EXPECT_TRUE(build(block, kBrowser));
}

TEST_F(TextMarkerRouteTest, AFlatCaretBoxFallsBackToTheCharacterBefore) {
    SimElement& f = webField(window, "Hello", 5);
    const CGRect caret = f.text()->caretRect();
    // A caret box without height cannot place anything. The character before, the "o" at offset 4,
    // is measured instead and the flag says so.
    f.text()->replaceBounds(CFRange{5, 0}, CGRect(caret.minX(), caret.minY(), 1, 0));
    const auto a = build(f, kBrowser);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->cursorRect, f.text()->characterBox(4));
    EXPECT_TRUE(a->cursorRectIsFromPreviousCharacter);

    // Nothing before the caret: no box at all.
    f.text()->select(CFRange{0, 0});
    const CGRect start = f.text()->caretRect();
    // At offset 0 there is no character to fall back on. The result is a missing box without
    // suppression, unlike a box that is too wide.
    f.text()->replaceBounds(CFRange{0, 0}, CGRect(start.minX(), start.minY(), 1, 0));
    const auto b = build(f, kBrowser);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->cursorRect);
    EXPECT_FALSE(b->completionsSuppressed);
}

// The limit is inclusive here as well: 100 points pass and 100.5 do not. A box that is too wide is
// not replaced by the character before the caret, as a flat one is; it suppresses completions and
// leaves out the style and the start of the line.
TEST_F(TextMarkerRouteTest, ACaretBoxWiderThanTheMaximumSuppressesCompletions) {
    const struct {
        CGFloat width;
        bool accepted;
    } cases[] = {{100, true}, {100.5, false}};
    for (const auto& c : cases) {
        SimElement& f = webField(window, "Hello", 5);
        const CGRect caret = f.text()->caretRect();
        // Keeps the caret's real position and height, so the width alone decides.
        const CGRect box(caret.minX(), caret.minY(), c.width, caret.height());
        f.text()->replaceBounds(CFRange{5, 0}, box);
        const auto a = build(f, kBrowser);
        ASSERT_TRUE(a) << c.width;
        EXPECT_EQ(a->completionsSuppressed, !c.accepted) << c.width;
        EXPECT_EQ(a->cursorRect.has_value(), c.accepted) << c.width;
        EXPECT_EQ(a->typingAttributes.has_value(), c.accepted) << c.width;
        EXPECT_EQ(a->beginningOfParagraphRect.has_value(), c.accepted) << c.width;
    }
}

TEST_F(TextMarkerRouteTest, FirefoxWithTextMirroringReportsNoCaretButEverythingElse) {
    sim::SimApp& firefox = launch(kFirefox);
    sim::SimWindow& w = windowOf(firefox);
    SimElement& f = webField(w, "Hello world", 11);
    ASSERT_TRUE(build(f, kFirefox)->cursorRect) << "no mirroring without the override";

    // Installed for the rest of the test only. The lookup answers for one identifier, so the same
    // field read under another browser's name at the end still has its caret.
    const ScopedInstall mirroring(&CursorAttributesBuilder::installTextMirroringLookup,
                                  std::make_shared<CursorAttributesBuilder::TextMirroringLookup>(
                                      [](std::string_view bundleIdentifier) { return bundleIdentifier == kFirefox; }));
    const auto a = build(f, kFirefox);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->cursorRect);
    // Mirroring leaves the caret out on purpose rather than failing to measure it, so there is no
    // fallback to the character before; the text, the style and the start of the line are read as
    // usual.
    EXPECT_FALSE(a->cursorRectIsFromPreviousCharacter);
    EXPECT_EQ(a->textUpToCursorSanitized, "Hello world");
    EXPECT_TRUE(a->typingAttributes);
    EXPECT_EQ(a->beginningOfParagraphRect, f.text()->characterBox(0));
    // Mirroring is a browser's: another one keeps its caret.
    EXPECT_TRUE(build(f, kBrowser)->cursorRect);
}

TEST_F(TextMarkerRouteTest, AMillionCharacterFieldGivesNothingWithoutReadingItsValue) {
    // Created empty; the quirk supplies the million units, and the selection follows once they
    // exist. Here the reported count alone stops the build.
    SimElement& f = webField(window, "", std::nullopt);
    f.text()->setQuirks({.generatedLength = 1'000'000});
    f.text()->select(CFRange{500'000, 0});
    sim.desktop().clearReadCounts();
    EXPECT_FALSE(build(f, kBrowser));
    EXPECT_EQ(reads(f, NSAccessibilityValueAttribute), 0);

    // Without a count, the field's marker range measures it before any text is read.
    SimElement& counted = webField(windowOf(launch("com.example.Other")), lines(1'000'000), 500'000);
    counted.failRead(NSAccessibilityNumberOfCharactersAttribute, kAXErrorNoValue);
    sim.desktop().clearReadCounts();
    EXPECT_FALSE(build(counted, kBrowser));
    EXPECT_EQ(reads(counted, NSAccessibilityValueAttribute), 0);
    EXPECT_EQ(sim.desktop().textUnitsRead(counted.app().pid()), 0);

    // Markers that measure nothing (the generated text has none): the value is read and
    // dropped for its length.
    f.failRead(NSAccessibilityNumberOfCharactersAttribute, kAXErrorNoValue);
    EXPECT_FALSE(build(f, kBrowser));
    EXPECT_EQ(reads(f, NSAccessibilityValueAttribute), 1);
}

// Numbered words, ten a line, `length` units: every line occurs once.
std::string numberedWords(std::size_t length) {
    std::string out;
    // Lines that occur only once keep a window taken from the wrong place from looking right. The
    // loop runs past the length and the resize cuts it exactly, even inside a word: 10 units give
    // "word0 word".
    for (std::size_t i = 0; out.size() < length; ++i) out += "word" + std::to_string(i) + (i % 10 == 9 ? "\n" : " ");
    out.resize(length);
    return out;
}

// What a field read in windows gives, against the same field read whole (its markers for
// indexes refused): everything but the approach is the same, and only the windows are read.
TEST_F(TextMarkerRouteTest, AFieldLongerThanBothWindowsIsReadInWindowsAsItWouldBeWhole) {
    constexpr std::int64_t kWindow = 6900;
    const std::string words = numberedWords(100'000);
    // Accented letters written as two scalars near the cut edges: each counts once.
    std::string accents = words;
    // The index counts bytes and a replacement adds two, so five bytes hold one accented letter
    // and two plain ones: 4 units but 3 characters. A window of 6,900 units there holds only 5,175
    // characters, which forces the builder to read further. The caret of that case, 6,903 units
    // in, falls between two plain letters, not inside an accented one.
    for (std::size_t at = 30'000; at < 30'000 + 2 * kWindow; at += 5) accents.replace(at, 1, "e\u0301");
    // The two windows and the caret's line; a window short of W characters is read again.
    constexpr std::int64_t kWindows = 2 * (kWindow + 100);
    const struct {
        const char* name;
        std::string text;
        CFRange selection;
        std::int64_t unitsRead;
        bool beforeAWrap = false;  // the caret moved before the space that ends a wrapped line
    } cases[] = {
        {"the caret in the middle", words, {50'000, 0}, kWindows},
        {"near the start", words, {100, 0}, kWindows},
        {"near the end", words, {99'950, 0}, kWindows},
        {"at the end", words, {100'000, 0}, kWindows},
        {"at the end of a line", words, {static_cast<std::int64_t>(words.find('\n', 50'000)), 0}, kWindows},
        {"a selection", words, {50'000, 40}, kWindows + 40},
        {"characters of two units", accents, {30'000 + kWindow + 3, 0}, 5 * kWindow},
        {"before the space that ends a wrapped line", words, {50'000, 0}, kWindows, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new application per case, so that the units counted for its process are this case's
        // alone.
        sim::SimApp& app = launch("com.example.Browser");
        SimElement& f = webField(windowOf(app), c.text, std::nullopt);
        f.text()->select(c.selection);
        if (c.beforeAWrap) {
            for (const auto& line : f.text()->currentLayout().lines()) {
                // A line that starts after a space, not after a line break, was wrapped by the
                // layout. The caret goes one unit back, before that space. The start is greater
                // than the selection's location, so the index is at least 0, and since these words
                // are plain ASCII, a byte index is a unit index.
                if (line.start > c.selection.location && c.text[static_cast<std::size_t>(line.start - 1)] == ' ') {
                    f.text()->select(CFRange{line.start - 1, 0});
                    break;
                }
            }
        }
        sim.desktop().clearReadCounts();
        const auto windowed = build(f, kBrowser);
        ASSERT_TRUE(windowed);
        EXPECT_EQ(windowed->extractionApproach, Approach::textMarker);
        EXPECT_EQ(reads(f, NSAccessibilityValueAttribute), 0);
        EXPECT_LT(sim.desktop().textUnitsRead(app.pid()), c.unitsRead);
        if (c.beforeAWrap) {
            // The rest of the row is only the space the wrap hides, so the caret counts as at the
            // end of its line although the text goes on.
            EXPECT_TRUE(windowed->isAtEndOfLine) << "text follows on the next line";
        }

        // Without markers for indexes no window can be placed, so the same field is now read whole
        // and serves as the expected result.
        f.failRead(kAXTextMarkerForIndexParameterizedAttribute, kAXErrorParameterizedAttributeUnsupported);
        auto whole = build(f, kBrowser);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->textUpToCursorSanitized, windowed->textUpToCursorSanitized);
        EXPECT_EQ(whole->textAfterCursorSanitized, windowed->textAfterCursorSanitized);
        // The approach is the one field allowed to differ. Aligning it lets the comparison cover
        // everything else in the snapshot, boxes and line start included.
        whole->extractionApproach = windowed->extractionApproach;
        EXPECT_EQ(*whole, *windowed);
    }
}

TEST_F(TextMarkerRouteTest, AnOrdinaryFieldIsReadAsBeforeWhetherOrNotItMakesMarkersForIndexes) {
    // Start, middle and end of 5,000 units. The text is shorter than both windows together,
    // 13,800, so windows would save nothing and no marker for an index is asked for.
    for (const std::int64_t caret : {0, 2'500, 5'000}) {
        SCOPED_TRACE(caret);
        sim::SimApp& app = launch("com.example.Browser");
        SimElement& f = webField(windowOf(app), numberedWords(5'000), caret);
        sim.desktop().clearReadCounts();
        const auto withIndexes = build(f, kBrowser);
        // Kept before the counters are cleared for the second build. Equal counts show that the
        // refused attribute costs an ordinary field no extra message, not even a failed attempt.
        const int messages = sim.desktop().readCount(app.pid());
        ASSERT_TRUE(withIndexes);
        EXPECT_EQ(reads(f, kAXTextMarkerForIndexParameterizedAttribute), 0);

        f.failRead(kAXTextMarkerForIndexParameterizedAttribute, kAXErrorParameterizedAttributeUnsupported);
        sim.desktop().clearReadCounts();
        EXPECT_EQ(build(f, kBrowser), withIndexes);
        EXPECT_EQ(sim.desktop().readCount(app.pid()), messages);
    }
}

// ---- Terminals -------------------------------------------------------------------------------

class TerminalTest : public BuildCursorAttributesTest {
protected:
    // A terminal of the simulated desktop; terminals expose ranges only, no text markers.
    sim::SimTerminal& open() {
        // Held through pointers because open returns a reference: when a second terminal is added
        // the vector may move its pointers, but the terminals stay where they are.
        terminals.push_back(std::make_unique<sim::SimTerminal>(sim.desktop(), sim::TerminalSpec{.columns = 60}));
        sim::SimTerminal& t = *terminals.back();
        t.field().text()->setQuirks({.noTextMarkers = true});
        return t;
    }
    // The cache, the prediction and the reuse of a cache are all switched off, so a reading
    // depends only on the terminal's screen or on the result passed in its place.
    static std::optional<CursorAttributes> read(const sim::SimTerminal& t,
                                                const std::optional<TS::ExtractionResult>& override = std::nullopt) {
        return buildCursorAttributes(t.field().element(), t.shape().bundleIdentifier, false, nullptr, std::nullopt,
                                     override, false);
    }

    // Belongs to the derived fixture and so is destroyed before the base's desktop, which the
    // terminals were made on.
    std::vector<std::unique_ptr<sim::SimTerminal>> terminals;
};

TEST_F(TerminalTest, TheLastPageIsReadWhenItShowsAnAgentsPromptAndTheSelectionOtherwise) {
    sim::SimTerminal& agent = open();
    agent.print("$ claude");
    agent.showAgent({.output = {"Read 12 lines of parser.cpp"}});
    agent.type("fix the bug");
    const auto a = read(agent);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->extractionApproach, Approach::terminalLastPage);
    EXPECT_EQ(a->textUpToCursorSanitized, "fix the bug");
    EXPECT_EQ(a->textAfterCursorSanitized, "");
    ASSERT_TRUE(a->environmentContext);
    EXPECT_NE(a->environmentContext->find("Read 12 lines of parser.cpp"), std::string::npos) << *a->environmentContext;
    EXPECT_EQ(a->environmentContextSource, EnvironmentContextSource::tuiAgent);
    // The caret follows the input: no spaces after it, the box of its last character.
    const std::int64_t end = agent.cursorOffset();
    const AXUIElement field = agent.field().element();
    EXPECT_TRUE(a->isAtEndOfLine);
    EXPECT_EQ(a->cursorRect, boundsForRange(field, AXValue(CFRange{end - 1, 1})));
    EXPECT_TRUE(a->cursorRectIsFromPreviousCharacter);
    EXPECT_EQ(a->beginningOfParagraphRect, boundsForRange(field, AXValue(CFRange{end - 11, 1})))
        << "the input's first character, though rows follow the prompt";
    // The reader reads the last page whatever caret the terminal reports.
    agent.setAccessibilityCaret(3);
    const auto elsewhere = read(agent);
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->extractionApproach, Approach::terminalLastPage);
    EXPECT_EQ(elsewhere->textUpToCursorSanitized, "fix the bug");
    EXPECT_FALSE(elsewhere->isAtEndOfLine) << "a caret inside the input";
    // The caller's cache is handed to the reader, which keeps its reading there.
    TS::ExtractionCache cache;
    ASSERT_TRUE(buildCursorAttributes(field, agent.shape().bundleIdentifier, false, &cache));
    EXPECT_TRUE(cache.result);

    sim::SimTerminal& shell = open();
    shell.print("$ ls\nparser.cpp\n$ ");
    shell.setPrompt(2, 2);
    shell.type("make");
    // No agent's prompt is on this page, so the reported caret decides: offset 3 cuts the first
    // line to "$ l", and the typed "make" is not part of the text. There is no environment context
    // at all, which differs from an empty one.
    shell.setAccessibilityCaret(3);
    const auto b = read(shell);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->extractionApproach, Approach::stringForRange);
    EXPECT_EQ(b->textUpToCursorSanitized, "$ l");
    EXPECT_FALSE(b->environmentContext);
}

TEST_F(TerminalTest, ATerminalResultGivesTheInputTheAgentsOutputAndItsCaret) {
    sim::SimTerminal& t = open();
    t.showAgent({.output = {"Read 12 lines of parser.cpp"}});
    t.type("fix the bug");
    const std::int64_t end = t.cursorOffset();
    // Measured from the terminal and then put into the result, so the snapshot's caret can be
    // compared with a box that really belongs to the input's last character.
    const auto box = boundsForRange(t.field().element(), AXValue(CFRange{end - 1, 1}));
    ASSERT_TRUE(box);
    TS::ExtractionResult result;
    result.userInput = "fix the bug";
    result.contextBeforeInput = "Read 12 lines of parser.cpp";
    // Zero means that the number of spaces after the input is known to be none, and so the caret
    // is at the end of the line.
    result.detectedTrailingSpaces = 0;
    result.cursorRect = *box;
    const auto a = read(t, result);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->extractionApproach, Approach::terminalLastPage);
    EXPECT_EQ(a->textUpToCursorSanitized, "fix the bug");
    EXPECT_EQ(a->textAfterCursorSanitized, "") << "nothing after a terminal's input";
    EXPECT_TRUE(a->isAtEndOfLine);
    EXPECT_EQ(a->environmentContext, "Read 12 lines of parser.cpp");
    EXPECT_EQ(a->environmentContextDescription, "Previous output of the AI coding agent:");
    EXPECT_EQ(a->environmentContextSource, EnvironmentContextSource::tuiAgent);
    EXPECT_EQ(a->cursorRect, *box);
    EXPECT_TRUE(a->cursorRectIsFromPreviousCharacter);
    EXPECT_FALSE(a->terminalExtractionNeedsConfirmation);
    EXPECT_EQ(a->beginningOfParagraphRect, boundsForRange(t.field().element(), AXValue(CFRange{end - 11, 1})));

    // Unsettled trailing spaces: the confirmation the reader asks for is handed on.
    result.detectedTrailingSpaces.reset();
    result.contextBeforeInput.clear();
    result.needsScreenshotConfirmation = true;
    result.deferredConfirmation = TS::DeferredConfirmation();
    // Distinct values let the comparison show that the confirmation and the retry plan arrive
    // unchanged, not replaced by default ones.
    result.deferredConfirmation->windowID = 7;
    result.deferredConfirmation->assumedTrailingSpaces = 1;
    result.cursorRetryPlan = TS::CursorRetryPlan{TS::CursorAmbiguityReason::captureFailed};
    const auto b = read(t, result);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->isAtEndOfLine);
    EXPECT_EQ(b->environmentContext, "") << "an empty context is still the agent's";
    EXPECT_TRUE(b->terminalExtractionNeedsConfirmation);
    EXPECT_EQ(b->deferredConfirmation, result.deferredConfirmation);
    EXPECT_EQ(b->terminalCursorRetryPlan, result.cursorRetryPlan);

    // Only terminals take a terminal result.
    SimElement& other = nativeField("Hello");
    // Passes the same result, but with an identifier that is no terminal's: the field's own text
    // is read and the result has no effect.
    const auto c = buildCursorAttributes(other.element(), kEditor, false, nullptr, std::nullopt, result, false);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->textUpToCursorSanitized, "Hello");
    EXPECT_FALSE(c->environmentContext);
}

TEST_F(TerminalTest, TheParagraphStartOfATerminalInputIsItsFirstCharacter) {
    sim::SimTerminal& t = open();
    t.print("$ ");
    t.setPrompt(0, 2);
    t.type("make all");
    const std::int64_t end = t.cursorOffset();
    TS::ExtractionResult result;
    // The input's length locates the line's start: 8 units back from the caret is the "m" of "make
    // all". Going by the line that was read would give the "$" of the prompt instead.
    result.userInput = "make all";
    result.detectedTrailingSpaces = 0;
    // The input is taken to end at the caret the text was read at.
    const auto a = read(t, result);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->extractionApproach, Approach::stringForRange);
    EXPECT_EQ(a->beginningOfParagraphRect, boundsForRange(t.field().element(), AXValue(CFRange{end - 8, 1})));
}

// ---- Finishing -------------------------------------------------------------------------------

TEST(FinishTexts, FragmentLinesAtCutEdgesGoOnlyWhenEnoughRemains) {
    // One below and one above the threshold of 200 used in most cases. What is compared with it is
    // the text that would remain, not the length of the fragment.
    const std::string b150(150, 'b');
    const std::string b250(250, 'b');
    const struct {
        const char* name;
        // Before the caret the fragment is the first line, after the caret the last one. Dropping
        // it takes the adjoining breaks along, both of them in "frag", two breaks, 250 letters.
        // Without any break there is no whole line to keep, so the text stays. With a threshold of
        // 0 a single remaining letter is enough.
        std::string before;
        bool beforeTruncated;
        std::string after;
        bool afterTruncated;
        std::int64_t threshold;
        std::string expectedBefore;
        std::string expectedAfter;
    } cases[] = {
        {"150 after the fragment: kept", "frag\n" + b150, true, "", false, 200, "frag\n" + b150, ""},
        {"250 after the fragment: dropped", "frag\n\n" + b250, true, "", false, 200, b250, ""},
        {"not truncated: kept", "frag\n" + b250, false, "", false, 200, "frag\n" + b250, ""},
        {"no line break: all of it", b250, true, "", false, 200, b250, ""},
        {"after the caret, 250 before the fragment", "", false, b250 + "\nfrag", true, 200, "", b250},
        {"after the caret, 150 before the fragment", "", false, b150 + "\nfrag", true, 200, "", b150 + "\nfrag"},
        {"a threshold below 1 always drops", "frag\nx", true, "y\nfrag", true, 0, "x", "y"},
    };
    for (const auto& c : cases) {
        CursorAttributes a;
        CursorAttributesBuilder::finishTexts(a, c.before, c.beforeTruncated, c.after, c.afterTruncated, c.threshold);
        EXPECT_EQ(a.textUpToCursorSanitized, c.expectedBefore) << c.name;
        EXPECT_EQ(a.textAfterCursorSanitized, c.expectedAfter) << c.name;
    }
}

TEST(FinishTexts, TheLastLineItsBytesAndItsDirectionFollowTheCleanedText) {
    CursorAttributes a;
    // The last line starts with a zero-width space, which must be gone before the line, its bytes
    // and its direction are derived; otherwise they would disagree with the cleaned text.
    CursorAttributesBuilder::finishTexts(a, "Hello\n\u200Bשלום", false, "", false, 200);
    EXPECT_EQ(a.textUpToCursorSanitizedLastLine, "שלום") << "the invisible character is cleaned away";
    EXPECT_EQ(a.textUpToCursorSanitizedLastLineUTF8.size(), std::string("שלום").size());
    EXPECT_TRUE(a.isRTL);
    // Direction is judged on the last line alone: the Latin "Hello" on the line above does not
    // make it mixed.
    EXPECT_FALSE(a.isMixedBiDiLine);
}

}  // namespace
}  // namespace quillet
