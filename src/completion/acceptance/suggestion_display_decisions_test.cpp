// The display's window-free decisions: where the suggestion goes, which row accepts which
// completion, the backdrop's clear zone, the struck characters and the fonts.
#include "completion/acceptance/suggestion_display_decisions.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "completion/acceptance/autocorrect_display.h"
#include "completion/acceptance/suggestion_display_settings.h"
#include "completion/cycle/decode_test_support.h"
#include "completion/manager/completion_manager.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

using testing::resultFor;
using testing::tzsOf;

// A 16-point caret on a line at y 100 (top-left coordinates), a field from x 50 to 450.
constexpr CGRect kField{{50, 80}, {400, 200}};
// The caret spans y 100 to 116 inside kField, whose edges are x 50 and 450. The expected anchors
// and distances below follow from these numbers.
CGRect caretAt(CGFloat x) { return CGRect(x, 100, 2, 16); }

// Each case starts from the defaults of SecondaryTextInputs (caret at the line's end, every switch
// on except the one for all right-to-left fields) and changes only what its name says, so a
// failing name points at one rule.
TEST(SecondaryTextDecisionTest, WhereTheSuggestionGoes) {
    // The two flags are expected separately because they can differ: with its switch off, a caret
    // before the paragraph still reports precedes while the suggestion stays at the caret.
    struct Case {
        const char* name;
        SecondaryTextInputs in;
        bool useSecondary;
        bool precedes;
        std::optional<CGFloat> anchorX;
    };
    // Leaves paragraphStartRect unset, so the paragraph rules stay out of a case unless it
    // supplies a rectangle.
    auto base = [](CGFloat caretX) {
        SecondaryTextInputs in;
        in.caretRect = caretAt(caretX);
        in.fieldFrame = kField;
        return in;
    };
    // Takes the inputs by value, so the change edits a copy and no case can leak into another.
    auto with = [](SecondaryTextInputs in, auto change) {
        change(in);
        return in;
    };
    // Spans y 102 to 116, inside the caret's 100 to 116, which puts both on one line. A caret at
    // 100 is before its x of 200, a caret at 250 is after it.
    const CGRect paragraphOnLine{{200, 102}, {8, 14}};   // same line, right of a caret at 100
    // Starts at y 140, below the caret's bottom at 116, so the two share no line.
    const CGRect paragraphOffLine{{200, 140}, {8, 14}};  // the next line
    const CGRect rtlParagraph{{60, 102}, {8, 14}};       // same line, left of a caret at 300
    const std::vector<Case> cases = {
        {"line end", base(100), false, false, std::nullopt},
        {"mid line", with(base(100), [](auto& i) { i.isAtEndOfLine = false; }), true, false, std::nullopt},
        {"mid line, switch off",
         with(base(100),
              [](auto& i) {
                  i.isAtEndOfLine = false;
                  // Both changes are needed: a mid-line caret alone gives a list, as the case
                  // above shows, and the switch is what takes it away.
                  i.whenNotAtLineEnd = false;
              }),
         false, false, std::nullopt},
        {"near the trailing edge", with(base(100), [](auto& i) { i.nearEdge = true; }), true, false, std::nullopt},
        {"mixed directions", with(base(100), [](auto& i) { i.isMixedBiDiLine = true; }), true, false, std::nullopt},
        {"mixed directions, switch off",
         with(base(100),
              [](auto& i) {
                  i.isMixedBiDiLine = true;
                  i.forMixedDirectionLines = false;
              }),
         false, false, std::nullopt},
        // Left to right: before the paragraph's start on its line, anchored at the field's right edge.
        {"before the paragraph", with(base(100), [&](auto& i) { i.paragraphStartRect = paragraphOnLine; }), true, true,
         kField.maxX()},
        {"before the paragraph, switch off",
         with(base(100),
              [&](auto& i) {
                  i.paragraphStartRect = paragraphOnLine;
                  // The switch removes the list and its anchor but not the finding itself, hence
                  // false, true and no anchor.
                  i.whenCaretPrecedesParagraph = false;
              }),
         false, true, std::nullopt},
        {"paragraph on another line", with(base(100), [&](auto& i) { i.paragraphStartRect = paragraphOffLine; }), false,
         false, std::nullopt},
        {"after the paragraph's start", with(base(250), [&](auto& i) { i.paragraphStartRect = paragraphOnLine; }),
         false, false, std::nullopt},
        {"paragraph rectangle not finite",
         with(base(100),
              [](auto& i) { i.paragraphStartRect = CGRect(std::numeric_limits<CGFloat>::quiet_NaN(), 102, 8, 14); }),
         false, false, std::nullopt},
        {"rtl, paragraph rectangle far off",
         with(base(60),
              [](auto& i) {
                  i.isRTL = true;
                  // This y is finite but far out of range, so the rectangle must count as
                  // unusable. The caret is at 60, only 10 points from the left edge, and would be
                  // taken as before the paragraph if the rectangle were used.
                  i.paragraphStartRect = CGRect(200, 4e9, 8, 14);
              }),
         false, false, std::nullopt},
        // Right to left: the application set, the switch for all fields, the paragraph rules.
        {"rtl at line end", with(base(300), [](auto& i) { i.isRTL = true; }), false, false, std::nullopt},
        {"rtl, application listed",
         with(base(300),
              [](auto& i) {
                  i.isRTL = true;
                  // Right to left at the line's end is not enough, as the case above shows;
                  // membership in the set tips the decision.
                  i.isInRightToLeftApplicationSet = true;
              }),
         true, false, std::nullopt},
        {"rtl, every field",
         with(base(300),
              [](auto& i) {
                  i.isRTL = true;
                  i.forAllRightToLeftFields = true;
              }),
         true, false, std::nullopt},
        {"rtl before the paragraph",
         with(base(300),
              [&](auto& i) {
                  i.isRTL = true;
                  // The mirror image of the left-to-right case: the paragraph starts at 60, left
                  // of the caret at 300, and the anchor is the field's left edge, 50.
                  i.paragraphStartRect = rtlParagraph;
              }),
         true, true, kField.minX()},
        {"rtl before the paragraph, switch off",
         with(base(300),
              [&](auto& i) {
                  i.isRTL = true;
                  i.paragraphStartRect = rtlParagraph;
                  i.whenCaretPrecedesParagraph = false;
              }),
         false, true, std::nullopt},
        // Off the paragraph's line: a paragraph start near the right edge decides nothing, else
        // a caret within 50 points of the left edge counts as before it.
        {"rtl, paragraph at the right edge",
         with(base(60),
              [&](auto& i) {
                  i.isRTL = true;
                  // The paragraph starts 30 points from the right edge (450 - 420). The caret is
                  // only 10 points from the left edge, so this shows that the right-edge check
                  // comes before the 50-point rule.
                  i.paragraphStartRect = CGRect(420, 140, 8, 14);
              }),
         false, false, std::nullopt},
        {"rtl, caret near the left edge",
         with(base(99),
              [&](auto& i) {
                  // The caret is 49 points from the left edge (99 - 50), just inside the limit.
                  // There is no edge anchor here, so this list stays at the caret although the
                  // caret precedes the paragraph.
                  i.isRTL = true;
                  i.paragraphStartRect = paragraphOffLine;
              }),
         true, true, std::nullopt},
        {"rtl, caret 50 points from the left edge",
         with(base(100),
              [&](auto& i) {
                  // Exactly 50 points (100 - 50) is already outside: the comparison is strict.
                  i.isRTL = true;
                  i.paragraphStartRect = paragraphOffLine;
              }),
         false, false, std::nullopt},
    };
    // EXPECT rather than ASSERT, so one failing case does not hide the others. The anchors are
    // small whole numbers, which makes exact comparison of the optionals sound.
    for (const Case& c : cases) {
        const SecondaryTextDecision d = decideSecondaryText(c.in);
        EXPECT_EQ(d.useSecondaryText, c.useSecondary) << c.name;
        EXPECT_EQ(d.caretPrecedesParagraph, c.precedes) << c.name;
        EXPECT_EQ(d.fieldEdgeAnchorX, c.anchorX) << c.name;
    }
}

