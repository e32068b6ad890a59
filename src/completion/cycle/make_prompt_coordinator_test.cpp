// The manager's prompt coordinator on the generated Llama 3 and Qwen 2 models: the fixed pieces,
// the reserve for per-application instructions and the context size its own builders measure.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "completion/manager/completion_manager.h"
#include "platform/sim/sim_test.h"
#include "platform/system/user_defaults.h"
#include "preferences/preference_keys.h"
#include "prompt/prompt_test_support.h"
#include "prompt/prompt_tuning.h"

namespace quillet {
namespace {

using Tokens = std::vector<std::int32_t>;

struct ModelCase {
    const char* model;
    const ModelSpec::CustomProperties& (*properties)();
};

class MakePromptCoordinatorTest : public sim::SimTest, public ::testing::WithParamInterface<ModelCase> {
protected:
    void SetUp() override {
        tokenizer = testing::generatedTokenizer(GetParam().model);
        ASSERT_TRUE(tokenizer);
    }
    void TearDown() override { resetPinnedMaxScreenshotTokensForTesting(); }

    PromptCoordinator make(const std::optional<ModelSpec::CustomProperties>& properties,
                           const std::optional<std::string>& instructions = std::nullopt,
                           const std::vector<std::string>& overrides = {}) {
        return CompletionManager::makePromptCoordinator(*tokenizer, properties, instructions, overrides);
    }
    std::string text(const Tokens& tokens) { return tokenizer->detokenize(tokens, true, true).value_or(""); }
    std::int64_t count(const std::string& value) {
        return static_cast<std::int64_t>(tokenizer->tokenize(value, false, false).size());
    }

    std::unique_ptr<Tokenizer> tokenizer;
};

TEST_P(MakePromptCoordinatorTest, WithoutCustomPropertiesBothCompletionPromptsEndInABlankLine) {
    const PromptCoordinator coordinator = make(std::nullopt);
    EXPECT_FALSE(coordinator.customTemplates);
    EXPECT_FALSE(coordinator.userPromptTokens);
    EXPECT_FALSE(coordinator.templates.chatML.systemPromptStart) << "no chat markers at all";
    const std::string& instructions = coordinator.templates.core.completionInstructions;
    EXPECT_EQ(text(coordinator.completionPrompt), instructions + "\n\n");
    EXPECT_EQ(text(coordinator.splitCompletionPrompt), instructions + "\n\n");
}

TEST_P(MakePromptCoordinatorTest, TheModelsTemplatesGiveItsMarkers) {
    ModelSpec::CustomProperties properties = GetParam().properties();
    PromptTemplates::ChatML& chat = properties.promptTemplates.chatML;
    ASSERT_TRUE(chat.completionPromptStart);
    chat.splitCompletionPromptStart.reset();
    const PromptCoordinator coordinator = make(properties);
    ASSERT_TRUE(coordinator.customTemplates);
    EXPECT_EQ(coordinator.splitCompletionPrompt, coordinator.completionPrompt)
        << "no split marker: the completion marker serves both";
    EXPECT_EQ(text(coordinator.completionPrompt),
              properties.promptTemplates.core.completionInstructions + *chat.completionPromptStart);
    if (chat.userPromptStart) {
        ASSERT_TRUE(coordinator.userPromptTokens);
        EXPECT_EQ(text(*coordinator.userPromptTokens), *chat.userPromptStart);
    }
}

TEST_P(MakePromptCoordinatorTest, InstructionsAndTheOverrideReserve) {
    EXPECT_TRUE(make(std::nullopt, " \n\t").prefixHasInstructions) << "white space is not trimmed here";
    EXPECT_FALSE(make(std::nullopt, "").prefixHasInstructions);
    EXPECT_FALSE(make(std::nullopt).prefixHasInstructions);

    EXPECT_EQ(make(std::nullopt, std::nullopt, {}).customInstructionsReserve, 0);
    EXPECT_EQ(make(std::nullopt, std::nullopt, {"  \n ", "\t"}).customInstructionsReserve, 0)
        << "blank overrides count 0 tokens";
    const std::string shortOne = "Write in German.";
    EXPECT_EQ(make(std::nullopt, std::nullopt, {"  " + shortOne + "\n", "Be brief."}).customInstructionsReserve,
              std::max(count(shortOne + "\n\n"), count("Be brief.\n\n")));

    std::string huge;
    for (int i = 0; i < 3000; ++i) huge += " word";
    ASSERT_GE(count(huge), 3000);
    EXPECT_EQ(make(std::nullopt, std::nullopt, {huge, shortOne}).customInstructionsReserve,
              PromptTuning::shared().customInstructionsTokenLimit);
    EXPECT_EQ(PromptTuning::shared().customInstructionsTokenLimit, 1000);
}

TEST_P(MakePromptCoordinatorTest, TheLongContextIsMeasuredWithTheManagersBuilders) {
    const PromptCoordinator coordinator = make(GetParam().properties());
    // The sample context has no earlier inputs, clipboard, screen or environment text: its
    // sections are the general-information block alone.
    const PromptCoordinator::Context sample = PromptCoordinator::placeholderContext();
    const Tokens general = CompletionManager::environmentContextDescription(
        sample.date, sample.appProperties, false, std::nullopt, *tokenizer, coordinator.templates);
    EXPECT_EQ(coordinator.longContextSize, static_cast<std::int64_t>(general.size()));
    EXPECT_GT(coordinator.longContextSize, 100);

    UserDefaults::standard().setObject(PropertyList(std::int64_t{1234}), PreferenceKeys::maxPromptLengthEstimate);
    EXPECT_EQ(make(GetParam().properties()).maxPromptLengthEstimate, 1234) << "a stored maximum is used unchanged";
    UserDefaults::standard().removeObjectForKey(PreferenceKeys::maxPromptLengthEstimate);
}

INSTANTIATE_TEST_SUITE_P(Models, MakePromptCoordinatorTest,
                         ::testing::Values(ModelCase{"tiny-llama3", &ModelSpec::CustomProperties::llama3},
                                           ModelCase{"tiny-qwen2", &ModelSpec::CustomProperties::chatML}),
                         [](const auto& testInfo) {
                             std::string name = testInfo.param.model;
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace quillet
