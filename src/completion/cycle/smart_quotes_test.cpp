// The rewrite of decoded continuations: quotes judged by what was typed before them, the
// application's override, the spelling variant, and the cut context against the whole one.
#include "completion/cycle/smart_quotes.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "completion/cycle/decode_test_support.h"
#include "foundation/text/unicode.h"

namespace quillet {
namespace {

using testing::bytesOf;
using testing::tzsOf;

QuoteDelimiters typographic() { return {"\u201C", "\u201D", "\u2018", "\u2019"}; }

std::string textOf(const TZS& tzs) {
    const Bytes bytes = tzs.bytes();
    return {bytes.begin(), bytes.end()};
}

// Tokens of a few bytes each, as a model splits text (sometimes inside a character).
TZS split(std::string_view text, std::size_t every) {
    // The tokens share one id and one pair of scores, so a test can tell later whether the rewrite
    // kept them. The last piece may be shorter, an empty text gives no tokens, and every must be
    // at least 1 or the loop would not end.
    TZS tzs;
    for (std::size_t at = 0; at < text.size(); at += every) {
        tzs.tokens.push_back(TWP{7, bytesOf(text.substr(at, every)), -1.0, -2.0});
    }
    return tzs;
}

TEST(SmartQuotesTest, QuotesFollowWhatWasTyped) {
    struct Case {
        const char* name;
        std::string prompt;
        std::optional<std::string> requiredPrefix;
        std::string continuation;
        std::string expected;
        std::int64_t lookBack = 50;
    };
    // The 60 x's put the apostrophe of "it's" outside the default look-back: the last 50
    // characters are " then" and 45 x's. The invalid row ends in a lone lead byte and must come
    // back byte for byte.
    const std::vector<Case> cases = {
        {"a word in double quotes", "She said", std::nullopt, " \"hello\" twice", " \u201Chello\u201D twice"},
        {"a quote right after a typed space opens", "She said ", std::nullopt, "\"hello\"", "\u201Chello\u201D"},
        {"a quote right after a typed letter closes", "the word hello", std::nullopt, "\" and", "\u201D and"},
        {"the required prefix counts as typed", "She said", " ", "\"hi\"", "\u201Chi\u201D"},
        {"an apostrophe inside a word closes", "I think", std::nullopt, " we don't", " we don\u2019t"},
        {"a recent straight apostrophe keeps quotes straight", "it's late, he said", std::nullopt, " \"go\"",
         " \"go\""},
        {"a recent straight double quote too", "he said \"go\" and", std::nullopt, " it's", " it's"},
        {"a straight quote beyond the look-back does not count", "it's " + std::string(60, 'x') + " then", std::nullopt,
         " don't", " don\u2019t"},
        {"a shorter look-back", "it's a b c", std::nullopt, " don't", " don\u2019t", 3},
        {"no look-back test below 1", "it's", std::nullopt, " don't", " don\u2019t", 0},
        {"an empty continuation", "She said", std::nullopt, "", ""},
        {"invalid UTF-8 is left as it is", "She said", std::nullopt, " \"a\xC3", " \"a\xC3"},
    };
    SmartQuotes::Settings settings;
    settings.delimiters = typographic();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.lookBackLength = c.lookBack;
        // Pieces of 3 bytes put the two quotes around "hello" in different tokens, so the styling
        // has to work across token boundaries.
        const std::vector<TZS> rewritten =
            SmartQuotes::rewrite({split(c.continuation, 3)}, c.prompt, c.requiredPrefix, settings);
        ASSERT_EQ(rewritten.size(), 1u);
        EXPECT_EQ(textOf(rewritten[0]), c.expected);
    }
}

// A quote change must not cost the scores. In pieces of 4 bytes " we don't know" is " we ",
// "don'", "t kn" and "ow"; the apostrophe grows from 1 byte to 3 inside the second token, and the
// four tokens stay.
TEST(SmartQuotesTest, TheRewriteKeepsTokensAndScores) {
    SmartQuotes::Settings settings;
    settings.delimiters = typographic();
    const TZS original = split(" we don't know", 4);
    const std::vector<TZS> rewritten =
        SmartQuotes::rewrite({original, tzsOf(" plain")}, "I think", std::nullopt, settings);
    ASSERT_EQ(rewritten.size(), 2u);
    // Equal counts also show that the context token put in front for the rewrite has been taken
    // off again.
    ASSERT_EQ(rewritten[0].tokens.size(), original.tokens.size());
    for (std::size_t i = 0; i < original.tokens.size(); ++i) {
        EXPECT_EQ(rewritten[0].tokens[i].token, original.tokens[i].token);
        EXPECT_EQ(rewritten[0].tokens[i].logprob, original.tokens[i].logprob);
    }
    EXPECT_EQ(rewritten[1], tzsOf(" plain"));
}

// Combines the two quote switches with the spelling table to show that spelling depends on neither
// of them.
TEST(SmartQuotesTest, SwitchesOverridesAndSpellingVariants) {
    struct Case {
        const char* name;
        bool enabled;
        bool disabledForField;
        bool british;
        std::optional<std::string> requiredPrefix;
        std::string continuation;
        std::string expected;
        // True where the rewrite must return the tokens unchanged, false where a spelling change
        // merges them into one without a score.
        bool keepsScores;
    };
    // In the first row the quotes are converted with their tokens intact, and it is the change of
    // "color" to "colour" that then leaves a single token. In the last row "col" is already typed,
    // so "colour is" comes back without it, as "our is".
    const std::vector<Case> cases = {
        {"both steps", true, false, true, std::nullopt, " \"color\"", " \u201Ccolour\u201D", false},
        {"the override keeps quotes straight, spelling still runs", true, true, true, std::nullopt, " \"color\"",
         " \"colour\"", false},
        {"the switch off does the same", false, false, true, std::nullopt, " \"color\"", " \"colour\"", false},
        {"spelling none keeps tokens and scores", false, false, false, std::nullopt, " the color", " the color", true},
        {"nothing to convert keeps the tokens", false, false, true, std::nullopt, " the sky", " the sky", true},
        {"the typed start of the word", false, false, true, "col", "or is", "our is", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartQuotes::Settings settings;
        settings.smartQuotesEnabled = c.enabled;
        settings.disabledForField = c.disabledForField;
        settings.delimiters = typographic();
        settings.spellingTable = c.british ? &BESM::wordTable() : nullptr;
        const TZS original = split(c.continuation, 2);
        const std::vector<TZS> rewritten = SmartQuotes::rewrite({original}, "We like", c.requiredPrefix, settings);
        ASSERT_EQ(rewritten.size(), 1u);
        EXPECT_EQ(textOf(rewritten[0]), c.expected);
        if (c.keepsScores) {
            EXPECT_EQ(rewritten[0], original);
        } else {
            ASSERT_EQ(rewritten[0].tokens.size(), 1u) << "a converted continuation is one token";
            EXPECT_FALSE(rewritten[0].tokens[0].logprob);
        }
    }
}

// The context cut to its last characters gives the same continuations as the whole context.
TEST(SmartQuotesTest, TheCutContextRewritesLikeTheWholeOne) {
    // Spaces and straight quotes are listed twice to be drawn more often. The combining accent,
    // the flag and the joined emoji take several code points for one character, so a cut made by
    // bytes or code points could go through them.
    const std::vector<std::string> pieces = {"a",
                                             "b",
                                             "Z",
                                             "7",
                                             " ",
                                             " ",
                                             "\n",
                                             "\"",
                                             "\"",
                                             "'",
                                             "'",
                                             "\u00E9",
                                             "e\u0301",
                                             "\u201C",
                                             "_",
                                             ".",
                                             ",",
                                             "\U0001F1E9\U0001F1EA",
                                             "\U0001F468\u200D\U0001F469",
                                             "\t",
                                             "\u00A0",
                                             "\u4E2D"};
    // The fixed seed makes a run repeatable, so the round named in a failure can be reached again.
    std::mt19937 random(20261227);
    const auto text = [&](std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += pieces[random() % pieces.size()];
        return out;
    };
    // Counts rounds in which the styling changed something. If none did, whole and fromCut would
    // be equal without proving anything, so the last check wants more than 50 of the 400.
    int changed = 0;
    for (int round = 0; round < 400; ++round) {
        // 70 to 369 pieces of one character each, so the context is longer than the 64 characters
        // kept and the cut drops something in each round.
        const std::string context = text(70 + random() % 300);
        std::vector<TZS> continuations;
        // Tokens of 1 to 4 bytes can end inside a character, so the styling also meets text split
        // that way.
        for (int i = 0; i < 3; ++i) continuations.push_back(split(text(1 + random() % 12), 1 + random() % 4));
        const std::string_view cut = unicode::graphemeSuffix(context, SmartQuotes::kContextCharacters);
        const auto whole = SmartQuotes::applyingQuoteStyle(continuations, context, typographic());
        const auto fromCut = SmartQuotes::applyingQuoteStyle(continuations, cut, typographic());
        ASSERT_EQ(whole, fromCut) << "round " << round;
        if (whole != continuations) ++changed;
    }
    EXPECT_GT(changed, 50) << "the texts exercise the rewrite";
}

}  // namespace
}  // namespace quillet
