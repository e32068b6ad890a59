/*
 * Checks the two static functions behind the alternatives list with tables of hand-made
 * candidates. The first table runs whole candidate sets through wordAlternatives and compares the
 * exact words and their order. The second asks wordAlternativePrecedes about single pairs, in both
 * directions. Small helpers turn literal text into token sequences and bytes, so a row reads as
 * typed text, reference text, candidates and expected list. No state is shared between rows.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "completion/manager/completion_manager.h"
#include "runtime/tokenized_string.h"

namespace quillet {
namespace {

using Entry = CompletionManager::WordAlternativeEntry;

// One token of a candidate. An empty logprob stands for a token that came without a score.
struct Tok {
    std::string text;
    std::optional<double> logprob;
};

// The first and third token fields are the same throughout, since the builder reads only bytes and
// logprob. Text is copied byte by byte, so a row can hold a broken UTF-8 sequence such as a lone
// lead byte.
TZS tzs(const std::vector<Tok>& tokens) {
    TZS result;
    for (const Tok& token : tokens) {
        result.tokens.push_back({1, Bytes(token.text.begin(), token.text.end()), std::nullopt, token.logprob});
    }
    return result;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Rows differ in one rule at a time; the first candidate in each is the one that supplies the top
// word.
TEST(WordAlternativesBuilderTest, Cases) {
    struct Case {
        const char* name;
        std::string typed;
        std::string reference;
        std::vector<TZS> candidates;
        std::optional<bool> nextIsNonText;
        bool lead;
        int maxCount;
        std::vector<std::string> expected;
    };
    // Gives the words "ing", "ing", "od" and "t". The scores -2.0 for "od" and -1.5 for "t" are
    // within 1.0 of each other, and neither word shares a beginning with "ing", so the class ties
    // and the better score puts "t" first. The " it" after "t" does not count.
    const std::vector<TZS> iAmGo = {
        tzs({{"ing", -0.1}, {" to", -0.5}, {" the", -0.3}}),
        tzs({{"ing", -0.2}, {" home", -0.4}}),  // repeats the top word
        tzs({{"od", -2.0}}),
        tzs({{"t", -1.5}, {" it", -0.9}}),
    };
    // The top word " the" with six more words behind it, one more than the maxCount of 5 used
    // below, so the cut is visible with and without the lead.
    std::vector<TZS> sixAfterThe = {tzs({{" the", -0.1}})};
    double score = -1.0;
    for (const char* word : {" a", " my", " your", " his", " her", " our"}) {
        sixAfterThe.push_back(tzs({{word, score}, {" cat", -0.1}}));
        // Steps of 1.5 exceed the 1.0 window, so these words rank by score alone, from -1.0 down
        // to -8.5, and the expected order is the order they are added in.
        score -= 1.5;
    }
    // Several rows have scores chosen so that a wrong sum changes the order. For "es" and "ne" the
    // token "o" lies before the word: counting it would give -5.2 and -1.6 and swap them, while
    // the right sums are -0.2 and -1.5. For " run" the following " home" would give -6.0 and drop
    // it behind " walking" at -3.1. " here" has no log probability, scores 0 and so comes ahead of
    // " run". "  two" has the best score among its row's alternatives and is still dropped.
    const std::vector<Case> cases = {
        {"I am go, the lead", "I am go", "I am go", iAmGo, std::nullopt, true, 5, {"ing", "t", "od"}},
        {"I am go, no lead", "I am go", "I am go", iAmGo, std::nullopt, false, 5, {"t", "od"}},
        {"no candidates", "x", "x", {}, std::nullopt, true, 5, {}},
        {"numbers and white space are dropped",
         "I came",
         "I came",
         {tzs({{" first", -0.5}}), tzs({{" 2nd", -0.6}}), tzs({{" 42", -0.7}}), tzs({{"  two", -0.1}}),
          tzs({{" last", -1.0}})},
         std::nullopt,
         true,
         5,
         {" first", " last"}},
        {"numerals of other scripts count as numbers",
         "the ",
         "the ",
         {tzs({{"second", -0.5}}), tzs({{"2nd", -0.6}}), tzs({{"\u216Bth", -0.6}}), tzs({{"\u4E94\u3064", -0.6}}),
          tzs({{"\u0663x", -0.6}}), tzs({{"third", -0.9}})},
         std::nullopt,
         true,
         5,
         {"second", "third"}},
        {"no letter anywhere leaves nothing, the lead rule included",
         "Well",
         "Well",
         {tzs({{",", -0.1}}), tzs({{";", -0.5}}), tzs({{" .", -0.6}}), tzs({{"!", -0.7}})},
         std::nullopt,
         true,
         5,
         {}},
        {"a top word without letters leads when another word has one",
         "Well",
         "Well",
         {tzs({{",", -0.1}}), tzs({{";", -0.5}}), tzs({{" then", -0.6}})},
         std::nullopt,
         true,
         5,
         {",", ";", " then"}},
        {"six entries after the top word",
         "I saw",
         "I saw",
         sixAfterThe,
         std::nullopt,
         true,
         5,
         {" the", " a", " my", " your", " his"}},
        {"six entries without the lead",
         "I saw",
         "I saw",
         sixAfterThe,
         std::nullopt,
         false,
         5,
         {" a", " my", " your", " his", " her"}},
        {"maxCount 1 keeps the top word alone", "I saw", "I saw", sixAfterThe, std::nullopt, true, 1, {" the"}},
        {"maxCount 0 with the lead still gives the top word",
         "I saw",
         "I saw",
         sixAfterThe,
         std::nullopt,
         true,
         0,
         {" the"}},
        {"a non-text hint against a text top word",
         "I am go",
         "I am go",
         {tzs({{"ing", -0.1}}), tzs({{"od", -0.2}}), tzs({{",", -1.0}, {" well", -0.1}}), tzs({{" now", -2.5}}),
          tzs({{"ne", -0.3}})},
         true,
         true,
         5,
         {",", " now"}},
        {"a text hint against a non-text top word",
         "I saw",
         "I saw",
         {tzs({{" the", -0.1}}), tzs({{"n", -0.5}}), tzs({{" a", -0.2}})},
         false,
         true,
         5,
         {"n"}},
        // The score spans only the word's tokens: the reference reaches into the first token, and
        // what follows the word adds nothing.
        {"scores count the tokens the word spans",
         "I am g",
         "I am go",
         {tzs({{"oing", -0.1}}), tzs({{"o", -5.0}, {"es", -0.2}}), tzs({{"o", -0.1}, {"ne", -1.5}, {"!", -9.0}})},
         std::nullopt,
         true,
         5,
         {"ing", "es", "ne"}},
        {"tokens after the word add nothing",
         "I am",
         "I am",
         {tzs({{" going", -0.1}}), tzs({{" wa", -0.1}, {"lking", -3.0}}), tzs({{" run", -1.0}, {" home", -5.0}}),
          tzs({{" here", std::nullopt}})},
         std::nullopt,
         true,
         5,
         {" going", " here", " run", " walking"}},
        {"candidates that do not line up or decode give no word",
         "I am go",
         "I am go",
         {tzs({{"ing", -0.1}}), tzs({{"\xC3", -0.1}}), tzs({{"", -0.1}}), tzs({{"od", -0.5}})},
         std::nullopt,
         true,
         5,
         {"ing", "od"}},
        {"a reference the top candidate does not reach",
         "I am ",
         "I am going",
         {tzs({{"go", -0.1}}), tzs({{"going", -0.1}, {" home", -0.1}}), tzs({{"gone", -0.1}})},
         std::nullopt,
         true,
         5,
         {" home"}},
        {"no top word: ranked by score and unfiltered by kind",
         "caf",
         "caf",
         {tzs({{"\xA9", -0.1}}), tzs({{"e", -3.0}}), tzs({{" bar", -0.5}})},
         std::nullopt,
         true,
         5,
         {" bar", "e"}},
        {"an emoji is a text word without a letter",
         "Nice ",
         "Nice ",
         {tzs({{"one", -0.1}}), tzs({{"\U0001F600", -0.5}}), tzs({{"job", -0.6}})},
         std::nullopt,
         true,
         5,
         {"one", "\U0001F600", "job"}},
        {"emoji only: no letter, nothing shown",
         "Nice ",
         "Nice ",
         {tzs({{"\U0001F600", -0.1}}), tzs({{"\U0001F389", -0.5}}), tzs({{"\U0001F44D", -0.6}})},
         std::nullopt,
         true,
         5,
         {}},
        {"a canonically equal word is a repeat",
         "Le ",
         "Le ",
         {tzs({{"caf\u00E9", -0.1}}), tzs({{"cafe\u0301", -0.2}}), tzs({{"bar", -0.5}})},
         std::nullopt,
         true,
         5,
         {"caf\u00E9", "bar"}},
        // The predicate is not transitive (goes before went, went before gave, gave before goes);
        // the order is the insertion's for the order the candidates come in.
        {"insertion order, one way",
         "I ",
         "I ",
         {tzs({{"going", -0.1}}), tzs({{"goes", -1.0}}), tzs({{"went", -2.1}}), tzs({{"gave", -1.6}})},
         std::nullopt,
         true,
         5,
         {"going", "goes", "went", "gave"}},
        {"insertion order, the other way",
         "I ",
         "I ",
         {tzs({{"going", -0.1}}), tzs({{"gave", -1.6}}), tzs({{"goes", -1.0}}), tzs({{"went", -2.1}})},
         std::nullopt,
         true,
         5,
         {"going", "gave", "goes", "went"}},
    };
    // EXPECT rather than ASSERT, so one failing row does not hide the rest; the streamed name
    // tells which row it was.
    for (const Case& c : cases) {
        EXPECT_EQ(CompletionManager::wordAlternatives(c.candidates, bytesOf(c.typed), bytesOf(c.reference),
                                                      c.nextIsNonText, c.lead, c.maxCount),
                  c.expected)
            << c.name;
    }
}

// Asks about each pair both ways round, because a predicate that said yes to both orders would
// make the insertion depend on which entry came first.
TEST(WordAlternativesBuilderTest, Precedence) {
    struct Case {
        Entry a;
        Entry b;
        std::optional<std::string> top;
        // Expected answers for (a, b) and for (b, a). Both are false when neither goes first, as
        // with equal scores and no top word.
        bool aFirst;
        bool bFirst;
    };
    // Top word "going": five characters, half is 2. "goes" shares 2 (class 0), "gave" 1
    // (class 1), "went" none (class 2).
    for (const Case& c : std::vector<Case>{
             {{"goes", -1.2}, {"went", -2.5}, "going", true, false},       // more than 1.0 apart: scores
             {{"goes", -1.2}, {"went", -2.0}, "going", false, true},       // within 1.0: the class
             {{"goes", -1.0}, {"went", -2.0}, "going", false, true},       // exactly 1.0 apart is within
             {{"gave", -1.5}, {"goes", -1.0}, "going", true, false},       // class 1 before class 0
             {{"went", -1.5}, {"walk", -1.0}, "going", false, true},       // same class: the score
             {{"goes", -1.2}, {"went", -2.0}, std::nullopt, true, false},  // no top word: scores
             {{"goes", -1.0}, {"went", -1.0}, std::nullopt, false, false},
             {{"g", -1.5}, {"x", -1.0}, "g", false, true},  // n/2 is 0: sharing the one character is class 0
         }) {
        // The rows at the limit use -1.0 and -2.0, whose difference is exactly 1.0 in floating
        // point, so they test the strict comparison and not a rounding error.
        EXPECT_EQ(CompletionManager::wordAlternativePrecedes(c.a, c.b, c.top), c.aFirst) << c.a.word << c.b.word;
        EXPECT_EQ(CompletionManager::wordAlternativePrecedes(c.b, c.a, c.top), c.bFirst) << c.b.word << c.a.word;
    }
}

}  // namespace
}  // namespace quillet
