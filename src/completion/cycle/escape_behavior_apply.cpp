// Escape while a suggestion is shown, and the suspension of the current field.
#include <memory>
#include <optional>
#include <string>

#include "completion/manager/completion_manager.h"
#include "completion/manager/escape_behavior.h"
#include "platform/concurrency/thread_checks.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

void CompletionManager::applyEscapeBehavior() {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    FieldSession* const session = activeSession();
    if (session) session->shown.endEpisode();
    switch (escapeBehaviorSetting().value()) {
        case EscapeBehavior::pauseBriefly:
            if (session && session->field.bundleIdentifier()) {
                const Date pauseEnd =
                    Date::now().addingTimeInterval(static_cast<double>(escapePauseDurationSetting().value()));
                applicationsTemporarilyInadmissibleForAutomaticCompletion.withLock(
                    [&](std::map<std::string, Date>& table) { table[*session->field.bundleIdentifier()] = pauseEnd; });
                suspendCompletionsInCurrentField();
                return;
            }
            // Without a known application no pause can be recorded: the stronger suspension.
            accessibilityMonitor->suspendForCurrentApplication();
            return;
        case EscapeBehavior::offUntilAppSwitch:
            accessibilityMonitor->suspendForCurrentApplication();
            return;
        case EscapeBehavior::passToApp:
            return;
    }
}

void CompletionManager::suspendCompletionsInCurrentField() {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    accessibilityMonitor->cancelActivationAndLiftApplicationSuspension();
    // The monitor's own stop of a waiting field does the rest: with its manager active, the field
    // session ends, the waiting field and its observer go, the mirror mode ends and its window hides.
    accessibilityMonitor->stopObservingTextFieldForStarting();
}

}  // namespace quillet
