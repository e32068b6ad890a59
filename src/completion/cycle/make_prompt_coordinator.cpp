// The manager's prompt coordinator: the fixed prompt pieces of its model, sized with the
// manager's own builders of the context sections.
#include <vector>

#include "completion/manager/completion_manager.h"

namespace quillet {

PromptCoordinator CompletionManager::makePromptCoordinator(
    TokenizerProtocol& tokenizer, const std::optional<ModelSpec::CustomProperties>& customProperties,
    const std::optional<std::string>& customInstructions, const std::vector<std::string>& overrideInstructions) {
    std::optional<PromptTemplates> templates;
    if (customProperties) templates = customProperties->promptTemplates;
    // The long sample context's general-information block and phase-1 sections, as a field
    // start builds them (the sample has no earlier inputs, clipboard, screen or environment).
    const PromptCoordinator::PlaceholderSections sections = [](const PromptCoordinator::Context& sample,
                                                               const PromptTemplates& set,
                                                               TokenizerProtocol& sampleTokenizer) {
        std::vector<std::int32_t> prompt =
            environmentContextDescription(sample.date, sample.appProperties, false, std::nullopt, sampleTokenizer, set);
        const PromptCoordinator::Context::P1S extras = buildContextExtras(
            sample.previousUserInputs, {}, {}, {}, {}, sampleTokenizer, set, sample.serverDefaults.maxScreenshotTokens);
        for (const auto* part :
             {&extras.previousUserInputs, &extras.pasteboard, &extras.screenshot, &extras.environmentContext}) {
            prompt.insert(prompt.end(), part->begin(), part->end());
        }
        return prompt;
    };
    return PromptCoordinator::make(tokenizer, templates, customInstructions, overrideInstructions, sections);
}

}  // namespace quillet