// The settings test needs the fixture's runtime, which it runs until idle after writing and before
// reading back.
class DisplaySettingsTest : public sim::SimTest {};

TEST_F(DisplaySettingsTest, RightToLeftApplicationSetTakesRemovals) {
    auto& setting = SuggestionDisplaySettings::secondaryOverlayRightToLeftApplications();
    EXPECT_TRUE(setting.value().empty());
    setting.insert("org.example.a");
    setting.insert("org.example.b");
    setting.remove("org.example.a");  // stored as "-org.example.a"
    runtime.runUntilIdle();
    EXPECT_EQ(setting.value(), (std::set<std::string>{"org.example.b"}));
    // The expectations after the reset read other settings, which this test does not write, so
    // they pin the values those settings start with.
    setting.reset();
    runtime.runUntilIdle();
    EXPECT_EQ(SuggestionDisplaySettings::maximumListFontSize().value(), 16.0);
    EXPECT_TRUE(SuggestionDisplaySettings::emojiSearchListEnabled().value());
    EXPECT_FALSE(SuggestionDisplaySettings::secondaryOverlayForAllRightToLeftFields().value());
}

TEST_F(DisplaySettingsTest, CaretNearTheTrailingEdge) {
    CursorAttributes ltr;
    ltr.textUpToCursorSanitizedLastLine = "hello";
    ltr.typingAttributes = CursorAttributes::TypingAttributes{NSFont::systemFont(13), std::nullopt};
    // Only the last line's text differs between the two copies, so the direction the cases see
    // comes from that text and not from a flag.
    CursorAttributes rtl = ltr;
    rtl.textUpToCursorSanitizedLastLine = "\u05E9\u05DC\u05D5\u05DD";
    const CGRect singleLine{{100, 100}, {300, 22}};
    struct Case {
        const char* name;
        const CursorAttributes* attributes;
        bool singleLineField;
        CGRect caret;
        CGRect field;
        bool expected;
    };
    // The field runs from x 100 to 400 and the caret is 2 wide. A caret at 368 ends at 370, 30
    // points from the right edge; one at 338 ends 60 points from it. Right to left the distance is
    // taken on the left: 130 - 100 = 30. A 60-point height beside a 16-point caret rules the field
    // out even when it is flagged as single-line.
    const Case cases[] = {
        {"30 points from the right edge", &ltr, true, CGRect(368, 103, 2, 16), singleLine, true},
        {"60 points from the right edge", &ltr, true, CGRect(338, 103, 2, 16), singleLine, false},
        {"not a single-line field", &ltr, false, CGRect(368, 103, 2, 16), singleLine, false},
        {"two lines high", &ltr, true, CGRect(368, 103, 2, 16), CGRect(100, 100, 300, 60), false},
        {"right to left, near the left edge", &rtl, true, CGRect(130, 103, 2, 16), singleLine, true},
        {"right to left, near the right edge", &rtl, true, CGRect(368, 103, 2, 16), singleLine, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompletionManager::isCaretNearTrailingFieldEdge(*c.attributes, c.singleLineField, c.caret, c.field),
                  c.expected)
            << c.name;
    }
}

