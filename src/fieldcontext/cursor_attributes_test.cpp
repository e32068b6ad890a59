#include "fieldcontext/cursor_attributes.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillet {
namespace {

using Approach = CursorAttributes::TextExtractionApproach;

// Every field set, none to its default, so that a change to any of them shows.
CursorAttributes fullSnapshot() {
    CursorAttributes a;
    a.textUpToCursorSanitized = "Dear team,\nthe plan";
    a.textUpToCursorSanitizedLastLine = "the plan";
    a.textUpToCursorSanitizedLastLineUTF8 = {'t', 'h', 'e', ' ', 'p', 'l', 'a', 'n'};
    a.textAfterCursorSanitized = " is ready";
    a.selectedText = "";
    a.cursorRect = CGRect(120, 150, 2, 16);
    a.cursorRectIsFlipped = true;
    a.cursorRectIsFromPreviousCharacter = true;
    a.isAtEndOfLine = true;
    a.completionsSuppressed = false;
    a.beginningOfParagraphRect = CGRect(100, 150, 7, 16);
    a.isRTL = false;
    a.isMixedBiDiLine = false;
    a.typingAttributes =
        CursorAttributes::TypingAttributes{NSFont("Helvetica", "Helvetica", 13), NSColor::srgbRed(0.1, 0.2, 0.3, 1)};
    a.environmentContext = "Agent output";
    a.environmentContextDescription = "Previous output of the AI coding agent:";
    a.environmentContextSource = EnvironmentContextSource::tuiAgent;
    a.terminalExtractionNeedsConfirmation = true;
    a.deferredConfirmation =
        TS::DeferredConfirmation{{CGRect(10, 20, 8, 16), CGRect(18, 20, 8, 16), CGRect(26, 20, 8, 16)},
                                 42,
                                 "ls",
                                 "out",
                                 CGRect(2, 20, 8, 16),
                                 1,
                                 true};
    a.terminalCursorRetryPlan = TS::CursorRetryPlan{TS::CursorAmbiguityReason::captureFailed};
    a.extractionApproach = Approach::hybrid;
    a.fieldCharacterCount = 27;
    return a;
}

TEST(CursorAttributesTest, EachComparedFieldMakesSnapshotsDifferAndTelemetryNever) {
    struct Case {
        const char* field;
        std::function<void(CursorAttributes&)> change;
        bool equal;
    };
    const Case cases[] = {
        {"textUpToCursorSanitized", [](auto& a) { a.textUpToCursorSanitized += "!"; }, false},
        {"textUpToCursorSanitizedLastLine", [](auto& a) { a.textUpToCursorSanitizedLastLine += "!"; }, false},
        {"textUpToCursorSanitizedLastLineUTF8 length",
         [](auto& a) { a.textUpToCursorSanitizedLastLineUTF8.pop_back(); }, false},
        {"textUpToCursorSanitizedLastLineUTF8 byte", [](auto& a) { a.textUpToCursorSanitizedLastLineUTF8[7] = 'N'; },
         false},
        {"textAfterCursorSanitized", [](auto& a) { a.textAfterCursorSanitized.clear(); }, false},
        {"selectedText absent", [](auto& a) { a.selectedText.reset(); }, false},
        {"selectedText", [](auto& a) { a.selectedText = "x"; }, false},
        {"cursorRect absent", [](auto& a) { a.cursorRect.reset(); }, false},
        {"cursorRect by a fraction", [](auto& a) { a.cursorRect->origin.y += 0.25; }, false},
        {"cursorRectIsFlipped", [](auto& a) { a.cursorRectIsFlipped = false; }, false},
        {"cursorRectIsFromPreviousCharacter", [](auto& a) { a.cursorRectIsFromPreviousCharacter = false; }, false},
        {"isAtEndOfLine", [](auto& a) { a.isAtEndOfLine = false; }, false},
        {"completionsSuppressed", [](auto& a) { a.completionsSuppressed = true; }, false},
        {"beginningOfParagraphRect", [](auto& a) { a.beginningOfParagraphRect.reset(); }, false},
        {"isRTL", [](auto& a) { a.isRTL = true; }, false},
        {"isMixedBiDiLine", [](auto& a) { a.isMixedBiDiLine = true; }, false},
        {"typingAttributes absent", [](auto& a) { a.typingAttributes.reset(); }, false},
        {"typingAttributes font size",
         [](auto& a) { a.typingAttributes->font = a.typingAttributes->font->withSize(14); }, false},
        {"typingAttributes colour", [](auto& a) { a.typingAttributes->textColor.reset(); }, false},
        {"environmentContext", [](auto& a) { a.environmentContext.reset(); }, false},
        {"environmentContextDescription", [](auto& a) { a.environmentContextDescription = ""; }, false},
        {"environmentContextSource", [](auto& a) { a.environmentContextSource.reset(); }, false},
        {"terminalExtractionNeedsConfirmation", [](auto& a) { a.terminalExtractionNeedsConfirmation = false; }, false},
        {"deferredConfirmation", [](auto& a) { a.deferredConfirmation->charRects[2].size.width += 0.5; }, false},
        {"deferredConfirmation absent", [](auto& a) { a.deferredConfirmation.reset(); }, false},
        {"terminalCursorRetryPlan",
         [](auto& a) { a.terminalCursorRetryPlan->ambiguityReason = TS::CursorAmbiguityReason::invalidGeometry; },
         false},
        {"terminalCursorRetryPlan absent", [](auto& a) { a.terminalCursorRetryPlan.reset(); }, false},
        {"extractionApproach", [](auto& a) { a.extractionApproach = Approach::value; }, true},
        {"fieldCharacterCount", [](auto& a) { a.fieldCharacterCount = std::nullopt; }, true},
        {"both telemetry fields",
         [](auto& a) {
             a.extractionApproach = Approach::terminalLastPage;
             a.fieldCharacterCount = 90000;
         },
         true},
        {"caretLineStart", [](auto& a) { a.caretLineStart = 40; }, true},
    };
    const CursorAttributes base = fullSnapshot();
    ASSERT_EQ(base, fullSnapshot());
    for (const auto& c : cases) {
        CursorAttributes changed = base;
        c.change(changed);
        EXPECT_EQ(changed == base, c.equal) << c.field;
        EXPECT_EQ(base == changed, c.equal) << c.field;
    }
}

TEST(CursorAttributesTest, AnAbsentRectangleDiffersFromAnEmptyOne) {
    CursorAttributes absent;
    CursorAttributes empty;
    empty.cursorRect = CGRect();
    EXPECT_NE(absent, empty);
    absent.beginningOfParagraphRect = CGRect();
    empty.beginningOfParagraphRect = CGRect();
    EXPECT_NE(absent, empty);
}

TEST(CursorAttributesTest, ACopyWithANewTextFollowsItsLastLineAndKeepsTheCaret) {
    struct Case {
        std::string text;
        std::string lastLine;
        bool isRTL;
        bool isMixed;
    };
    const Case cases[] = {
        {"Dear team,\nabc", "abc", false, false},
        {"ends with a break\n", "", false, false},
        {"shalom\n\u05E9\u05DC\u05D5\u05DD", "\u05E9\u05DC\u05D5\u05DD", true, false},
        {"one\r\ntwo", "two", false, false},
        {"para\u2029graph", "graph", false, false},
        {"no break at all", "no break at all", false, false},
        {"see \u05E9\u05DC\u05D5\u05DD", "see \u05E9\u05DC\u05D5\u05DD", true, true},
        {"", "", false, false},
    };
    CursorAttributes base = fullSnapshot();
    base.cursorRectIsFlipped = false;
    base.isMixedBiDiLine = true;
    base.completionsSuppressed = true;
    for (const auto& c : cases) {
        const CursorAttributes copy = CursorAttributes::withTextUpToCursor(base, c.text);
        EXPECT_EQ(copy.textUpToCursorSanitized, c.text);
        EXPECT_EQ(copy.textUpToCursorSanitizedLastLine, c.lastLine) << c.text;
        EXPECT_EQ(copy.textUpToCursorSanitizedLastLineUTF8,
                  std::vector<std::uint8_t>(c.lastLine.begin(), c.lastLine.end()));
        EXPECT_EQ(copy.isRTL, c.isRTL) << c.text;
        EXPECT_EQ(copy.isMixedBiDiLine, c.isMixed) << c.text;
        // Kept.
        EXPECT_EQ(copy.textAfterCursorSanitized, base.textAfterCursorSanitized);
        EXPECT_EQ(copy.selectedText, base.selectedText);
        EXPECT_EQ(copy.cursorRect, base.cursorRect);
        EXPECT_EQ(copy.cursorRectIsFromPreviousCharacter, base.cursorRectIsFromPreviousCharacter);
        EXPECT_EQ(copy.isAtEndOfLine, base.isAtEndOfLine);
        EXPECT_EQ(copy.completionsSuppressed, base.completionsSuppressed);
        EXPECT_EQ(copy.beginningOfParagraphRect, base.beginningOfParagraphRect);
        EXPECT_EQ(copy.typingAttributes, base.typingAttributes);
        EXPECT_EQ(copy.environmentContext, base.environmentContext);
        EXPECT_EQ(copy.environmentContextDescription, base.environmentContextDescription);
        EXPECT_EQ(copy.environmentContextSource, base.environmentContextSource);
        // Set or cleared.
        EXPECT_TRUE(copy.cursorRectIsFlipped);
        EXPECT_FALSE(copy.terminalExtractionNeedsConfirmation);
        EXPECT_FALSE(copy.deferredConfirmation);
        EXPECT_FALSE(copy.terminalCursorRetryPlan);
        EXPECT_EQ(copy.extractionApproach, Approach::unknown);
        EXPECT_FALSE(copy.fieldCharacterCount);
    }
    EXPECT_EQ(CursorAttributes::withTextUpToCursor(base, "two\nabc").textUpToCursorSanitizedLastLineUTF8.size(), 3u);
}

TEST(CursorAttributesTest, CompletionsNeedNoSelectionAndNoSuppression) {
    const struct {
        std::optional<std::string> selected;
        bool suppressed;
        bool canOffer;
    } cases[] = {
        {std::nullopt, false, true}, {"", false, true}, {"a", false, false},
        {std::nullopt, true, false}, {"", true, false}, {"selection", true, false},
    };
    for (const auto& c : cases) {
        CursorAttributes a;
        a.selectedText = c.selected;
        a.completionsSuppressed = c.suppressed;
        EXPECT_EQ(a.canOfferCompletion(), c.canOffer) << c.selected.value_or("(none)") << c.suppressed;
    }
}

TEST(CursorAttributesTest, ApproachesReadBackFromTheirExactNamesOnly) {
    for (const Approach a : {Approach::hybrid, Approach::textMarker, Approach::value, Approach::stringForRange,
                             Approach::terminalLastPage, Approach::unknown}) {
        EXPECT_EQ(CursorAttributes::textExtractionApproach(CursorAttributes::rawValue(a)), a);
    }
    EXPECT_EQ(CursorAttributes::textExtractionApproach("terminalLastPage"), Approach::terminalLastPage);
    for (const char* other : {"TerminalLastPage", "terminallastpage", "", "hybrid "}) {
        EXPECT_FALSE(CursorAttributes::textExtractionApproach(other)) << other;
    }
}

TEST(CursorAttributesTest, LogTextsAreEmpty) {
    const CGRect r(1, 2, 3, 4);
    EXPECT_EQ(CursorAttributes::logTextForRect(r), "");
    EXPECT_EQ(CursorAttributes::logTextDescribingRect(r), "");
    EXPECT_EQ(CursorAttributes::logTextForOptionalRect(r), "");
    EXPECT_EQ(CursorAttributes::logTextForOptionalRect(std::nullopt), "");
    EXPECT_EQ(CursorAttributes::logTextForIndexLengthAndOptionalRect(3, 4, r), "");
    EXPECT_EQ(CursorAttributes::logTextForIndexAndLength(3, 4), "");
    EXPECT_EQ(CursorAttributes::logTextForInteger(-1), "");
    EXPECT_EQ(CursorAttributes::logTextForRange(NSRange{0, 5}), "");
}

TEST(CursorAttributesTest, TheConstantSets) {
    EXPECT_EQ(CursorAttributes::terminalBundleIdentifiers().size(), 4u);
    EXPECT_TRUE(CursorAttributes::terminalBundleIdentifiers().contains("com.googlecode.iterm2"));
    EXPECT_EQ(CursorAttributes::firefoxFamilyBundleIdentifiers().size(), 4u);
    EXPECT_TRUE(CursorAttributes::firefoxFamilyBundleIdentifiers().contains("app.zen-browser.zen"));
    EXPECT_EQ(CursorAttributes::invisibleCodeUnits().size(), 11u);
    EXPECT_TRUE(CursorAttributes::invisibleCodeUnits().contains(u'\u2060'));
    EXPECT_FALSE(CursorAttributes::invisibleCodeUnits().contains(u' '));
    for (const char32_t c : {U' ', U'\n', U'\r', U'\t', U'\u00A0', U'\u2028', U'\uFFFC'}) {
        EXPECT_TRUE(CursorAttributes::isChunkTrimCharacter(c)) << static_cast<std::uint32_t>(c);
    }
    for (const char32_t c : {U'a', U'\u200B', U'.', U'\uFFFD'}) {
        EXPECT_FALSE(CursorAttributes::isChunkTrimCharacter(c)) << static_cast<std::uint32_t>(c);
    }
}

}  // namespace
}  // namespace quillet
