// The suggestion display at the caret: the display routine and its decisions.
#include <utility>

#include "completion/manager/completion_manager.h"

namespace quillet {

Task<void> CompletionManager::displayCompletionOnMainActor(DisplayRequest request) {
    if (const std::shared_ptr<CompletionManager> owner = request.manager.lock())
        owner->record("displayCompletionOnMainActor");
    co_return;
}

Task<void> CompletionManager::display(DisplayRequest /*request*/) {
    record("display");
    co_return;
}

}  // namespace quillet
