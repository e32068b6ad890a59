// The phase-1 sections of a field's prompt: which earlier inputs go through the tokenizer's
// cache, and the budgets the sections share. A tokenizer of one token per byte with a cache of
// its own shows every fresh tokenisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "completion/manager/completion_manager.h"
#include "history/history_preference_keys.h"
#include "platform/sim/sim_test.h"
#include "platform/system/user_defaults.h"
#include "prompt/prompt_test_support.h"
#include "runtime/fake_tokenizer_test_support.h"
#include "runtime/tokenization_cache.h"
#include "runtime/tokenizer.h"

namespace quillet {
namespace {

using Tokens = std::vector<std::int32_t>;
using testing::FakeTokenizer;

// Byte tokens, a cache, and the texts tokenised fresh (a cache hit tokenises nothing).
class CachingFakeTokenizer final : public TokenizerProtocol {
public:
    std::int32_t vocabularySize() const override { return bytes.vocabularySize(); }
    Tokens tokenize(const std::string& text, bool bos, bool special) override {
        return bytes.tokenize(text, bos, special);
    }
    std::optional<std::string> detokenize(const Tokens& tokens, bool render, bool drop) override {
        return bytes.detokenize(tokens, render, drop);
    }
    Tokens truncateSemantically(const Tokens& tokens, std::int64_t max, TruncationMode mode, double use) override {
        return bytes.truncateSemantically(tokens, max, mode, use);
    }
    std::vector<std::uint8_t> tokenBytes(std::int32_t token, bool render) override {
        return bytes.tokenBytes(token, render);
    }
    PRP preparePrompt(const std::string& text, std::int64_t healing) override {
        return bytes.preparePrompt(text, healing);
    }
    std::vector<std::uint8_t> tokenToPiece(std::int32_t token, bool special) override {
        return bytes.tokenToPiece(token, special);
    }
    Tokens tokenizeUncached(const std::string& text, bool bos, bool special) override {
        freshTexts.push_back(text);
        return bytes.tokenize(text, bos, special);
    }
    std::set<std::int32_t> levelBreakTokens() override { return bytes.levelBreakTokens(); }
    std::uint32_t tokenAttributes(std::int32_t token) override { return bytes.tokenAttributes(token); }
    bool isEndMarker(std::int32_t token) override { return bytes.isEndMarker(token); }
    TC* tokenizationCache() override { return &cache; }

    FakeTokenizer bytes;
    TC cache;
    std::vector<std::string> freshTexts;
};

class ContextSectionsTest : public sim::SimTest {
protected:
    ContextSectionsTest() {
        templates.wrapping.previousUserInputs = {"<prev>", "</prev>"};
        templates.wrapping.pasteboard = {"<clip>", "</clip>"};
        templates.wrapping.screenshot = {"<screen>", "</screen>"};
        Tokenizer::setCacheSplitThresholdForTesting(200);
    }
    ~ContextSectionsTest() override { Tokenizer::setCacheSplitThresholdForTesting(std::nullopt); }

    static void setStrength(std::int64_t rawValue) {
        UserDefaults::standard().setObject(PropertyList(rawValue), HistoryPreferenceKeys::personalizationStrength);
    }

    PromptCoordinator::Context::P1S extras(const std::vector<std::string>& inputs, const Tokens& pasteboard = {},
                                           const Tokens& screenshot = {}, const Tokens& environment = {},
                                           const Tokens& environmentHeading = {}, std::int64_t maxScreenshot = 600) {
        return CompletionManager::buildContextExtras(inputs, pasteboard, screenshot, environment, environmentHeading,
                                                     tokenizer, templates, maxScreenshot);
    }

    static std::int64_t granted(const PromptCoordinator::Context::P1S& result, PSID id) {
        for (const auto& outcome : result.budgetOutcomes)
            if (outcome.id == id) return outcome.grantedTokens;
        return -1;
    }

