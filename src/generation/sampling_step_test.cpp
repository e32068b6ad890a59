// The per-sequence sampling step on a tiny model's vocabulary: stop rules, constraint exits
// and the word-end stop.
#include <gtest/gtest.h>

#include "generation/constraints/constraints_test_support.h"
#include "generation/engine_test_support.h"

namespace quillet::testing {
namespace {

// These tests check how one sampling step turns a row of logits into candidate next tokens, and
// when a candidate must end its sequence. The first test calls the word-boundary check directly on
// byte strings. The others go through a fixture that writes a row by hand, wraps it with a token
// sequence and runs the step for a single row index. The rows fix which tokens lead, so
// expectations can name exact candidates in order.
TEST(CompletesWord, Table) {
    struct Case {
        std::string completion, option;
        bool want;
    };
    // A word must already exist before it can be completed: "hel" plus "lo " ends one at the
    // space, while "" plus " hello" only starts one. Punctuation ends a word as a space does, but
    // a completion made only of punctuation, such as the three-byte mark in the last row, holds no
    // word to end.
    for (const auto& c : std::vector<Case>{{"hel", "lo ", true},
                                           {"hel", "lo", false},
                                           {" ", "wor", false},
                                           {"", " hello", false},
                                           {"a", ",", true},
                                           {"", "", false},
                                           {"caf", "\xC3\xA9 ", true},
                                           {"x", "\xE2\x80\x94", true},
                                           {"\xE3\x80\x81", "a", false}}) {
        const std::span<const std::uint8_t> a(reinterpret_cast<const std::uint8_t*>(c.completion.data()),
                                              c.completion.size());
        const std::span<const std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(c.option.data()), c.option.size());
        EXPECT_EQ(GenerationManager::completesWord(a, b), c.want) << c.completion << "|" << c.option;
    }
}

// Builds a tiny engine per test and supplies the pieces of a step: token ids, sequences, rows and
// the call itself. Tests pass only the settings they vary.
class SamplingStepTest : public EngineTest {
protected:
    void SetUp() override { build({.promptTokens = 64}, "tiny-qwen2"); }

    std::int32_t id(const std::string& text) {
        const auto found = VocabularyCache::tokensForStrings(*model_, {text});
        const auto it = found.find(text);
        EXPECT_TRUE(it != found.end() && !it->second.empty()) << text;
        // The expectation above does not end the test, so a missing text falls back to token 0
        // instead of dereferencing an absent entry.
        return it == found.end() || it->second.empty() ? 0 : it->second.front();
    }

    TWP twp(const std::string& text) { return TWP{id(text), Bytes(text.begin(), text.end()), 0.0, -0.5}; }

    // A row that prefers the given tokens in order, everything else far below.
    SL row(const TokenSequencePtr& sequence, const std::vector<std::int32_t>& preferred) {
        // Values are indexed by token id, hence one slot for the whole vocabulary.
        auto values =
            std::make_shared<std::vector<Float16>>(static_cast<std::size_t>(sm().vocabularySize), Float16(-30.f));
        float v = 0;
        for (const auto t : preferred) {
            (*values)[static_cast<std::size_t>(t)] = Float16(v);
            // Preferred tokens get 0, -0.5, -1 and so on, which keeps their order strict and far
            // above the -30 filler.
            v -= 0.5f;
        }
        return SL{sequence, values, 2.f};
    }

    TokenSequencePtr sequenceOf(const std::vector<TWP>& tokens, int active) {
        auto s = std::make_shared<TokenSequence>(0);
        TZS string;
        string.tokens = tokens;
        s->reset(string);
        // Set after the reset, so the count passed in is the one that stands.
        s->activeTokenCount = active;
        return s;
    }

