// The decode job the update cycle awaits when nothing staged or shown can be served directly.
#include <span>

#include "completion/manager/completion_manager.h"
#include "foundation/text/text_normalization.h"

namespace quillet {

Task<CompletionManager::DecodeJobResult> CompletionManager::runDecodeJob(CursorAttributes /*cursorAttributes*/,
                                                                         std::int64_t /*cycleNumber*/,
                                                                         std::uint64_t cycleToken,
                                                                         bool /*allowsPreloadDeferral*/,
                                                                         bool /*textWasDeleted*/) {
    record("runDecodeJob");
    preGenerationDeclineToken = cycleToken;
    co_return std::nullopt;
}

bool CompletionManager::previousCompletionCoversLine(std::span<const std::uint8_t> typedLine) const {
    if (!previousCompletion) return false;
    // The matching rule alone also admits a typed line shorter than the result's own line.
    if (!hasBytePrefix(typedLine, previousCompletion->userInputLastLine)) return false;
    return firstCompletionMatching(typedLine, *previousCompletion) != nullptr;
}

}  // namespace quillet
