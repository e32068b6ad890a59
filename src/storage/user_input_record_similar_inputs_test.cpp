// Choosing the earlier inputs a prompt receives from the fetched texts.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/similarity/shingle_fingerprint.h"
#include "platform/concurrency/manual_runtime.h"
#include "storage/storage_test_support.h"
#include "storage/user_input_record.h"

namespace quillet {
namespace {

using Texts = std::vector<std::string>;

// Thirty words, so that a few more words keep the shingle overlap above 0.9.
const std::string kA =
    "Thanks for the notes on the draft. I will revise the second section, tighten the summary and move the budget "
    "table to the appendix before I send it back to you on Thursday morning.";
const std::string kA2 = kA + " Let me know if anything else should change.";
const std::string kB =
    "The hotel is right on the water, breakfast is served from seven and the museum opens at ten, so we can walk "
    "there after coffee and still be back for lunch with the others.";

PreviousInputMatcher matcherWith(std::optional<double> threshold, std::int32_t level = 3) {
    return {threshold, CBS({.compressionLevel = level})};
}

// The settings announce their values on the main queue, so every test has a runtime.
class SettingsTest : public ::testing::Test {
protected:
    ManualRuntime runtime;
};
using PreviousInputNearDuplicates = SettingsTest;
using PreviousInputFilter = SettingsTest;
using PreviousInputLongest = SettingsTest;
using PreviousInputSelection = SettingsTest;

TEST_F(PreviousInputNearDuplicates, EachGroupKeepsItsLongestMemberAtItsLastPlace) {
    ASSERT_GE(SFP::similarity(SFP(kA), SFP(kA2)), 0.9);
    ASSERT_LT(SFP::similarity(SFP(kA), SFP(kB)), 0.9);
    const std::string sameLengthFirst = kA + " alpha";
    const std::string sameLengthSecond = kA + " gamma";
    struct Case {
        Texts texts;
        Texts kept;
    };
    const std::vector<Case> cases = {
        {{kA, kA2, kB}, {kA2, kB}},
        {{kA2, kA, kB}, {kA2, kB}},
        {{kB, kA, kB, kA2}, {kB, kA2}},
        {{kA, kB, kA2}, {kB, kA2}},
        // Equally long in bytes: the later member stands for the group.
        {{sameLengthFirst, sameLengthSecond}, {sameLengthSecond}},
        // Too short for fingerprints: only equal texts are duplicates.
        {{"ok", "fine", "ok"}, {"fine", "ok"}},
        {{"ok", "no"}, {"ok", "no"}},
        {{kA}, {kA}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UserInputRecord::removeNearDuplicates(c.texts), c.kept) << ::testing::PrintToString(c.texts);
    }
}

TEST_F(PreviousInputNearDuplicates, TheFingerprintSettingSwitchesThemOff) {
    const testing::ScopedSetting<bool> off(UserInputRecord::fingerprintMatchingEnabled(), false);
    EXPECT_EQ(UserInputRecord::removeNearDuplicates({kA, kA, kA}), (Texts{kA, kA, kA}));
}

TEST_F(PreviousInputFilter, LengthThenNearDuplicatesThenSimilarityToTheCurrentText) {
    const std::string shortText = "Nineteen characters";  // 19
    const std::string twenty = "Twenty characters!!!";
    ASSERT_EQ(shortText.size(), 19u);
    ASSERT_EQ(twenty.size(), 20u);
    const Texts texts = {shortText, twenty, kA, kA2, kB};
    const auto matcher = matcherWith(0.8);
    struct Case {
        const char* name;
        std::uint64_t minimum;
        bool skip;
        std::optional<std::string> current;
        std::optional<PreviousInputMatcher> matcher;
        Texts kept;
    };
    const std::vector<Case> cases = {
        {"no current text", 20, false, std::nullopt, matcher, {twenty, kA2, kB}},
        {"no matcher", 20, false, kB, std::nullopt, {twenty, kA2, kB}},
        {"no threshold", 20, false, kB, matcherWith(std::nullopt), {twenty, kA2, kB}},
        {"the length filter skipped", 20, true, std::nullopt, matcher, {shortText, twenty, kA2, kB}},
        {"an empty current text", 0, false, "", matcher, {shortText, twenty, kA2, kB}},
        {"the current text itself is dropped", 20, false, kB, matcher, {twenty, kA2}},
        {"so is a text it contains", 20, false, kA2 + " Thanks!", matcher, {twenty, kB}},
        {"a level zstd refuses gives no score", 20, false, kB, matcherWith(0.8, 0), {twenty, kA2, kB}},
        {"a threshold above every score", 20, false, kB, matcherWith(5.0), {twenty, kA2, kB}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UserInputRecord::filterSimilarToCurrentText(texts, c.minimum, c.skip, c.current, c.matcher), c.kept)
            << c.name;
    }
}

TEST_F(PreviousInputFilter, TheMinimumLengthCountsCharacters) {
    // Twenty accented letters are forty bytes.
    std::string accented;
    for (int i = 0; i < 19; ++i) accented += "e\u0301";
    EXPECT_TRUE(UserInputRecord::filterSimilarToCurrentText({accented}, 20, false, std::nullopt, std::nullopt).empty());
    accented += "e\u0301";
    EXPECT_EQ(UserInputRecord::filterSimilarToCurrentText({accented}, 20, false, std::nullopt, std::nullopt),
              (Texts{accented}));
}

TEST_F(PreviousInputLongest, TheCountLongestShortestFirstFromThePreferredWhenAnyIsListed) {
    const std::string a(3, 'a'), b(10, 'b'), c(7, 'c'), d(10, 'd');
    const Texts texts = {a, b, c, d};
    struct Case {
        std::int64_t count;
        std::unordered_set<std::string> preferred;
        Texts picked;
    };
    const std::vector<Case> cases = {
        {2, {}, {b, d}},        {2, {c}, {c}}, {2, {"x"}, {b, d}}, {2, {c, a, "x"}, {a, c}},
        {10, {}, {a, c, b, d}}, {1, {}, {d}},  {0, {}, {}},        {-3, {}, {}},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(UserInputRecord::pickLongestInputs(texts, k.count, k.preferred), k.picked) << k.count;
    }
    EXPECT_TRUE(UserInputRecord::pickLongestInputs({}, 2, {}).empty());
}

TEST_F(PreviousInputLongest, CollapsedWhiteSpaceOrCharactersByTheSetting) {
    const std::string spaced = "a          b";  // 12 characters, 3 collapsed
    const std::string word = "abcd";
    EXPECT_EQ(UserInputRecord::pickLongestInputs({spaced, word}, 1, {}), (Texts{word}));
    const testing::ScopedSetting<bool> characters(UserInputRecord::previousInputCollapsedWhitespaceLengthEnabled(),
                                                  false);
    EXPECT_EQ(UserInputRecord::pickLongestInputs({spaced, word}, 1, {}), (Texts{spaced}));
    // Characters, not bytes or scalars.
    const std::string accents = "e\u0301e\u0301e\u0301";  // 3 characters, 6 scalars
    EXPECT_EQ(UserInputRecord::pickLongestInputs({word, accents}, 1, {}), (Texts{word}));
}

TEST_F(PreviousInputLongest, CollapsedWhitespaceLength) {
    struct Case {
        std::string text;
        std::int64_t length;
    };
    const std::vector<Case> cases = {
        {"a     b", 3},         {"     ", 1},          {"", 0},         {"a\t\n b", 3}, {" a ", 3},
        {"e\u0301", 2},         {"a\u00A0\u2003b", 3}, {"a\u200Bb", 3},  // zero width space has no White_Space property
        {"one two  three", 13},
    };
    for (const Case& c : cases) EXPECT_EQ(UserInputRecord::collapsedWhitespaceLength(c.text), c.length) << c.text;
}

TEST_F(PreviousInputSelection, TheLongestOfTheOlderOnesThenTheMostRecent) {
    const Texts five = {"t1 long one", "t2", "t3 the longest of all", "t4", "t5"};
    struct Case {
        Texts texts;
        std::uint64_t longest, recent;
        Texts selected;
    };
    const std::vector<Case> cases = {
        {five, 1, 2, {"t3 the longest of all", "t4", "t5"}},
        {five, 2, 1, {"t1 long one", "t3 the longest of all", "t5"}},
        {five, 0, 2, {"t4", "t5"}},
        {five, 2, 0, {"t1 long one", "t3 the longest of all"}},
        {{"t1", "t2", "t3"}, 1, 2, {"t1", "t2", "t3"}},
        {five, 4, 4, five},
        {five, 0, 0, {}},
        {{}, 1, 2, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UserInputRecord::selectPromptInputs(c.texts, std::nullopt, std::nullopt, {0, c.longest, c.recent}),
                  c.selected)
            << c.longest << "+" << c.recent;
    }
}

TEST_F(PreviousInputSelection, TheCurrentTextFiltersOnlyWithCaretAndMatcher) {
    const std::string shortText = "short";
    const Texts texts = {shortText, kA, kA2, kB};
    const PreviousInputCounts counts{10, 3, 3};
    const UserInputRecord::CaretTexts caret{kB, "", std::nullopt};
    // Both: length filter, near-duplicates and the current text's own text dropped.
    EXPECT_EQ(UserInputRecord::selectPromptInputs(texts, caret, matcherWith(0.8), counts), (Texts{kA2}));
    // Either missing: the list as it is.
    EXPECT_EQ(UserInputRecord::selectPromptInputs(texts, caret, std::nullopt, counts), texts);
    EXPECT_EQ(UserInputRecord::selectPromptInputs(texts, std::nullopt, matcherWith(0.8), counts), texts);
    // The field's caret attributes select as their three texts do.
    CursorAttributes attributes;
    attributes.textUpToCursorSanitized = kB;
    EXPECT_EQ(UserInputRecord::selectPromptInputs(texts, std::optional(attributes), matcherWith(0.8), counts),
              (Texts{kA2}));
    EXPECT_EQ(UserInputRecord::selectPromptInputs(texts, std::optional<CursorAttributes>(), matcherWith(0.8), counts),
              texts);
}

TEST_F(PreviousInputSelection, CountsBeyondTheSignedRangeAreRefused) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    constexpr std::uint64_t kSignedMax = std::numeric_limits<std::int64_t>::max();
    const Texts texts = {"a", "b"};
    EXPECT_THROW(UserInputRecord::selectPromptInputs(texts, std::nullopt, std::nullopt, {0, kMax, 0}),
                 std::invalid_argument);
    EXPECT_THROW(UserInputRecord::selectPromptInputs(texts, std::nullopt, std::nullopt, {0, 0, kSignedMax + 1}),
                 std::invalid_argument);
    EXPECT_THROW(UserInputRecord::selectPromptInputs(texts, std::nullopt, std::nullopt, {0, kSignedMax, 1}),
                 std::invalid_argument);
    EXPECT_EQ(UserInputRecord::selectPromptInputs(texts, std::nullopt, std::nullopt, {0, kSignedMax, 0}), texts);
}

}  // namespace
}  // namespace quillet
