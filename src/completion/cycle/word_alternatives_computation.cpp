// The word alternatives of the reveal: one narrow generation at the caret, the builder, the
// spelling filter and the reveal's lookup around them.
#include <optional>

#include "completion/manager/completion_manager.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

// Recorded until the computation arrives.
Task<std::optional<CompletionManager::WordAlternativesFound>> CompletionManager::computeWordAlternatives() {
    co_await on(CompletionManagerActor::shared());
    record("computeWordAlternatives");
    co_return std::nullopt;
}

Task<std::optional<CompletionManager::WordAlternativesFound>> CompletionManager::waitForWordAlternativesReveal() {
    co_await on(CompletionManagerActor::shared());
    record("waitForWordAlternativesReveal");
    co_return std::nullopt;
}

}  // namespace quillet
