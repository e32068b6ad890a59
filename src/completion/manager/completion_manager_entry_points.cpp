// The entry points later parts fill in. Until then each records that it was called, so that
// the life cycle and the focus tracking can be checked against them.
#include <utility>

#include "completion/manager/completion_manager.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

Task<void> CompletionManager::accept(std::int64_t /*completionIndex*/, bool /*preferDisplayed*/, bool /*nextWord*/,
                                     std::int64_t /*wordAlternativeIndex*/, bool /*acceptsCompletion*/,
                                     std::optional<CompletionResult> /*result*/) {
    record("accept");
    co_return;
}

}  // namespace quillet
