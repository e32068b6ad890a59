// The snapshot operations the update cycle and the accept path decide with, and the equality of
// displays. A, B and C are short ASCII texts; "typed" is the typed last line as bytes.
#include "completion/manager/completion_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillet {
namespace {

using Records = CompletionManagerRecords;
using Completion = Records::CompletionResult::Completion;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// One token per piece, so that a line can end inside a token or between two.
Completion completion(std::vector<std::string> pieces) {
    Completion c;
    for (const std::string& piece : pieces) c.tokenizedString.tokens.push_back({1, bytesOf(piece), {}, {}});
    return c;
}

Records::CompletionResult result(std::string_view base, std::vector<Completion> completions) {
    Records::CompletionResult r;
    r.userInputLastLine = bytesOf(base);
    r.completions = std::move(completions);
    r.completionRequest.completionType = EmojiCompletionType::regular();
    return r;
}

Records::DisplayedAcceptSnapshot snapshot(std::string base, std::string shown) {
    Records::DisplayedAcceptSnapshot s;
    s.userInputLastLine = std::move(base);
    s.completionText = std::move(shown);
    s.completionRequest.completionType = EmojiCompletionType::regular();
    return s;
}

ACS::ACR correction() {
    ACS::ACR acr;
    acr.originalWord = "teh";
    acr.correctedWord = "the";
    acr.backspaceCount = 3;
    acr.correctedPrefix = "the";
    return acr;
}

TEST(UntypedRemainderTest, WhatIsLeftOfTheDisplayedLine) {
    struct Case {
        const char* typed;
        std::optional<std::string> remainder;
    };
    // Base line "A", shown "BC".
    const Case cases[] = {
        {"AB", "C"},
        {"A", "BC"},
        {"ABC", std::nullopt},   // the whole displayed line
        {"ABCD", std::nullopt},  // past it
        {"AX", std::nullopt},    // a byte that differs from the start of B
        {"", std::nullopt},      // shorter than the base line
        {"XB", std::nullopt},
    };
    const auto s = snapshot("A", "BC");
    for (const Case& c : cases) {
        EXPECT_EQ(s.untypedRemainder(bytesOf(c.typed)), c.remainder) << "typed " << c.typed;
    }
}

TEST(UntypedRemainderTest, LongerTextsAndACutInsideACharacter) {
    const auto s = snapshot("Dear ", "J\xC3\xBCrgen");  // "Jürgen"
    EXPECT_EQ(s.untypedRemainder(bytesOf("Dear J")), "\xC3\xBCrgen");
    EXPECT_EQ(s.untypedRemainder(bytesOf("Dear J\xC3\xBC")), "rgen");
    // The typed bytes end inside the two-byte ü.
    EXPECT_EQ(s.untypedRemainder(bytesOf("Dear J\xC3")), std::nullopt);
}

TEST(IsPlainRegularCompletionTest, RegularWithoutCorrectionOnly) {
    auto s = snapshot("A", "B");
    EXPECT_TRUE(s.isPlainRegularCompletion());

    s.autocorrect = correction();
    EXPECT_FALSE(s.isPlainRegularCompletion());

    for (const EmojiCompletionType& kind :
         {EmojiCompletionType::anyEmoji(), EmojiCompletionType::none(), EmojiCompletionType::emojiSearchFiltered("sm"),
          EmojiCompletionType::emojiFixedSet({"\xF0\x9F\x99\x82"}, ":)")}) {
        auto emoji = snapshot("A", "B");
        emoji.completionRequest.completionType = kind;
        EXPECT_FALSE(emoji.isPlainRegularCompletion()) << static_cast<int>(kind.kind);
    }
}

TEST(StillMatchesTest, TheResultMustContinueWhatIsShown) {
    struct Case {
        const char* name;
        const char* typed;
        std::vector<Completion> completions;
        bool stillMatches;
    };
    // Shown: base "Hel" with "lo" displayed, so the displayed line is "Hello"; results for "Hel".
    const Case cases[] = {
        {"extends by one byte", "Hell", {completion({"lo", "!"})}, true},
        {"extends inside a token", "Hell", {completion({"lo!"})}, true},
        {"equals the displayed line", "Hell", {completion({"l", "o"})}, false},
        {"shorter than the displayed line", "Hell", {completion({"l"})}, false},
        {"fits typed but diverges from the display", "Hell", {completion({"lish"})}, false},
        {"the first fitting completion decides", "Hell", {completion({"lx"}), completion({"lo there"})}, false},
        {"one not fitting typed is passed over", "Hell", {completion({"p me"}), completion({"lo there"})}, true},
        {"none fits", "Hex", {completion({"lo there"})}, false},
        {"typed deleted back past the base line", "He", {completion({"lo there"})}, false},
        {"no completions", "Hell", {}, false},
    };
    const auto s = snapshot("Hel", "lo");
    for (const Case& c : cases) {
        EXPECT_EQ(s.stillMatches(result("Hel", c.completions), bytesOf(c.typed)), c.stillMatches) << c.name;
    }
}

TEST(FirstCompletionMatchingTest, InOrderWithEmptyCompletionsOnlyOnAnExactLine) {
    // An empty completion first, its base line longer than the typed bytes: skipped.
    auto r = result("Hello", {completion({}), completion({"x"}), completion({" wor", "ld"}), completion({" w"})});
    const Completion* match = Records::firstCompletionMatching(bytesOf("Hello w"), r);
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match, &r.completions[2]);

