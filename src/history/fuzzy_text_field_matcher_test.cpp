#include "history/fuzzy_text_field_matcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "history/text_field_snapshot.h"
#include "platform/concurrency/manual_runtime.h"
#include "preferences/preference_observer.h"
#include "storage/storage_test_support.h"
#include "storage/user_input_record.h"

namespace quillet {
namespace {

using Snapshots = std::vector<std::shared_ptr<TextFieldSnapshot>>;

const std::string kNote =
    "Thanks for the notes on the draft. I will revise the second section, tighten the summary and move the budget "
    "table to the appendix before I send it back to you on Thursday morning.";
const std::string kApp = "com.apple.mail";
const Date kNow{1736154000};

// 125 distinct words; with one word changed in the middle 114 of their 120 shingles agree.
std::string numberedWords(int changed = -1) {
    std::string text;
    for (int i = 0; i < 125; ++i) {
        if (i > 0) text += ' ';
        text += (i == changed ? "changed" : "w" + std::to_string(i));
    }
    return text;
}

struct Field {
    std::string text;
    CGRect frame{0, 0, 0, 0};
    std::string app = kApp;
    double updatedSecondsAgo = 60;
    std::optional<std::string> domIdentifier{};
    std::optional<std::string> accessibilityIdentifier{};
    std::optional<std::string> selection{};
    std::optional<std::string> after{};
};

std::shared_ptr<TextFieldSnapshot> snapshot(const Field& f) {
    UserInputRecord record;
    record.id = "id-" + f.text.substr(0, 8);
    record.appBundleIdentifier = f.app;
    record.textUpToCursor = f.text;
    record.selectedText = f.selection;
    record.textAfterCursor = f.after;
    record.createdAt = kNow;
    record.updatedAt = kNow.addingTimeInterval(-f.updatedSecondsAgo);
    TextFieldAccessibilityInfo info;
    info.textFieldFrame = f.frame;
    info.domIdentifier = f.domIdentifier;
    info.accessibilityIdentifier = f.accessibilityIdentifier;
    return std::make_shared<TextFieldSnapshot>(record, info, false, record.updatedAt, false);
}

class FTMTest : public ::testing::Test {
protected:
    ManualRuntime runtime;
    testing::StorageHome home;
    const FTM matcher = FTM::collectorMatcher();
};

TEST_F(FTMTest, TheCollectorsConfiguration) {
    EXPECT_EQ(matcher.configuration.minimumConfidence, 1.0);
    EXPECT_EQ(matcher.configuration.maxTimeWindow, 3600);
    EXPECT_EQ(matcher.configuration.textContentWeight, 0.6);
    EXPECT_EQ(matcher.configuration.uiPropertiesWeight, 0.4);
    EXPECT_EQ(matcher.configuration.deepMatchThreshold, 0.8);
    EXPECT_EQ(matcher.deepAnalyzer.configuration.compressionLevel, 3);
    EXPECT_GT(matcher.deepAnalyzer.compressionOverhead, 0);
}

TEST_F(FTMTest, TheTimeWindowAndTheApplication) {
    auto fresh = snapshot({kNote + " More."});
    EXPECT_EQ(matcher.findBestMatch(*fresh, {}), nullptr);
    EXPECT_EQ(matcher.findBestMatch(*fresh, {snapshot({kNote, {}, kApp, 3600.5})}), nullptr);
    const auto atTheLimit = snapshot({kNote, {}, kApp, 3600});
    EXPECT_EQ(matcher.findBestMatch(*fresh, {atTheLimit}), atTheLimit);
    const auto updatedLater = snapshot({kNote, {}, kApp, -30});
    EXPECT_EQ(matcher.findBestMatch(*fresh, {updatedLater}), updatedLater);
    // Another application, even with the same text and frame.
    auto same = snapshot({kNote, {1, 2, 300, 40}});
    EXPECT_EQ(matcher.match(*same, *snapshot({kNote, {1, 2, 300, 40}, "com.apple.Notes"})),
              FTM::MatchResult(FTM::NoMatch{}));
    // Nothing typed before the caret: never a match.
    EXPECT_EQ(matcher.match(*snapshot({"", {1, 2, 300, 40}}), *snapshot({kNote, {1, 2, 300, 40}})),
              FTM::MatchResult(FTM::NoMatch{}));
}

TEST_F(FTMTest, IdentityClues) {
    const struct {
        const char* name;
        Field next;
        Field earlier;
        bool same;
    } cases[] = {
        {"same size elsewhere", {"a", {500, 500, 300, 40}}, {"b", {0, 0, 300, 40}}, true},
        {"zero frames", {"a", {0, 0, 0, 0}}, {"b", {0, 0, 0, 0}}, false},
        {"other size", {"a", {0, 0, 300, 41}}, {"b", {0, 0, 300, 40}}, false},
        {"element identifier", {"a", {0, 0, 1, 1}, kApp, 60, "body"}, {"b", {}, kApp, 60, "body"}, true},
        {"empty element identifiers", {"a", {0, 0, 1, 1}, kApp, 60, ""}, {"b", {}, kApp, 60, ""}, false},
        {"accessibility identifier",
         {"a", {0, 0, 1, 1}, kApp, 60, std::nullopt, "ax"},
         {"b", {}, kApp, 60, std::nullopt, "ax"},
         true},
        {"equal typed text", {"Same words", {0, 0, 1, 1}}, {"Same words", {}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FTM::isSameField(*snapshot(c.next), *snapshot(c.earlier)), c.same);
        EXPECT_EQ(matcher.match(*snapshot(c.next), *snapshot(c.earlier)) == FTM::MatchResult(FTM::SameField{}), c.same);
    }
}

TEST_F(FTMTest, ComingBackToAFieldAndAddingToItsTextMatches) {
    auto earlier = snapshot({kNote, {0, 0, 300, 40}});
    auto next = snapshot({kNote + " Let me know if the timing works for you.", {0, 0, 320, 80}});
    EXPECT_EQ(matcher.match(*next, *earlier), FTM::MatchResult(FTM::TextMatch{1.0}));
    EXPECT_TRUE(next->cachedTextProfile && earlier->cachedTextProfile) << "both profiles are kept";
    EXPECT_EQ(matcher.findBestMatch(*next, {earlier}), earlier);
}

TEST_F(FTMTest, ANearCopyScoresBelowFullConfidence) {
    auto earlier = snapshot({numberedWords(), {0, 0, 300, 40}});
    auto next = snapshot({numberedWords(60), {0, 0, 320, 80}});
    EXPECT_EQ(matcher.match(*next, *earlier), FTM::MatchResult(FTM::TextMatch{0.95}));
    EXPECT_EQ(matcher.findBestMatch(*next, {earlier}), nullptr);
}

TEST_F(FTMTest, TextsOfVeryDifferentLengthsAreNotCompared) {
    const auto repeated = [](int times) {
        std::string text = kNote;
        for (int i = 1; i < times; ++i) text += " " + kNote;
        return text;
    };
    auto earlier = snapshot({kNote, {0, 0, 300, 40}});
    EXPECT_EQ(matcher.match(*snapshot({repeated(7), {0, 0, 320, 80}}), *earlier),
              FTM::MatchResult(FTM::TextMatch{1.0}));
    EXPECT_EQ(matcher.match(*snapshot({repeated(9), {0, 0, 320, 80}}), *earlier), FTM::MatchResult(FTM::NoMatch{}));
}

TEST_F(FTMTest, TheCompressionSimilarityLooksAtTheWholeTextWhenThereIsMore) {
    // Too few words for fingerprints: only the compression similarity can tell.
    const std::string typed = "Quarterly budget review: numbers for marketing, sales and support";
    auto earlier = snapshot({typed, {0, 0, 300, 40}});
    const auto result = matcher.match(*snapshot({typed + " teams", {0, 0, 320, 80}}), *earlier);
    ASSERT_TRUE(std::holds_alternative<FTM::TextMatch>(result));
    EXPECT_GE(std::get<FTM::TextMatch>(result).similarity, 0.8);

    // Typed text alone differs; the same text follows the caret in both.
    const std::string after = " and the appendix with the hiring plan for the autumn and the new office layout";
    auto before = snapshot({"Draft:", {0, 0, 300, 40}, kApp, 60, {}, {}, {}, after});
    auto now = snapshot({"Notes:", {0, 0, 320, 80}, kApp, 60, {}, {}, {}, after});
    EXPECT_TRUE(std::holds_alternative<FTM::TextMatch>(matcher.match(*now, *before)));
}

TEST_F(FTMTest, WithFingerprintMatchingOffOnlyIdentityCluesMatch) {
    const testing::ScopedSetting off(FTM::fingerprintMatchingEnabled(), false);
    auto earlier = snapshot({kNote, {0, 0, 300, 40}});
    EXPECT_EQ(matcher.match(*snapshot({kNote + " More.", {0, 0, 320, 80}}), *earlier),
              FTM::MatchResult(FTM::NoMatch{}));
    EXPECT_EQ(matcher.match(*snapshot({"other", {5, 5, 300, 40}}), *earlier), FTM::MatchResult(FTM::SameField{}));
    // No threshold: no text comparison either.
    const FTM withoutThreshold({.deepMatchThreshold = std::nullopt}, CBS({.compressionLevel = 3}));
    const testing::ScopedSetting on(FTM::fingerprintMatchingEnabled(), true);
    EXPECT_EQ(withoutThreshold.match(*snapshot({kNote + " More.", {0, 0, 320, 80}}), *earlier),
              FTM::MatchResult(FTM::NoMatch{}));
}

TEST_F(FTMTest, TiesGoToTheEarlierCandidate) {
    auto next = snapshot({kNote, {0, 0, 300, 40}});
    auto first = snapshot({"one", {9, 9, 300, 40}});
    auto second = snapshot({"two", {0, 0, 300, 40}});
    EXPECT_EQ(matcher.findBestMatch(*next, {first, second}), first);
    EXPECT_EQ(matcher.findBestMatch(*next, {snapshot({"x", {0, 0, 1, 1}}), second}), second);
}

TEST_F(FTMTest, FrameSimilarity) {
    const struct {
        CGRect a, b;
        double expected;
    } cases[] = {
        {{10, 10, 300, 40}, {10, 10, 300, 40}, 1.0},
        {{10, 10, 300, 40}, {40, 50, 300, 40}, 0.7},   // 50 points apart
        {{10, 10, 300, 40}, {10, 110, 300, 40}, 0.7},  // farther
        {{10, 10, 300, 40}, {10, 35, 300, 40}, 0.85},
        {{0, 0, 300, 40}, {0, 0, 150, 20}, 0.5},
        {{0, 0, 300, 40}, {0, 0, 300, 20}, 0.75},
        {{0, 0, 0, 40}, {0, 0, 0, 20}, 0.75},  // two zero widths are alike
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(FTM::frameSimilarity(c.a, c.b), c.expected);
}

TEST_F(FTMTest, TextContentSimilarity) {
    const struct {
        std::string a, b;
        double expected;
    } cases[] = {
        {"same", "same", 1.0},
        {"", "text", 0.0},
        {"hello", "hello world", 5.0 / 11.0},
        {"axxxxb", "ayyyyyyyb", 2.0 / 9.0},
        {"abcdef", "abXdef", 5.0 / 6.0},
        {"e\xCC\x81"
         "tude",
         "e\xCC\x81"
         "cole",
         2.0 / 5.0},  // a first character of two scalars
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_DOUBLE_EQ(FTM::textContentSimilarity(*snapshot({c.a}), *snapshot({c.b})), c.expected);
    }
}

TEST_F(FTMTest, TheWeightedScoreBelowFullConfidence) {
    const FTM lenient({.minimumConfidence = 0.5, .deepMatchThreshold = std::nullopt}, CBS({.compressionLevel = 3}));
    auto a = snapshot({"hello", {0, 0, 300, 40}});
    auto b = snapshot({"hello world", {0, 0, 150, 20}});
    a->userInputRecord.textFieldProperties.identifier = "field";
    b->userInputRecord.textFieldProperties.identifier = "field";
    a->accessibilityInfo.domClassList = std::vector<std::string>{"x", "y"};
    b->accessibilityInfo.domClassList = std::vector<std::string>{"y", "x", "x"};
    // ui = (0.5 + 1 + 2) / 4, text = 5 / 11.
    const double ui = 3.5 / 4;
    EXPECT_DOUBLE_EQ(FTM::uiPropertiesSimilarity(*a, *b), ui);
    const double expected = (ui * 0.4 + 5.0 / 11.0 * 0.6) / 1.0;
    const auto result = lenient.match(*a, *b);
    ASSERT_TRUE(std::holds_alternative<FTM::Weighted>(result));
    EXPECT_DOUBLE_EQ(std::get<FTM::Weighted>(result).score, expected);

    // An empty class list of the new field does not count.
    a->accessibilityInfo.domClassList = std::vector<std::string>{};
    b->accessibilityInfo.domClassList = std::vector<std::string>{};
    EXPECT_DOUBLE_EQ(FTM::uiPropertiesSimilarity(*a, *b), 1.5 / 2);
    const FTM strict({.minimumConfidence = 0.99, .deepMatchThreshold = std::nullopt}, CBS({.compressionLevel = 3}));
    EXPECT_EQ(strict.match(*a, *b), FTM::MatchResult(FTM::NoMatch{}));
}

TEST_F(FTMTest, ItsFingerprintSettingIsTheOneTheEarlierInputsRead) {
    ASSERT_EQ(&FTM::fingerprintMatchingEnabled(), &UserInputRecord::fingerprintMatchingEnabled());
    EXPECT_EQ(UserInputRecord::removeNearDuplicates({kNote, kNote}), (std::vector<std::string>{kNote}));
    const testing::ScopedSetting off(FTM::fingerprintMatchingEnabled(), false);
    EXPECT_EQ(UserInputRecord::removeNearDuplicates({kNote, kNote}), (std::vector<std::string>{kNote, kNote}));
}

TEST_F(FTMTest, TheEarlierInputsCompareWithItsThresholdAndAnalyser) {
    const UserInputRecord::CaretTexts caret{kNote, "", std::nullopt};
    const PreviousInputCounts counts{0, 1, 1};
    EXPECT_TRUE(UserInputRecord::selectPromptInputs({kNote}, caret, matcher.previousInputMatcher(), counts).empty());
    const FTM comparesNothing({.deepMatchThreshold = std::nullopt}, CBS({.compressionLevel = 3}));
    EXPECT_EQ(UserInputRecord::selectPromptInputs({kNote}, caret, comparesNothing.previousInputMatcher(), counts),
              (std::vector<std::string>{kNote}));
}

}  // namespace
}  // namespace quillet
