/*
 * Builds the token list that can be loaded into the model's cache before typing, and optionally a
 * map saying which range of it belongs to which section. The sections are joined in a fixed order:
 * prompt prefix, custom instructions, environment, previous inputs, clipboard text. The map is
 * made in a second pass that walks the same order with a running position, so a section added,
 * moved or removed in one pass needs the same change in the other, or the ranges name the wrong
 * tokens.
 */
#include "accessibility/eligibility/prefill_prefix.h"

#include <algorithm>
#include <span>

#include "accessibility/eligibility/monitored_completion_manager.h"
#include "foundation/text/text_normalization.h"
#include "generation/generation_executor.h"

namespace quillet {

namespace {

// Appends the next `length` tokens of the list as one chunk.
void addChunk(std::vector<PCH>& map, int& position, int length, CHID id) {
    // The position is shared by successive calls, which keeps the ranges adjacent: lengths 2 and 5
    // from position 0 give 0 to 2 and 2 to 7. A length of 0 gives an empty range.
    map.push_back(PCH{id, TokenRange{position, position + length}});
    position += length;
}

void append(std::vector<std::int32_t>& to, const std::vector<std::int32_t>& tokens) {
    to.insert(to.end(), tokens.begin(), tokens.end());
}

}  // namespace

PrefillPrefix PrefillPrefix::buildPrefillPrefix(Date date, const PromptCoordinator::Context::AppProperties& app,
                                                const std::optional<std::string>& customInstructions,
                                                const std::vector<std::string>& previousInputs,
                                                const std::optional<std::string>& pasteboardText,
                                                TokenizerProtocol& tokenizer, const Coordinator& coordinator,
                                                const MonitoredCompletionManager& builders) {
    const std::vector<std::int32_t> environment = builders.environmentContext(
        date, app, coordinator.prefixHasInstructions, coordinator.longContextSize, tokenizer, coordinator.templates);

    // Stays empty when there are no instructions or nothing but whitespace. Otherwise the blank
    // line is added after the trimming, so the separator does not depend on how the person ended
    // the text.
    std::vector<std::int32_t> instructions;
    if (const std::optional<std::string> trimmed =
            customInstructions ? nonEmptyTrimmed(*customInstructions) : std::nullopt)
        instructions = tokenizer.tokenize(*trimmed + "\n\n", false, false);

    const std::vector<std::int32_t> pasteboard =
        pasteboardText ? tokenizer.tokenize(*pasteboardText, false, false) : std::vector<std::int32_t>{};
    // Screenshot, environment and heading tokens are passed empty because just the previous inputs
    // and the clipboard section are taken from the result; the environment was built separately
    // above.
    const auto extras =
        builders.contextExtras(previousInputs, pasteboard, {}, {}, {}, tokenizer, coordinator.templates,
                               PromptTemplates::Config::ServerDefaultsSnapshot::current().maxScreenshotTokens);

    PrefillPrefix result;
    result.tokens = coordinator.promptPrefix;
    append(result.tokens, instructions);
    append(result.tokens, environment);
    append(result.tokens, extras.previousUserInputs);
    append(result.tokens, extras.pasteboard);
    // The map is left unset, not empty, when it is switched off; the tokens are the same either
    // way.
    if (!GenerationExecutor::chunkMapEnabled()) return result;

    std::vector<PCH> map;
    int position = 0;
    const auto length = [](const std::vector<std::int32_t>& list) { return static_cast<int>(list.size()); };
    addChunk(map, position, length(coordinator.promptPrefix), CHID{PCID::promptPrefix, std::nullopt});
    addChunk(map, position, length(instructions), CHID{PCID::customInstructions, std::nullopt});
    addChunk(map, position, length(environment), CHID{PCID::generalContext, std::nullopt});
    if (!extras.previousUserInputs.empty()) {
        addChunk(map, position, static_cast<int>(extras.previousUserInputsHeadingLength),
                 CHID{PCID::previousUserInputsHeading, std::nullopt});
        for (const auto exampleLength : extras.previousUserInputExampleLengths) {
            // The hash reads only tokens the list holds, whatever the lengths claim.
            const auto start = std::min<std::size_t>(static_cast<std::size_t>(position), result.tokens.size());
            // The start is capped at the list's size first, so this subtraction of unsigned values
            // cannot wrap round.
            const auto count =
                std::min<std::size_t>(static_cast<std::size_t>(exampleLength), result.tokens.size() - start);
            const std::span<const std::int32_t> example(result.tokens.data() + start, count);
            addChunk(map, position, static_cast<int>(exampleLength), CHID::previousUserInput(example));
        }
        if (extras.previousUserInputsFooterLength >= 1)
            addChunk(map, position, static_cast<int>(extras.previousUserInputsFooterLength),
                     CHID{PCID::previousUserInputsFooter, std::nullopt});
    }
    // Like the instructions, the clipboard keeps its chunk when it is empty, whereas the previous
    // inputs then have none.
    addChunk(map, position, length(extras.pasteboard), CHID{PCID::pasteboard, std::nullopt});
    result.chunkMap = std::move(map);
    return result;
}

}  // namespace quillet
