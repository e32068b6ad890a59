/*
 * Checks what is derived from a model's name alone: its family, whether it is a base model, and
 * which set of prompt templates it gets. The first test runs one table of names through all three
 * classifiers, which match separately and may disagree. The second compares the contents of the
 * sets with the template texts they are built from. Both tables name a set by an enumerator, which
 * setOf turns into the real object.
 */
#include "models/model_family.h"

#include <gtest/gtest.h>

#include "models/model_description.h"
#include "platform/sim/sim_test.h"
#include "prompt/prompt_template_texts.h"

namespace quillet {
namespace {

using CP = ModelSpec::CustomProperties;

// One enumerator for each template set the tables refer to. The order matters only for the number
// printed when a set's check fails.
enum class Set { baseModel, qwen3, chatML, gemma, llama3, phi4, plain };

// Hands back the accessor's own object without a copy, so it relies on the accessors returning
// references that outlive the call.
const CP& setOf(Set set) {
    switch (set) {
        case Set::baseModel:
            return CP::baseModel();
        case Set::qwen3:
            return CP::qwen3();
        case Set::chatML:
            return CP::chatML();
        case Set::gemma:
            return CP::gemma();
        case Set::llama3:
            return CP::llama3();
        case Set::phi4:
            return CP::phi4();
        case Set::plain:
            return CP::plain();
    }
    // Reached only by a value outside the enumerators; every listed case returns above.
    return CP::plain();
}

// The template sets read settings through observers, which need a runtime.
class ModelNameClassification : public sim::SimTest {};

// The three classifiers side by side, on lower-cased names as custom discovery passes them.
TEST_F(ModelNameClassification, FamilyBaseFlagAndTemplateSet) {
    struct Case {
        const char* name;
        ModelFamily::Value family;
        bool isBase;
        Set set;
    };
    // Family and set are independent columns: "dolphin3.0-llama3.1-8b-q4_k_m" is of the llama3
    // family but takes the chatML set, and "glm-4.7-flash-q4_k_m" has no family mark yet takes the
    // qwen3 set. The base flag does go with the set: the rows that are base models are exactly
    // those with Set::baseModel.
    const Case cases[] = {
        {"gemma-4-e2b-ud-q4_k_xl", ModelFamily::gemma4, true, Set::baseModel},
        {"gemma4-e4b-q8_0", ModelFamily::gemma4, true, Set::baseModel},
        {"gemma-3-1b-it-q4_k_m", ModelFamily::gemma3, false, Set::gemma},
        {"gemma-2-9b-it-q4_k_m", ModelFamily::gemma3, false, Set::gemma},
        {"qwen3-4b-instruct-2507-q4_k_m", ModelFamily::qwen3, false, Set::qwen3},
        {"qwen3-4b-base.q4_k_m", ModelFamily::qwen3, true, Set::baseModel},
        {"qwen-3-omni-q4_k_m", ModelFamily::qwen3, false, Set::plain},  // the template list knows only "qwen3"
        {"qwen2.5-7b-instruct-q4_k_m", ModelFamily::other, false, Set::chatML},
        {"glm-4.7-flash-q4_k_m", ModelFamily::other, false, Set::qwen3},
        {"ii-tulu-3-8b-q4_k_m", ModelFamily::other, false, Set::chatML},
        {"dolphin3.0-llama3.1-8b-q4_k_m", ModelFamily::llama3, false, Set::chatML},
        {"olmo-2-1b-instruct-q4_k_m", ModelFamily::other, false, Set::plain},
        {"olmo-2-1b-q4_k_m", ModelFamily::other, true, Set::baseModel},
        {"mistral-7b-instruct-v0.3.q4_k_m", ModelFamily::other, false, Set::plain},
        {"ministral-3-3b-instruct-2512-q4_k_m", ModelFamily::ministral3, false, Set::plain},
        {"smollm3-3b-q4_k_m", ModelFamily::smolLM3, false, Set::chatML},
        {"phi-4-mini-instruct-q4_k_m", ModelFamily::phi4, false, Set::phi4},
        {"phi4-mini-q4_k_m", ModelFamily::phi4, false, Set::plain},  // the template list tests only "phi-4"
        {"llama-3.2-3b-instruct-q4_k_m", ModelFamily::llama3, false, Set::llama3},
        {"meta-llama3-8b-pt", ModelFamily::llama3, true, Set::baseModel},
        {"Gemma-4-E2B-UD-Q4_K_XL", ModelFamily::other, false, Set::plain},  // callers lower-case first
        {"my-model", ModelFamily::other, false, Set::plain},
    };
    for (const auto& c : cases) {
        // The name is streamed into each check, so a failure tells which row broke.
        EXPECT_EQ(ModelFamily::detect(c.name), c.family) << c.name;
        EXPECT_EQ(ModelSpec::isBaseModelName(c.name), c.isBase) << c.name;
        EXPECT_EQ(ModelSpec::customPropertiesForModelName(c.name), setOf(c.set)) << c.name;
    }
}

// The sets differ only in their chat markers; the base set is the default templates.
TEST_F(ModelNameClassification, TheTemplateSetsDifferInTheirMarkers) {
    using T = PromptTemplateTexts;
    // Each set with markers ends its completion text in one of these two shared tails; only the
    // opener in front differs. They are made std::string so that + can join them.
    const std::string tail(T::completionTail), split(T::splitCompletionTail);
    struct Case {
        Set set;
        // None means that the set has no text of its own in that place. No row has a user text,
        // and plain has none of the four.
        std::optional<std::string> system, user, completion, splitCompletion;
    };
    const std::string chatOpener(T::chatMLAssistantOpener);
    const Case cases[] = {
        // The two marker flags are off unless stored: qwen3 is chatML then.
        {Set::qwen3, std::string(T::chatMLSystem), std::nullopt, chatOpener + tail, chatOpener + split},
        {Set::chatML, std::string(T::chatMLSystem), std::nullopt, chatOpener + tail, chatOpener + split},
        {Set::gemma, std::string(T::gemmaSystem), std::nullopt, std::string(T::gemmaOpener) + tail,
         std::string(T::gemmaOpener) + split},
        {Set::llama3, std::string(T::llama3System), std::nullopt, std::string(T::llama3Opener) + tail,
         std::string(T::llama3Opener) + split},
        {Set::phi4, std::string(T::phi4System), std::nullopt, std::string(T::phi4Opener) + tail,
         std::string(T::phi4Opener) + split},
        {Set::plain, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto& templates = setOf(c.set).promptTemplates;
        // Filled by position, and all four fields take the same type, so swapped arguments would
        // still compile. The order must follow the fields of PromptTemplates::ChatML.
        const PromptTemplates::ChatML expected{c.system, c.user, c.completion, c.splitCompletion};
        // A scoped enum has no stream output, so the message shows its number: 1 is qwen3, 6 is
        // plain.
        EXPECT_EQ(templates.chatML, expected) << static_cast<int>(c.set);
        // From here on the checks are the same for every row: the prefix, the instructions, the
        // wrapping and the empty biases do not depend on the set.
        EXPECT_EQ(templates.core.basePromptPrefix, T::basePromptPrefix);
        EXPECT_EQ(templates.core.completionInstructions, T::completionInstructions);
        EXPECT_EQ(templates.wrapping, PromptTemplates::Wrapping::makeDefault());
        EXPECT_TRUE(setOf(c.set).biases.empty());
    }
    // The base set is missing from the table above because it is compared with the default
    // templates as a whole, not with marker texts.
    const PromptTemplates defaults = PromptTemplates::makeDefault();
    EXPECT_EQ(CP::baseModel().promptTemplates.chatML, defaults.chatML);
    EXPECT_EQ(CP::baseModel().promptTemplates.core, defaults.core);
    EXPECT_EQ(CP::baseModel().promptTemplates.wrapping, defaults.wrapping);
    EXPECT_TRUE(CP::baseModel().biases.empty());
    // Compares addresses, not contents: two calls must give the same object.
    EXPECT_EQ(&CP::gemma(), &CP::gemma()) << "built once";
}

}  // namespace
}  // namespace quillet
