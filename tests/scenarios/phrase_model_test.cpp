// The phrase model the build generates: llama.cpp's greedy continuation follows its sentence
// from any of its tokens, " world" leads three ranked alternatives after "Hello", and the
// engine continues a half-typed word through prompt healing. Also the maker's refusals.
#include <gtest/gtest.h>
#include <llama.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "generation/engine_test_support.h"
#include "prompt/completion_request.h"

namespace quillet::testing {
namespace {

const std::string kPhrase = "Hello world, this is a suggestion from the demo model.";
const std::vector<std::string> kAfterHello = {" world", " there", " everyone", " friends"};

std::string textOf(const TZS& s) {
    const auto b = s.bytes();
    return std::string(b.begin(), b.end());
}

class PhraseModelTest : public EngineTest {
protected:
    void SetUp() override { build({.promptTokens = 64, .completionLength = 16}, "phrase-qwen2"); }

    Tokens tokenize(const std::string& text) { return manager_->tokenizer.tokenize(text, false, false); }

    std::string piece(std::int32_t token) {
        const auto bytes = manager_->tokenizer.tokenToPiece(token, false);
        return std::string(bytes.begin(), bytes.end());
    }

    // llama.cpp's own greedy decoding: the best token after the whole prompt, until an end
    // marker (which is left out) or the limit.
    std::string greedyContinuation(const std::string& prompt, int limit = 24) {
        Tokens tokens = tokenize(prompt);
        std::string text;
        for (int i = 0; i < limit; ++i) {
            const auto row = freshLogits(tokens);
            const auto best = static_cast<std::int32_t>(std::max_element(row.begin(), row.end()) - row.begin());
            if (llama_vocab_is_eog(model_->vocab(), best)) return text;
            text += piece(best);
            tokens.push_back(best);
        }
        ADD_FAILURE() << "no end marker after " << limit << " tokens";
        return text;
    }