    CachingFakeTokenizer tokenizer;
    PromptTemplates templates = PromptTemplates::makeDefault();
};

TEST_F(ContextSectionsTest, LongEarlierInputsKeepTheirHeadInTheCache) {
    const std::string head(190, 'h');
    const std::string long200 = head + "\n\n" + std::string(8, 't');  // 200 characters
    const std::string short199 = head + "\n\n" + std::string(7, 't');
    const std::string noBreak(200, 'x');
    // 199 characters of two bytes each: 398 bytes, still below the character threshold.
    std::string twoByte;
    for (int i = 0; i < 190; ++i) twoByte += "\u00e9";
    twoByte += "\n\n1234567";

    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> freshFirst;   // the first time
        std::vector<std::string> freshSecond;  // the same input again
    };
    const Case cases[] = {
        {"199 characters: whole, uncached", short199, {short199}, {short199}},
        {"200 characters: the head once, the last line each time",
         long200,
         {head, "\n\n" + std::string(8, 't')},
         {"\n\n" + std::string(8, 't')}},
        {"200 characters without a line break: whole, uncached", noBreak, {noBreak}, {noBreak}},
        {"199 characters of two bytes: whole, uncached", twoByte, {twoByte}, {twoByte}},
    };
    for (const Case& c : cases) {
        CachingFakeTokenizer fresh;
        const auto build = [&] {
            return CompletionManager::buildContextExtras({c.input}, {}, {}, {}, {}, fresh, templates, 600);
        };
        const auto first = build();
        const std::vector<std::string> freshFirst = std::exchange(fresh.freshTexts, {});
        const auto second = build();
        // Only the earlier input is tokenised fresh; the wrappings go through tokenize.
        EXPECT_EQ(freshFirst, c.freshFirst) << c.name;
        EXPECT_EQ(fresh.freshTexts, c.freshSecond) << c.name;
        EXPECT_EQ(first.previousUserInputs, second.previousUserInputs) << c.name;
        ASSERT_EQ(first.previousUserInputExampleLengths.size(), 1u) << c.name;
        // Each example is packed with the separator after it.
        EXPECT_EQ(first.previousUserInputExampleLengths[0], static_cast<std::int64_t>(c.input.size() + 2)) << c.name;
    }
}

TEST_F(ContextSectionsTest, TheEarlierInputSectionFollowsTheStrength) {
    const std::vector<std::string> inputs(6, std::string(150, 'w') + "\n\nlast line of it");  // 166 tokens each
    struct Case {
        std::int64_t strength;
        std::int64_t budget;
    };
    for (const Case c : {Case{0, 200}, Case{10, 320}, Case{30, 560}, Case{50, 800}}) {
        setStrength(c.strength);
        const auto result = extras(inputs, {}, {}, {}, {}, 600);
        // The budget holds the heading and the footer (13 tokens) too.
        EXPECT_EQ(granted(result, PSID::previousUserInputs), c.budget - 13) << c.strength;
        const auto packed = std::accumulate(result.previousUserInputExampleLengths.begin(),
                                            result.previousUserInputExampleLengths.end(), std::int64_t{0});
        EXPECT_LE(packed, c.budget) << c.strength;
        EXPECT_EQ(result.previousUserInputsHeadingLength, 6);
        EXPECT_EQ(result.previousUserInputsFooterLength, 7);
    }
}

TEST_F(ContextSectionsTest, TheTotalLeavesThePasteboardMaximumOut) {
    setStrength(30);  // standard: 560
    // Every section asks for more than its maximum; the screen text may take nothing.
    const std::vector<std::string> inputs(5, std::string(200, 'w'));
    const Tokens pasteboard(400, 'p');
    const Tokens environment(500, 'e');
    const auto result = extras(inputs, pasteboard, Tokens(300, 's'), environment, FakeTokenizer::bytes("\n\nenv\n"), 0);
    // The sections' content and their headings and footers (13, 13 and 6 tokens).
    std::int64_t total = 13 + 13 + 6;
    for (const auto& outcome : result.budgetOutcomes) total += outcome.grantedTokens;
    EXPECT_EQ(total, 860) << "screen 0 + environment 300 + earlier inputs 560";
    EXPECT_LE(granted(result, PSID::pasteboard), 100);
    EXPECT_LE(granted(result, PSID::environmentContext), 300);
    EXPECT_TRUE(result.screenshot.empty());
}

TEST_F(ContextSectionsTest, TheEnvironmentSectionIsItsHeadingAndText) {
    // The caller passes both lists empty when the field gives no description: no section.
    const auto none = extras({}, {}, {}, {}, {});
    EXPECT_TRUE(none.environmentContext.empty());
    const auto some = extras({}, {}, {}, FakeTokenizer::bytes("$ make"), FakeTokenizer::bytes("\n\nShell:\n"));
    EXPECT_EQ(some.environmentContext, FakeTokenizer::bytes("\n\nShell:\n$ make"));
}

TEST(ContextSectionsModelTest, TheTinyModelsCacheServesTheSecondFieldStart) {
    ManualRuntime runtime;
    std::unique_ptr<Tokenizer> tokenizer = testing::generatedTokenizer("tiny-llama3");
    ASSERT_TRUE(tokenizer);
    Tokenizer::setCacheSplitThresholdForTesting(200);
    const PromptTemplates templates = PromptTemplates::makeDefault();
    std::string input;
    while (input.size() < 400) input += "An earlier note about the quarterly plan. ";
    input += "\n\nThe last line differs.";
    TC& cache = *tokenizer->tokenizationCache();
    const std::size_t before = cache.count();
    const std::uint64_t callsBefore = tokenizer->libraryTokenizeCalls();

    const auto first = CompletionManager::buildContextExtras({input}, {}, {}, {}, {}, *tokenizer, templates, 600);
    const std::uint64_t callsAfterFirst = tokenizer->libraryTokenizeCalls();
    EXPECT_EQ(cache.count(), before + 1);
    const auto second = CompletionManager::buildContextExtras({input}, {}, {}, {}, {}, *tokenizer, templates, 600);
    Tokenizer::setCacheSplitThresholdForTesting(std::nullopt);

    EXPECT_EQ(first.previousUserInputs, second.previousUserInputs);
    // The second start tokenises the wrappings, the separator and the last line: one call fewer.
    EXPECT_EQ(tokenizer->libraryTokenizeCalls() - callsAfterFirst, callsAfterFirst - callsBefore - 1);
    ASSERT_EQ(first.previousUserInputExampleLengths.size(), 1u);
    EXPECT_EQ(*tokenizer->detokenize(
                  std::vector<std::int32_t>(first.previousUserInputs.begin() + first.previousUserInputsHeadingLength,
                                            first.previousUserInputs.begin() + first.previousUserInputsHeadingLength +
                                                first.previousUserInputExampleLengths[0]),
                  false, false),
              input + "\n\n");
}

}  // namespace
}  // namespace quillet
