#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "diagnostics/logging/diagnostic_capture.h"
#include "fieldcontext/cursor_attributes.h"
#include "foundation/text/unicode.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_notes_text_area.h"
#include "platform/sim/sim_test.h"
#include "preferences/preference_keys.h"
#include "preferences/preferences_holder.h"
#include "prompt/prompt_tuning.h"

namespace quillet {
namespace {

using Result = CursorAttributes::TextExtractionResult;
using sim::SimElement;
using sim::SimTextQuirks;

constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kWindow = 6900;  // (600 + 350 + 200) × 6 with nothing stored
constexpr const char* kEditor = "com.apple.TextEdit";
constexpr const char* kTerminal = "com.apple.Terminal";

// "aaaa…" with a line break every 70 units, `length` UTF-16 units in all.
std::string longText(std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += (i % 70 == 69) ? '\n' : static_cast<char>('a' + i % 26);
    return out;
}

std::string tail(const std::string& text, std::size_t units) { return text.substr(text.size() - units); }

TEST(ExtractionWindow, SumsTheThreeSettingsAtSixUnitsATokenOrTwentyFourInTerminals) {
    const struct {
        const char* name;
        PromptContextTokenSettings settings;
        std::int64_t window;
        std::int64_t terminalWindow;
    } cases[] = {
        {"the defaults", {600, 350, 200}, 6900, 27600},
        {"a negative screen-text budget counts as none", {-5, 350, 200}, 3300, 13200},
        {"every setting negative", {-1, -1000, std::numeric_limits<std::int64_t>::min()}, 0, 0},
        {"the sum overflows", {kLargest, 1, 1}, kLargest, kLargest},
        {"the product overflows", {kLargest / 6 + 1, 0, 0}, kLargest, kLargest},
        {"the largest product that fits", {kLargest / 24, 0, 0}, kLargest / 24 * 6, kLargest / 24 * 24},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CursorAttributes::extractionWindowLength(c.settings, false), c.window) << c.name;
        EXPECT_EQ(CursorAttributes::extractionWindowLength(c.settings, true), c.terminalWindow) << c.name;
    }
}

class TextExtractionTest : public sim::SimTest {
protected:
    void TearDown() override {
        MainAppPreferences::sharedInstance().removeValue(PreferenceKeys::maxScreenshotTokens);
        DLS::shared().stopAfterSupportRequest();
        runtime.runUntilIdle();
    }

    SimElement& field(const std::string& text, const SimTextQuirks& quirks = {}) {
        SimElement& f = window.addTextArea({.frame = CGRect(120, 150, 560, 300), .text = text, .fontSize = 10});
        f.text()->setQuirks(quirks);
        return f;
    }
    static std::optional<Result> byValue(const SimElement& f, const std::string& text, std::int64_t location,
                                         std::int64_t length, const char* bundle = kEditor) {
        return CursorAttributes::extractFromValue(f.element(), text, location, length, bundle);
    }
    static std::optional<Result> byRange(const SimElement& f, std::int64_t location, std::int64_t length,
                                         std::int64_t count, bool correction = false, const char* bundle = kEditor) {
        return CursorAttributes::extractByStringForRange(f.element(), location, length, count, bundle, correction);
    }
    // The capture's lines after its header.
    static std::vector<std::string> captured() {
        auto entries = DLS::shared().state().entries;
        if (!entries.empty()) entries.pop_front();
        return {entries.begin(), entries.end()};
    }

