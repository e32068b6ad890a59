// The idle release of the model's resources and the trainer's drop of the generation manager.
#include <memory>

#include "completion/manager/completion_manager.h"

namespace quillet {

Task<void> CompletionManager::runIdleReleaseTimer(std::weak_ptr<CompletionManager> manager) {
    if (const std::shared_ptr<CompletionManager> owner = manager.lock()) owner->record("runIdleReleaseTimer");
    co_return;
}

void CompletionManager::armIdleReleaseTimer() { record("armIdleReleaseTimer"); }

void CompletionManager::clearCaretLineAlignmentCache() {}

void CompletionManager::releaseGenerationManagerLater(std::weak_ptr<CompletionManager> manager) {
    if (const std::shared_ptr<CompletionManager> owner = manager.lock()) owner->record("releaseGenerationManagerLater");
}

}  // namespace quillet
