#include "completion/cycle/candidate_scoring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "completion/acceptance/autocorrect_settings.h"
#include "completion/acceptance/autocorrection_support.h"
#include "generation/engine_test_support.h"
#include "platform/appkit/hunspell_dictionaries.h"
#include "platform/appkit/ns_spell_checker.h"

namespace quillet {
namespace {

using testing::Tokens;

class CandidateScoringTest : public testing::EngineTest {
protected:
    // A direct log-softmax over full decodes of the context and each candidate's prefixes.
    double directScore(const Tokens& context, const Tokens& candidate) {
        double total = 0;
        Tokens prefix = context;
        for (const auto token : candidate) {
            const auto row = freshLogits(prefix);
            const float maxLogit = *std::max_element(row.begin(), row.end());
            double sum = 0;
            for (const float v : row) sum += std::exp(static_cast<double>(v - maxLogit));
            total += static_cast<double>(row[static_cast<std::size_t>(token)] - maxLogit) - std::log(sum);
            prefix.push_back(token);
        }
        return total;
    }
    Tokens context() const {
        Tokens tokens;
        for (int i = 0; i < 12; ++i) tokens.push_back(500 + 7 * i);
        return tokens;
    }
};

TEST_F(CandidateScoringTest, SharedFirstTokensBorrowedSequencesParkedAndTheMatchedOneUntouched) {
    build({.parkedCapacity = 8, .parkedMaxDivergence = 64});
    const Tokens prompt = context();
    testing::setTokens(*seq(0), prompt, 0);
    step({seq(0)});
    // An idle sequence that holds other tokens is parked before it is borrowed.
    const Tokens other{900, 901, 902, 903, 904, 905};
    testing::setTokens(*seq(17), other, 0);
    step({seq(17)});
    const auto parkedBefore = sm().parkedStore->entries.size();

    const std::vector<Tokens> candidates{{1500}, {1600, 1601}, {1600, 1602}, {}};
    const auto scores = scoreCandidateTokens(prompt, candidates, *manager_);
    ASSERT_TRUE(scores);
    ASSERT_EQ(scores->size(), 4u);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        EXPECT_NEAR((*scores)[i], directScore(prompt, candidates[i]), 0.05) << i;
    }
    EXPECT_EQ((*scores)[3], 0.0);
    EXPECT_GT(sm().parkedStore->entries.size(), parkedBefore);
    for (int i = 1; i < 18; ++i) EXPECT_TRUE(seq(i)->cachedTokenIDs.empty()) << i;
    EXPECT_EQ(seq(0)->validCount, static_cast<int>(prompt.size()));
    EXPECT_EQ(cells().memory().posMax(0), static_cast<int>(prompt.size()) - 1);

    // The context's row is cached now: one-token candidates decode nothing.
    const auto calls = decodeCalls();
    const auto again = scoreCandidateTokens(prompt, {{1500}, {1700}, {1800}}, *manager_);
    ASSERT_TRUE(again);
    EXPECT_EQ(decodeCalls(), calls);
    EXPECT_NEAR((*again)[1], directScore(prompt, {1700}), 0.05);
}

TEST_F(CandidateScoringTest, NothingToScore) {
    build();
    const Tokens prompt = context();
    testing::setTokens(*seq(0), prompt, 0);
    step({seq(0)});
    EXPECT_FALSE(scoreCandidateTokens({}, {{1500}}, *manager_));
    EXPECT_FALSE(scoreCandidateTokens(prompt, {}, *manager_));
    // The probe's prompt load was overtaken: no sequence holds the context.
    Tokens longer = prompt;
    longer.push_back(42);
    EXPECT_FALSE(scoreCandidateTokens(longer, {{1500}}, *manager_));
}

// The previous-word resolution over real hunspell and the generated model reaches the verdict
// that direct scores and the margin decide.
TEST_F(CandidateScoringTest, HunspellGuessesScoredByTheModelDecideTheVerdict) {
    build();
    const auto previous = NSSpellChecker::install(HunspellDictionaries::makeSpellChecker({}));
    const std::string preceding = "I will see you again ";
    const std::string word = "tomorow";
    const Tokens prompt = manager_->tokenizer.tokenize(preceding, true, false);
    testing::setTokens(*seq(0), prompt, 0);
    step({seq(0)});

    const ACS::TokenizeFunction tokenize = [&](std::string_view text) {
        return manager_->tokenizer.tokenize(std::string(text), false, false);
    };
    int scorings = 0;
    const ACS::ScoreFunction score = [&](const std::vector<std::int32_t>& context,
                                         const std::vector<std::vector<std::int32_t>>& sequences) {
        ++scorings;
        return scoreCandidateTokens(context, sequences, *manager_);
    };

    const auto outcome = ACS::checkPreviousWord(word, preceding);
    ASSERT_EQ(outcome.kind, ACS::SpellingOutcome::Kind::guesses);
    std::vector<std::string> guesses = outcome.guesses;
    if (guesses.size() > 10) guesses.resize(10);
    // The margin set so that the best guess wins; then so that it just fails to.
    const double typed = directScore(prompt, tokenize(" " + word));
    std::size_t best = 0;
    double bestScore = -1e300;
    for (std::size_t i = 0; i < guesses.size(); ++i) {
        const double s = directScore(prompt, tokenize(" " + guesses[i]));
        if (s > bestScore + 1e-3) {
            best = i;
            bestScore = s;
        }
    }
    for (const bool wins : {true, false}) {
        AutocorrectSettings::autocorrectScoreMargin().setValue(bestScore - typed + (wins ? -0.1 : 0.1));
        const auto correction = ACS::resolveScoredCandidates({word, " ", preceding}, prompt, tokenize, score);
        if (wins) {
            ASSERT_TRUE(correction);
            EXPECT_EQ(correction->correctedWord, guesses[best] + " ");
            EXPECT_NEAR(*correction->originalLogprob, typed, 0.05);
            EXPECT_NEAR(*correction->correctedLogprob, bestScore, 0.05);
        } else {
            EXPECT_FALSE(correction);
        }
    }
    EXPECT_EQ(scorings, 2);
    AutocorrectSettings::autocorrectScoreMargin().reset();
    NSSpellChecker::install(previous);
}

}  // namespace
}  // namespace quillet