// The overlay text exists only when the secondary text is in use; the first two expectations
// differ in nothing but that flag.
TEST(SecondaryOverlayTextTest, TextPrefixAndCorrection) {
    auto result = resultFor("he said hel", {"lo there"});
    EXPECT_EQ(CompletionManager::secondaryOverlayText(false, result, tzsOf("lo there")), std::nullopt);
    EXPECT_EQ(CompletionManager::secondaryOverlayText(true, result, tzsOf("lo there")), "lo there");
    EXPECT_EQ(CompletionManager::secondaryOverlayText(true, result, tzsOf("")), std::nullopt);

    CursorAttributes attributes;
    // The prefix is the unbroken word at the caret: the accented letter, the underscore and the
    // digit belong to it, and the space before "caf" ends it. It also needs both a suggestion text
    // and a font, as the next two expectations show.
    attributes.textUpToCursorSanitized = "say caf\u00E9_2x";
    const NSFont font = NSFont::systemFont(13);
    EXPECT_EQ(CompletionManager::typedWordPrefix(result, std::string("lo"), font, attributes), "caf\u00E9_2x");
    EXPECT_EQ(CompletionManager::typedWordPrefix(result, std::nullopt, font, attributes), std::nullopt);
    EXPECT_EQ(CompletionManager::typedWordPrefix(result, std::string("lo"), std::nullopt, attributes), std::nullopt);
    attributes.textUpToCursorSanitized = "ends with space ";
    EXPECT_EQ(CompletionManager::typedWordPrefix(result, std::string("lo"), font, attributes), std::nullopt);

    ACS::ACR correction;
    correction.originalWord = "teh";
    correction.correctedWord = "the";
    const auto corrected = result.withAutocorrect(correction);
    EXPECT_EQ(CompletionManager::secondaryOverlayText(true, corrected, tzsOf("lo")), "");
    // The caret's text ends in a word and a font is given, yet the corrected result yields no
    // prefix.
    attributes.textUpToCursorSanitized = "teh";
    EXPECT_EQ(CompletionManager::typedWordPrefix(corrected, std::string(""), font, attributes), std::nullopt);
}