    sim::SimApp& editor = sim.desktop().launch({.bundleIdentifier = kEditor, .name = "TextEdit"});
    sim::SimWindow& window = editor.addWindow({.title = "Untitled", .frame = {100, 100, 600, 400}});
};

TEST_F(TextExtractionTest, BothRoutesCutTheTextAtTheSelection) {
    const std::string text = "Hello world";
    const struct {
        const char* name;
        std::int64_t location, length;
        Result expected;
    } cases[] = {
        {"caret at the end", 11, 0, {"Hello world", "Hello world", false, "", false, std::nullopt, {11, 0}}},
        {"caret at the start", 0, 0, {"", "", false, "Hello world", false, std::nullopt, {0, 0}}},
        {"caret inside", 5, 0, {"Hello", "Hello", false, " world", false, std::nullopt, {5, 0}}},
        {"five selected", 6, 5, {"Hello ", "Hello ", false, "", false, "world", {6, 5}}},
        {"all selected", 0, 11, {"", "", false, "", false, "Hello world", {0, 11}}},
    };
    SimElement& f = field(text);
    for (const auto& c : cases) {
        f.text()->select(CFRange{c.location, c.length});
        EXPECT_EQ(byValue(f, text, c.location, c.length), c.expected) << c.name;
        EXPECT_EQ(byRange(f, c.location, c.length, 11), c.expected) << c.name;
    }
}

TEST_F(TextExtractionTest, TheRangeRouteTakesTheSelectedTextFromTheSelectedTextAttribute) {
    SimElement& f = field("Hello world", {.noValue = true});
    f.text()->select(CFRange{6, 5});
    EXPECT_EQ(byRange(f, 6, 5, 11)->selectedText, "world");
    f.answerWith(NSAccessibilitySelectedTextAttribute, "planet");
    EXPECT_EQ(byRange(f, 6, 5, 11)->selectedText, "planet");
    EXPECT_EQ(byRange(f, 6, 0, 11)->selectedText, std::nullopt) << "an empty selection has no text";
    f.answerWith(NSAccessibilitySelectedTextAttribute, 5);
    EXPECT_EQ(byRange(f, 6, 5, 11)->selectedText, std::nullopt) << "an answer that is no string";
    // The value route cuts the selection from the value it was given.
    EXPECT_EQ(byValue(f, "Hello world", 6, 5)->selectedText, "world");
}

TEST_F(TextExtractionTest, TextLongerThanTheWindowIsCutToItOnEachSide) {
    const std::string text = longText(3 * kWindow);
    SimElement& f = field(text);
    const std::int64_t middle = kWindow + 100;
    const std::string before = text.substr(100, kWindow);
    const std::string after = text.substr(middle, kWindow);
    for (const auto& result : {byValue(f, text, middle, 0), byRange(f, middle, 0, 3 * kWindow)}) {
        ASSERT_TRUE(result);
        EXPECT_EQ(result->textUpToCursor, before);
        EXPECT_TRUE(result->textUpToCursorWasTruncated);
        EXPECT_EQ(result->textAfterCursor, after);
        EXPECT_TRUE(result->textAfterCursorWasTruncated);
    }
    // Neither route copies more of the text before than its window.
    EXPECT_EQ(byValue(f, text, middle, 0)->textUpToCursorFull, before);
    EXPECT_EQ(byRange(f, middle, 0, 3 * kWindow)->textUpToCursorFull, before);
    // Exactly the window on each side is not cut.
    const auto exact = byValue(f, text.substr(0, 2 * kWindow), kWindow, 0);
    EXPECT_FALSE(exact->textUpToCursorWasTruncated);
    EXPECT_FALSE(exact->textAfterCursorWasTruncated);
}

// The value route cuts its UTF-8 text by walking to the window without converting the rest:
// its cuts are those of the converted text, also through surrogate pairs and across
// multi-byte letters.
TEST_F(TextExtractionTest, TheUtf8ValueIsCutWhereItsUtf16FormIs) {
    // Letters of one, two, three and four bytes (the last two UTF-16 units).
    std::string text;
    for (std::int64_t units = 0; units < 3 * kWindow; units += 6) text += "\U0001F600\u00E9\u4E2D\na";
    const std::u16string units = unicode::toUtf16(text);
    const auto size = static_cast<std::int64_t>(units.size());
    // Every six units begin with a pair: 6k is its first half, 6k + 1 its second.
    const struct {
        const char* name;
        std::int64_t location, length;
    } cases[] = {
        {"the window's start on a pair's first half", kWindow + 60, 0},
        {"the window's start inside a pair", kWindow + 61, 0},
        {"the caret inside a pair", 61, 0},
        {"a selection ending inside a pair", 60, 7},
        {"the window after ending inside a pair", 6 * 2000 + 1 - kWindow, 0},
        {"at the start", 0, 0},
        {"at the end", size, 0},
        {"everything selected", 0, size},
    };
    SimElement& f = field("");
    for (const auto& c : cases) {
        const auto fromUtf8 = byValue(f, text, c.location, c.length);
        ASSERT_TRUE(fromUtf8) << c.name;
        EXPECT_EQ(*fromUtf8, *CursorAttributes::extractFromValue(f.element(), std::u16string_view(units), c.location,
                                                                 c.length, kEditor))
            << c.name;
    }
    EXPECT_FALSE(byValue(f, text, size + 1, 0)) << "past the end";
}

TEST_F(TextExtractionTest, ATerminalReadsFourTimesAsFar) {
    const std::string text = longText(2 * kWindow);
    SimElement& f = field(text);
    const auto editorRead = byValue(f, text, 2 * kWindow, 0, kEditor);
    const auto terminalRead = byValue(f, text, 2 * kWindow, 0, kTerminal);
    EXPECT_EQ(editorRead->textUpToCursor, tail(text, kWindow));
    EXPECT_TRUE(editorRead->textUpToCursorWasTruncated);
    EXPECT_EQ(terminalRead->textUpToCursor, text);
    EXPECT_FALSE(terminalRead->textUpToCursorWasTruncated);
    EXPECT_EQ(byRange(f, 2 * kWindow, 0, 2 * kWindow, false, kTerminal)->textUpToCursor, text);
}

TEST_F(TextExtractionTest, AHugeFieldIsAskedForNoMoreThanTheWindowOnEachSide) {
    const std::string text = longText(200'000);
    SimElement& f = field(text);
    // Answers scripted for exactly the two windows: any other request reads the real text.
    const std::int64_t caret = 100'000;
    f.answerWith(NSAccessibilityStringForRangeParameterizedAttribute,
                 *AXValueCreate(kAXValueCFRangeType, CFRange{caret - kWindow, kWindow}), std::string(kWindow, 'b'));
    f.answerWith(NSAccessibilityStringForRangeParameterizedAttribute,
                 *AXValueCreate(kAXValueCFRangeType, CFRange{caret, kWindow}), std::string(kWindow, 'c'));
    const auto result = byRange(f, caret, 0, 200'000);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->textUpToCursor, std::string(kWindow, 'b'));
    EXPECT_EQ(result->textAfterCursor, std::string(kWindow, 'c'));
    EXPECT_EQ(sim.desktop().readCount(editor.pid(), NSAccessibilityStringForRangeParameterizedAttribute), 2);
}

TEST_F(TextExtractionTest, AWindowEdgeInsideASurrogatePairGivesAReplacementCharacter) {
    // A thumbs-up (two units) straddles each window edge.
    const std::string thumb = "\U0001F44D";
    const std::string text = "x" + thumb + std::string(kWindow - 1, 'a') + std::string(kWindow - 1, 'b') + thumb;
    const std::int64_t caret = 2 + kWindow;  // after the first half of the text
    SimElement& f = field(text);
    for (const auto& result : {byValue(f, text, caret, 0), byRange(f, caret, 0, 2 * kWindow + 3)}) {
        ASSERT_TRUE(result);
        EXPECT_EQ(result->textUpToCursor, "\uFFFD" + std::string(kWindow - 1, 'a'));
        EXPECT_EQ(result->textAfterCursor, std::string(kWindow - 1, 'b') + "\uFFFD");
        EXPECT_TRUE(unicode::isValidUtf8(result->textUpToCursor));
    }
}

TEST_F(TextExtractionTest, ASelectionOutsideTheTextGivesNoResultFromEitherRoute) {
    const std::string text = "Hello world";
    SimElement& f = field(text);
    const struct {
        const char* name;
        std::int64_t location, length;
    } cases[] = {
        {"negative location", -1, 0},
        {"not found", NSNotFound, 0},
        {"negative length", 3, -1},
        {"location beyond the text", 12, 0},
        {"end beyond the text", 10, 2},
        {"end overflows", kLargest - 1, 5},
        {"location and length at the largest value", kLargest, kLargest},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(byValue(f, text, c.location, c.length)) << c.name;
        EXPECT_FALSE(byRange(f, c.location, c.length, 11)) << c.name;
    }
    // A character count that does not cover the selection, and a negative one.
    EXPECT_FALSE(byRange(f, 11, 0, 5));
    EXPECT_FALSE(byRange(f, 0, 0, -1));
}

TEST_F(TextExtractionTest, AnInvalidSelectionAddsOneCaptureLineOfCountsWhileACaptureRuns) {
    SimElement& f = field("Hello world");
    EXPECT_FALSE(byValue(f, "Hello world", 12, 0));
    EXPECT_TRUE(captured().empty()) << "no capture, no line";
    DLS::shared().prepareCapture();
    DLS::shared().resumeAtLaunch();
    EXPECT_FALSE(byValue(f, "Hello world", 12, 3));
    EXPECT_FALSE(byRange(f, 4, 9, 11));
    const auto lines = captured();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("com.apple.TextEdit: location 12, length 3, text length 11"), std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("location 4, length 9, text length 11"), std::string::npos) << lines[1];
    for (const auto& line : lines) EXPECT_EQ(line.find("Hello"), std::string::npos) << "never the text";
}

TEST_F(TextExtractionTest, TheCaretAtEndCorrectionAcceptsAShorterTextBeforeACaretAtTheReportedEnd) {
    // 120 units reported, 100 returned.
    const std::string text = longText(100);
    SimElement& f = field(text, {.noValue = true, .extraCharactersAtEnd = 20});
    const auto corrected = byRange(f, 120, 0, 120, true);
    ASSERT_TRUE(corrected);
    EXPECT_EQ(corrected->textUpToCursor, text);
    EXPECT_EQ(corrected->textUpToCursorFull, text);
    EXPECT_EQ(corrected->selectedNSRange, (NSRange{100, 0}));
    EXPECT_EQ(corrected->textAfterCursor, "");
    EXPECT_FALSE(byRange(f, 120, 0, 120, false)) << "without the correction";
    EXPECT_FALSE(byRange(f, 110, 0, 120, true)) << "a caret short of the reported end";
}

TEST_F(TextExtractionTest, AShorterTextAfterIsAcceptedOnlyWhenTheWindowReachedTheReportedEnd) {
    // 120 reported, 100 there: the text after the caret comes back 20 short.
    const std::string text = longText(100);
    SimElement& f = field(text, {.extraCharactersAtEnd = 20});
    const auto result = byRange(f, 40, 0, 120);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->textAfterCursor, text.substr(40));
    EXPECT_FALSE(result->textAfterCursorWasTruncated);

    // Beyond the window every answer must be whole: one that is short gives no result.
    const std::string big = longText(3 * kWindow);
    SimElement& shortened = field(big, {.shortenedAnswers = 3});
    EXPECT_FALSE(byRange(shortened, 0, 0, 3 * kWindow)) << "short text after, more than the window to go";
    EXPECT_FALSE(byRange(shortened, kWindow, 0, 3 * kWindow)) << "short text before";
    EXPECT_FALSE(byRange(shortened, kWindow, 0, 3 * kWindow, true)) << "the correction is for a caret at the end";
}

TEST_F(TextExtractionTest, RefusedQueriesWrongCountsAndAnswersThatAreNoStringGiveNoResult) {
    const std::string text = "Hello world";
    const struct {
        const char* name;
        SimTextQuirks quirks;
        std::int64_t count;
    } cases[] = {
        {"range queries refused", {.refusedRangeQueries = kAXErrorCannotComplete}, 11},
        {"an answer that is no string", {.rangeAnswersNotStrings = true}, 11},
        {"a count beyond the text", {.reportedCharacterCount = 40}, 40},
    };
    for (const auto& c : cases) {
        SimElement& f = field(text, c.quirks);
        EXPECT_FALSE(byRange(f, 5, 0, c.count)) << c.name;
        EXPECT_FALSE(byRange(f, 11, 0, c.count, true)) << c.name;
    }
    // Nothing to ask on either side: an empty field needs no query.
    SimElement& empty = field("", {.refusedRangeQueries = kAXErrorCannotComplete});
    EXPECT_EQ(byRange(empty, 0, 0, 0), (Result{"", "", false, "", false, std::nullopt, {0, 0}}));
}

TEST_F(TextExtractionTest, TheWindowFollowsTheStoredScreenTextBudget) {
    const std::string text = longText(1000);
    SimElement& f = field(text);
    auto& store = MainAppPreferences::sharedInstance();
    // (0 + 350 + 200) × 6 = 3300 still covers the text; a budget too large for 64 bits reads it all.
    store.setInt(0, PreferenceKeys::maxScreenshotTokens);
    runtime.runUntilIdle();
    EXPECT_EQ(CursorAttributes::extractionWindowLength(kEditor), 3300);
    store.setInt(kLargest, PreferenceKeys::maxScreenshotTokens);
    runtime.runUntilIdle();
    EXPECT_EQ(CursorAttributes::extractionWindowLength(kEditor), kLargest);
    EXPECT_EQ(byValue(f, text, 500, 0)->textAfterCursor, text.substr(500));
    EXPECT_EQ(byRange(f, 500, 0, 1000)->textUpToCursor, text.substr(0, 500));
}

TEST_F(TextExtractionTest, ANotesTextAreaGivesTheTextBeforeTheCaretWithItsListMarkers) {
    sim::SimApp& notes = sim.desktop().launch({.bundleIdentifier = "com.apple.Notes", .name = "Notes"});
    sim::SimWindow& note = notes.addWindow({.title = "Groceries", .frame = {100, 100, 600, 400}});
    const std::vector<sim::NotesParagraph> paragraphs = {
        {"Groceries"}, {"Milk", 1}, {"Cheddar", 2}, {"Eggs", 1}, {"Done"},
    };
    SimElement& area = sim::addNotesTextArea(note, paragraphs, CGRect(120, 150, 560, 300));
    const std::string plain = "Groceries\nMilk\nCheddar\nEggs\nDone";
    const std::string marked = "Groceries\n\t- Milk\n\t\t- Cheddar\n\t- Eggs\nDone";
    ASSERT_EQ(area.text()->text(), plain);
    const auto end = static_cast<std::int64_t>(plain.size());
    const auto value = CursorAttributes::extractFromValue(area.element(), plain, end, 0, "com.apple.Notes");
    EXPECT_EQ(value->textUpToCursor, marked);
    EXPECT_EQ(value->textUpToCursorFull, plain);
    const auto ranges =
        CursorAttributes::extractByStringForRange(area.element(), end, 0, end, "com.apple.Notes", false);
    EXPECT_EQ(ranges->textUpToCursor, marked);
    EXPECT_EQ(ranges->textUpToCursorFull, marked);
    // Within the window only: the caret after "Cheddar".
    EXPECT_EQ(CursorAttributes::extractFromValue(area.element(), plain, 22, 0, "com.apple.Notes")->textUpToCursor,
              "Groceries\n\t- Milk\n\t\t- Cheddar");

    // Another application, a notes text field, a refused or empty re-read: the plain window.
    EXPECT_EQ(CursorAttributes::extractFromValue(area.element(), plain, end, 0, kEditor)->textUpToCursor, plain);
    SimElement& title = note.addTextField({.frame = CGRect(120, 120, 560, 20), .text = plain});
    EXPECT_EQ(CursorAttributes::extractFromValue(title.element(), plain, end, 0, "com.apple.Notes")->textUpToCursor,
              plain);
    area.failRead(NSAccessibilityAttributedStringForRangeParameterizedAttribute, kAXErrorFailure);
    EXPECT_EQ(CursorAttributes::extractFromValue(area.element(), plain, end, 0, "com.apple.Notes")->textUpToCursor,
              plain);
    area.failRead(NSAccessibilityAttributedStringForRangeParameterizedAttribute, kAXErrorSuccess);
    area.answerWith(NSAccessibilityAttributedStringForRangeParameterizedAttribute, AXAttributedString{});
    EXPECT_EQ(CursorAttributes::extractFromValue(area.element(), plain, end, 0, "com.apple.Notes")->textUpToCursor,
              plain);
    // Nothing before the caret: nothing is read again.
    sim.desktop().clearReadCounts();
    EXPECT_EQ(CursorAttributes::extractFromValue(area.element(), plain, 0, 0, "com.apple.Notes")->textUpToCursor, "");
    EXPECT_EQ(sim.desktop().readCount(notes.pid(), NSAccessibilityAttributedStringForRangeParameterizedAttribute), 0);
}

}  // namespace
}  // namespace quillet
