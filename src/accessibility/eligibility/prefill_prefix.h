// The beginning of the prompt a focused field will get, as far as it is known before the first
// keystroke: the prompt prefix, the custom instructions, the general-information block, the
// earlier inputs and the clipboard, as one token list with the chunk map that names each
// section's tokens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/date.h"
#include "prompt/prompt_chunk.h"
#include "prompt/prompt_coordinator.h"
#include "prompt/prompt_templates.h"
#include "runtime/tokenizer_protocol.h"

namespace quillet {

class MonitoredCompletionManager;

struct PrefillPrefix {
    // What the prefix reads of the manager's prompt coordinator, copied.
    struct Coordinator {
        PromptTemplates templates;
        std::vector<std::int32_t> promptPrefix;
        bool prefixHasInstructions = false;
        std::optional<std::int64_t> longContextSize;
    };

    std::vector<std::int32_t> tokens;
    // None while the chunk-map setting is off.
    std::optional<std::vector<PCH>> chunkMap;

    // The sections come from the manager's context builders. The custom instructions, trimmed, go in followed by a
    // blank line; the clipboard text as it is. Only the example chunks carry an instance value, the hash of their
    // tokens.
    static PrefillPrefix buildPrefillPrefix(Date date, const PromptCoordinator::Context::AppProperties& app,
                                            const std::optional<std::string>& customInstructions,
                                            const std::vector<std::string>& previousInputs,
                                            const std::optional<std::string>& pasteboardText,
                                            TokenizerProtocol& tokenizer, const Coordinator& coordinator,
                                            const MonitoredCompletionManager& builders);
};

}  // namespace quillet