// Row 1 shows completion 2, because completion 1 gets no row. Accepting a row by its own number
// would therefore insert the wrong completion; the way back goes through completionIndices.
TEST(ListRowsTest, RowsSkipEmptyCompletionsAndKeepTheirIndices) {
    const ListRows rows = listRowsOfCompletions({"one", "", "three", "four"});
    EXPECT_EQ(rows.texts, (std::vector<std::string>{"one", "three", "four"}));
    EXPECT_EQ(rows.completionIndices, (std::vector<std::size_t>{0, 2, 3}));
    EXPECT_TRUE(listRowsOfCompletions({"", ""}).texts.empty());
}

TEST(EllipsisTest, MoreOnTheLineThanHandedOver) {
    struct Case {
        const char* after;
        std::optional<std::string> following;
        bool expected;
    };
    // In the first case " and more" is left on the line after the five characters handed over. In
    // the third only spaces precede the line break, and neither they nor the next line count.
    // Without a following text there is nothing to separate, so the answer is false.
    const Case cases[] = {
        {"world and more", std::string("world"), true},
        {"world", std::string("world"), false},
        {"world  \nnext line", std::string("world"), false},  // the line ends there
        {"world", std::nullopt, false},
        {"", std::string(""), false},
    };
    for (const Case& c : cases) EXPECT_EQ(ellipsisBeforeFollowingText(c.after, c.following), c.expected) << c.after;
}

TEST(BackdropPlacementTest, ClearZoneIsTheFieldInTheWindow) {
    const CGRect field{{100, 500}, {300, 40}};  // AppKit coordinates
    // The window's top is at 560 and the field spans y 500 to 540, so in flipped window
    // coordinates the field runs from 20 to 60. Its x range 100 to 400 becomes 0 to 300.
    const CGRect window{{100, 420}, {600, 140}};
    const auto ltr = backdropPlacementForDisplay(field, window, 18, false, false);
    // ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(ltr);
    EXPECT_EQ(ltr->clearZoneLeadingX, 0);
    EXPECT_EQ(ltr->clearZoneTrailingX, 300);
    EXPECT_EQ(ltr->clearZoneBottomY, 60);
    EXPECT_EQ(ltr->minimumLineHeight, 18);
    EXPECT_FALSE(ltr->firstLineOnly || ltr->isRightToLeft || ltr->coversAllLines || ltr->coversFirstLine);

    // Leading and trailing swap sides right to left, so leading is now the right edge, 300. The
    // nearEdge argument comes back as firstLineOnly.
    const auto rtl = backdropPlacementForDisplay(field, window, 18, true, true);
    ASSERT_TRUE(rtl);
    EXPECT_EQ(rtl->clearZoneLeadingX, 300);
    EXPECT_EQ(rtl->clearZoneTrailingX, 0);
    EXPECT_TRUE(rtl->firstLineOnly && rtl->isRightToLeft);

    const CGFloat nan = std::numeric_limits<CGFloat>::quiet_NaN();
    // An empty field, an origin that is not a number, and a width that is finite but too large to
    // place: each must give no placement rather than a distorted clear zone.
    for (const CGRect& bad : {CGRect::zero(), CGRect(nan, 0, 10, 10), CGRect(0, 0, 3e9, 10)})
        EXPECT_FALSE(backdropPlacementForDisplay(bad, window, 18, false, false));
}

