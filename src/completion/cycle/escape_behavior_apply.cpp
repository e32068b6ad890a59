// Escape while a suggestion is shown, and the suspension of the current field.
#include "completion/manager/completion_manager.h"

namespace quillet {

void CompletionManager::applyEscapeBehavior() { record("applyEscapeBehavior"); }

void CompletionManager::suspendCompletionsInCurrentField() { record("suspendCompletionsInCurrentField"); }

}  // namespace quillet