    std::vector<GenerationManager::SequenceCandidate> sample(const std::vector<SL>& rows, int index = 0,
                                                             bool wordEnd = false, bool completion = true,
                                                             int promptCount = 0, int prefixBytes = 0, int width = 4) {
        // The index picks both the row read and the slot written, so there must be a slot for each
        // row even though one is sampled.
        std::vector<GenerationManager::ThreadResult> results(rows.size());
        manager_->bufferPool.ensureBuffers(static_cast<int>(rows.size()));
        GenerationManager::SamplingStep step;
        step.logits = &rows;
        step.bufferPool = &manager_->bufferPool;
        step.tokenizer = &manager_->tokenizer;
        step.results = &results;
        step.sampler = &manager_->sampler;
        step.maxCandidates = width;
        step.stopAtWordEnd = wordEnd;
        step.inCompletionPhase = completion;
        step.promptTokenCount = promptCount;
        step.requiredPrefixByteCount = prefixBytes;
        GenerationManager::sampleSequence(index, step);
        return results[static_cast<std::size_t>(index)].candidates;
    }
};

TEST_F(SamplingStepTest, EndMarkersAndControlTokensStop) {
    const auto s = sequenceOf({twp("The")}, 0);
    const std::int32_t end = manager_->tokenizer.endOfStream();
    // The width allows four candidates, yet three are expected: the filler tokens do not take the
    // spare place.
    const auto candidates = sample({row(s, {id(" cat"), end, id(".")})});
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_FALSE(candidates[0].shouldStop);
    EXPECT_TRUE(candidates[1].shouldStop);
    EXPECT_TRUE(candidates[2].shouldStop);
    // Averages over activeTokenCount + 1: with none active they equal the totals.
    EXPECT_DOUBLE_EQ(candidates[0].averageLogprob, candidates[0].totalLogprob);
    // The row stores 0 for " cat" and carries 2 beside its values, which gives a total of 2.
    EXPECT_DOUBLE_EQ(candidates[0].totalLogit, 2.0);
}

TEST_F(SamplingStepTest, AConstraintExitingInsideATokenCutsItsBytesWhenItStops) {
    for (const bool stop : {false, true}) {
        auto s = sequenceOf({twp("The")}, 1);
        s->constraint = matcherOver({" c"}, MTB::exitAtTerminal, MCM::partial, stop);
        const auto candidates = sample({row(s, {id(" cat")})});
        ASSERT_EQ(candidates.size(), 1u);
        EXPECT_TRUE(candidates[0].constraintExited);
        EXPECT_EQ(candidates[0].shouldStop, stop);
        const std::string bytes(candidates[0].nextToken.bytes.begin(), candidates[0].nextToken.bytes.end());
        // The constraint is satisfied after " c", two bytes into " cat". Stopping there drops "at"
        // from the bytes, but the token id stays that of the full token; without the stop, the
        // bytes stay whole.
        EXPECT_EQ(bytes, stop ? " c" : " cat");
        EXPECT_EQ(candidates[0].nextToken.token, id(" cat"));
    }
}

TEST_F(SamplingStepTest, WordEnds) {
    struct Case {
        std::vector<std::string> generated;
        std::string option;
        int prefixBytes;
        bool completion;
        bool stop;
    };
    // The last two rows differ only in the prefix length. With 0, "the " already holds a finished
    // word, so "hel" stops; with 4, those four bytes are left out, no generated word remains and
    // the search goes on. The fourth row shows that the rule is off outside the completion phase.
    for (const auto& c : std::vector<Case>{{{"hel"}, ",", 0, true, true},
                                           {{"hel"}, "lo", 0, true, false},
                                           {{" "}, "hel", 0, true, false},
                                           {{"hel"}, ",", 0, false, false},
                                           {{"the", " "}, "hel", 0, true, true},
                                           {{"the", " "}, "hel", 4, true, false}}) {
        std::vector<TWP> tokens = {twp("The")};
        for (const auto& g : c.generated) tokens.push_back(twp(g));
        const auto s = sequenceOf(tokens, static_cast<int>(c.generated.size()));
        // The prompt count of 1 covers "The", so that only the generated tokens are examined for a
        // word.
        const auto candidates = sample({row(s, {id(c.option)})}, 0, true, c.completion, 1, c.prefixBytes);
        ASSERT_FALSE(candidates.empty()) << c.option;
        EXPECT_EQ(candidates[0].shouldStop, c.stop) << c.generated.back() << "|" << c.option << " " << c.prefixBytes;
    }
}

TEST_F(SamplingStepTest, ATenthSequenceGetsAFreshBufferAndTheSameOptions) {
    std::vector<SL> rows;
    for (int i = 0; i < 10; ++i) rows.push_back(row(sequenceOf({twp("The")}, 1), {id(" cat"), id(" dog")}));
    const auto first = sample(rows, 0);
    const auto tenth = sample(rows, 9);
    // Ten rows leave nine pooled buffers, so index 9 lies past the last one and must still give
    // the same tokens as index 0.
    ASSERT_EQ(manager_->bufferPool.buffers.size(), 9u);
    ASSERT_EQ(first.size(), tenth.size());
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(first[i].nextToken, tenth[i].nextToken);
}

}  // namespace
}  // namespace quillet::testing