TEST(StrikeSpanTest, UnitsBeforeTheCaretAndStruckCount) {
    auto acr = [](std::string original, std::string corrected, std::int64_t backspaces) {
        ACS::ACR c;
        c.originalWord = std::move(original);
        c.correctedWord = std::move(corrected);
        c.backspaceCount = backspaces;
        return c;
    };
    struct Case {
        ACS::ACR correction;
        ADS style;
        std::optional<StrikeSpan> expected;
    };
    // The backspace count says how many of the original's characters are in the field. With "teh"
    // and 2 the field holds "te": the full word strikes both, while the partial diff skips the
    // shared "t" and strikes only "e", one unit back. With "recieve" and 4 the field holds "reci",
    // the shared part is "rec", and only "i" is struck.
    const std::vector<Case> cases = {
        {acr("teh", "the", 2), ADS::fullWord, StrikeSpan{2, 2}},
        {acr("teh", "the", 2), ADS::partialDiff, StrikeSpan{1, 1}},
        {acr("recieve", "receive", 4), ADS::partialDiff, StrikeSpan{1, 1}},
        // A previous word with its space: the space is not measured.
        {acr("teh ", "the ", 4), ADS::fullWord, StrikeSpan{4, 3}},
        // Nothing struck is typed yet.
        {acr("recieve", "receive", 1), ADS::partialDiff, std::nullopt},
        // UTF-16 units: the emoji counts two.
        {acr("\U0001F600x", "\U0001F600y", 2), ADS::fullWord, StrikeSpan{3, 3}},
    };
    for (const Case& c : cases) {
        // The display info is built from the same correction that strikeSpan receives; the two
        // must belong together, since the span is worked out from both.
        const ADI info = makeAutocorrectDisplayInfo(c.correction, c.style, ARM::strikethrough, true);
        EXPECT_EQ(strikeSpan(c.correction, info), c.expected) << c.correction.originalWord;
    }
}

TEST(DisplayFontsTest, ListFontAndUnknownFaces) {
    const NSFont field = NSFont::systemFont(20);
    // The maximum only shrinks: 20 becomes 16 with the family kept, while 12 stays 12.
    EXPECT_EQ(listFontFor(field, 16).pointSize(), 16);
    EXPECT_EQ(listFontFor(field, 16).familyName(), field.familyName());
    EXPECT_EQ(listFontFor(NSFont::systemFont(12), 16).pointSize(), 12);
    const NSFont unknown("NoSuchFace-Regular", "No Such Family", 17);
    // The size of 17 survives the replacement, so text drawn in the substitute keeps the field's
    // scale. A face that is registered comes back unchanged.
    EXPECT_EQ(usableFieldFont(unknown), NSFont::systemFont(17));
    EXPECT_EQ(usableFieldFont(field), field);
}

TEST(DisplayTextTest, DirectionAndDigits) {
    EXPECT_FALSE(isRightToLeftLine(""));
    // Digits, spaces and punctuation have no strong direction, so a line made of them counts as
    // left to right.
    EXPECT_FALSE(isRightToLeftLine("123 !"));
    EXPECT_TRUE(isRightToLeftLine("\u05E9\u05DC\u05D5\u05DD"));
    EXPECT_FALSE(isRightToLeftLine("abc \u05E9"));  // the window's first strong scalar decides
    EXPECT_TRUE(isRightToLeftLine("\u0645\u0631\u062D\u0628\u0627 abc"));
    // The text has 135 scalars. The last 64 are 63 spaces and the Hebrew letter, so the 70 Latin
    // letters fall outside the window and do not decide.
    EXPECT_TRUE(isRightToLeftLine(std::string(70, 'a') + std::string(64, ' ') + "\u05E9"));

    EXPECT_TRUE(endsWithWholeNumber("in 2024"));
    EXPECT_TRUE(endsWithWholeNumber("\u0663"));   // an Arabic-Indic digit
    EXPECT_FALSE(endsWithWholeNumber("\u00BD"));  // one half has no whole value
    EXPECT_FALSE(endsWithWholeNumber("word"));
    EXPECT_FALSE(endsWithWholeNumber(""));
}

}  // namespace
}  // namespace quillet