    GenerationManager::GenerateRequest request(const TokenizerProtocol::PRP& prepared, int width) {
        GenerationManager::GenerateRequest r;
        r.promptTokens = prepared.promptTokens;
        if (prepared.requiredPrefix)
            r.requiredPrefixBytes =
                std::vector<std::uint8_t>(prepared.requiredPrefix->begin(), prepared.requiredPrefix->end());
        r.expansionLimit = width;
        r.prefixExpansionLimit = width;
        r.transitionExpansionLimit = width;
        r.maxCompletionLength = 16;
        return r;
    }
};

TEST_F(PhraseModelTest, GreedyDecodingFollowsThePhraseFromAnyOfItsTokens) {
    struct Case {
        std::string prompt, continuation;
    };
    const std::vector<Case> cases = {
        {"Hello", " world, this is a suggestion from the demo model."},
        // Only the last token counts: earlier text changes nothing.
        {"Dear team,\nHello", " world, this is a suggestion from the demo model."},
        {"Hello world, this is a", " suggestion from the demo model."},
        {kPhrase, ""},
        // An alternative rejoins the phrase where its successor would have.
        {"Hello there", ", this is a suggestion from the demo model."},
        {"Hello friends", ", this is a suggestion from the demo model."},
    };
    for (const auto& c : cases) EXPECT_EQ(greedyContinuation(c.prompt), c.continuation) << c.prompt;
}

TEST_F(PhraseModelTest, TheAlternativesAfterHelloRankBelowWorldAndStayAboveTheBranchRule) {
    const Tokens hello = tokenize("Hello");
    ASSERT_EQ(hello.size(), 1u);
    const auto row = freshLogits(hello);
    std::vector<std::int32_t> order(row.size());
    std::iota(order.begin(), order.end(), 0);
    std::partial_sort(order.begin(), order.begin() + 5, order.end(),
                      [&](std::int32_t a, std::int32_t b) { return row[a] > row[b]; });
    std::vector<std::string> top;
    for (int i = 0; i < 4; ++i) top.push_back(piece(order[i]));
    EXPECT_EQ(top, kAfterHello);

    // Half a logit apart from 15 down, and every other token at 0: the gaps are exact, so
    // the ranking cannot tip with rounding.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(row[order[i]], 15.0f - 0.5f * i, 0.02f) << top[i];
    EXPECT_NEAR(row[order[4]], 0.0f, 1e-3f);

    // The sampler branches only to options of at least 5 % probability over the whole
    // vocabulary; each alternative must clear it for a narrow search to offer it.
    double total = 0;
    for (const float logit : row) total += std::exp(static_cast<double>(logit) - 15.0);
    for (int i = 0; i < 4; ++i) {
        const double p = std::exp(static_cast<double>(row[order[i]]) - 15.0) / total;
        EXPECT_GT(p, 0.05) << top[i];
    }
}

TEST_F(PhraseModelTest, TheEngineHealsAHalfTypedWordAndFinishesThePhrase) {
    const auto prepared = manager_->tokenizer.preparePrompt("Hello wor", CompletionRequest::kHealingTokens);
    ASSERT_EQ(prepared.requiredPrefix, std::optional<std::string>(" wor"));
    EXPECT_EQ(prepared.promptTokens, tokenize("Hello"));
    const auto results = manager_->generate(request(prepared, 1));
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(textOf(results.front()), "ld, this is a suggestion from the demo model.");
}

TEST_F(PhraseModelTest, ANarrowSearchAfterHelloOffersTheWordsInRank) {
    // Healing would take the whole word back; the caret stands after a finished "Hello".
    auto r = request({"Hello", tokenize("Hello"), std::nullopt, EmojiCompletionType::regular()}, 8);
    r.stopAtWordEnd = true;
    const auto results = manager_->generate(r);
    // Each candidate stops at the token that ends its word: the comma the phrase goes on with.
    std::vector<std::string> words;
    for (const auto& result : results) words.push_back(textOf(result));
    EXPECT_EQ(words, (std::vector<std::string>{" world,", " there,", " everyone,", " friends,"}));
}

// The maker refuses a phrase it cannot turn into a model, and leaves no file behind.
TEST(PhraseModelMaker, RefusesPhrasesAndAlternativesItCannotFollow) {
    struct Case {
        std::string why;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {"a repeated token", {"--phrase", "one two one two"}},
        {"an empty phrase", {"--phrase", ""}},
        {"an alternative of two tokens",
         {"--phrase", "Hello world", "--after", "Hello", "--alternative", " all of you"}},
        {"--after not a phrase token", {"--phrase", "Hello world", "--after", " there", "--alternative", " you"}},
        {"--after more than one token", {"--phrase", "Hello world", "--after", "Hello world", "--alternative", " you"}},
        {"the successor itself", {"--phrase", "Hello world", "--after", "Hello", "--alternative", " world"}},
        {"an alternative twice",
         {"--phrase", "Hello world", "--after", "Hello", "--alternative", " you", "--alternative", " you"}},
        {"alternatives without --after", {"--phrase", "Hello world", "--alternative", " you"}},
        {"more directions than dimensions",
         {"--phrase", "one two three four five six seven eight nine", "--embd", "8"}},
    };
    TempDir folder;
    const auto out = folder.path() / "refused.gguf";
    const auto quote = [](const std::string& s) {
        std::string q = "'";
        for (const char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    for (const auto& c : cases) {
        std::string command = quote(QUILLET_MAKE_TEST_MODEL_PROGRAM) + " --vocab " +
                              quote(vocabularyFile("qwen2").string()) + " --out " + quote(out.string());
        for (const auto& a : c.arguments) command += " " + quote(a);
        command += " 2>/dev/null";
        const int status = std::system(command.c_str());
        EXPECT_NE(status, 0) << c.why;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.why;
    }
}

}  // namespace
}  // namespace quillet::testing
