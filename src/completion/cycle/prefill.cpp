// Prefill on focus: the field's prompt goes into the key-value cache before the first key, so
// that the field's first decode job only decodes what differs. It is the engine's own prompt
// load with its decisions reported; nothing of it reaches the caller.
#include <llama.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <string>

#include "completion/cycle/cycle_preference_keys.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/generation_signposts.h"
#include "generation/generation_manager.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preference_observer.h"

namespace quillet {

namespace {

// The most tokens one prefill takes: what the context holds, and what one decode takes, since
// the uncached rest of the prompt is decoded as one batch (the manager sizes it to its prompt
// budget plus the search's sequences). A longer prompt would fail that decode after the cache
// was cut back to the common prefix, and lose it all.
int capacity(const GenerationManager& generationManager) {
    return std::min(static_cast<int>(llama_n_ctx(generationManager.context)), generationManager.maxBatchSize);
}

}  // namespace

void CompletionManager::prefillPrompt(GenerationManager& generationManager, std::span<const std::int32_t> tokens,
                                      const std::optional<std::vector<PCH>>& chunkMap) {
    QUILLET_DCHECK_ON_EXECUTOR(generationExecutor->executor());
    const double start = CFAbsoluteTimeGetCurrent();
    bool loaded = false;
    if (std::ssize(tokens) > capacity(generationManager)) {
        Log::log(LogLevel::debug, [&] {
            return "prefill: " + std::to_string(tokens.size()) + " tokens, more than the " +
                   std::to_string(capacity(generationManager)) + " one load takes";
        });
    } else {
        try {
            loaded = generationManager.loadPrompt(tokens, chunkMap, true);
        } catch (...) {
            // The load leaves a consistent cache whatever ended it: unchanged before the plan is
            // applied, reset after a failed decode. Only the kind of failure is logged.
            if (!CancellationError::matches(std::current_exception()))
                Log::log(LogLevel::info, "prefill: the load failed; the cache was reset");
        }
    }
    Signposts::promptLoadStep2((CFAbsoluteTimeGetCurrent() - start) * 1000, tokens, true, loaded);
}

PreferenceObserver<bool>& CompletionManager::prefillEnabledSetting() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(CyclePreferenceKeys::prefillEnabled, true);
    return *observer;
}

bool CompletionManager::prefillEnabled() { return prefillEnabledSetting().value(); }

}  // namespace quillet