    // Typed ends inside the base line: every completion with tokens fits, the empty one does not.
    EXPECT_EQ(Records::firstCompletionMatching(bytesOf("Hel"), r), &r.completions[1]);
    // Exactly the base line: the empty completion fits.
    EXPECT_EQ(Records::firstCompletionMatching(bytesOf("Hello"), r), &r.completions[0]);
    // Past every full line.
    EXPECT_EQ(Records::firstCompletionMatching(bytesOf("Hello world!"), r), nullptr);
    EXPECT_EQ(Records::firstCompletionMatching(bytesOf("Hello"), result("Hello", {})), nullptr);
    // The whole of a full line fits.
    EXPECT_EQ(Records::firstCompletionMatching(bytesOf("Hello world"), r), &r.completions[2]);
    // Typed bytes that leave the base line: nothing fits, an empty completion neither.
    EXPECT_EQ(Records::firstCompletionMatching(bytesOf("Help"), r), nullptr);
    EXPECT_EQ(Records::firstCompletionMatching(bytesOf("Jello"), r), nullptr);
    // A token without bytes is a completion with tokens whose full line is the base line.
    auto blank = result("Hello", {completion({""}), completion({"!"})});
    EXPECT_EQ(Records::firstCompletionMatching(bytesOf("Hello"), blank), &blank.completions[0]);
    EXPECT_EQ(Records::firstCompletionMatching(bytesOf("Hell"), blank), &blank.completions[0]);
    EXPECT_EQ(Records::firstCompletionMatching(bytesOf("Hello!"), blank), &blank.completions[1]);
}

TEST(PreviousDisplayTest, EveryFieldCounts) {
    Records::PreviousDisplay a;
    a.userInputLastLine = "Hel";
    a.truncatedCompletion = "lo";
    a.cursorAttributes.cursorRect = CGRect{{10, 20}, {1, 16}};
    Records::PreviousDisplay b = a;
    EXPECT_EQ(a, b);

    b.cursorAttributes.cursorRect = CGRect{{11, 20}, {1, 16}};
    EXPECT_NE(a, b) << "differing only in the caret rectangle";

    b = a;
    b.autocorrect = correction();
    EXPECT_NE(a, b);
    a.autocorrect = correction();
    EXPECT_EQ(a, b);
    b.autocorrect->correctedLogprob = -0.5;
    EXPECT_NE(a, b);

    b = a;
    b.truncatedCompletion = "lo!";
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace quillet
