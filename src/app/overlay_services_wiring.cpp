#include "app/overlay_services_wiring.h"

#include "app/app_delegate.h"
#include "completion/manager/completion_manager.h"
#include "models/model_repository.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "runtime/completion_manager_actor.h"
#include "sync/cloud_sync_coordinator.h"

namespace quillet {

namespace {

// The repository's completion manager as the accessory menu shows it: its disabled-until date
// on the main thread, its per-application table and context on its actor.
Task<std::optional<OverlayServices::AccessoryMenuState>> accessoryMenuState() {
    const std::shared_ptr<CompletionManager> manager = ModelRepository::shared().completionManager();
    if (!manager) co_return std::nullopt;
    OverlayServices::AccessoryMenuState state;
    state.allCompletionsDisabledUntil = manager->allCompletionsDisabledUntil.value();
    co_await on(CompletionManagerActor::shared());
    state.applicationsTemporarilyInadmissibleForAutomaticCompletion =
        manager->applicationsTemporarilyInadmissibleForAutomaticCompletion.value();
    if (const auto context = manager->context.value()) state.domain = context->appProperties.domain();
    co_await on(mainQueue());
    co_return state;
}

// Returns at once while the sync engine has installed no coordinator.
Task<void> refreshPauseReason() {
    if (const auto coordinator = CloudSyncCoordinator::shared()) co_await coordinator->refreshPauseReason();
}

// The application's delegate once the launch has made it.
std::shared_ptr<AppDelegate> currentDelegate() {
    return std::dynamic_pointer_cast<AppDelegate>(NSApplication::shared().delegate());
}

}  // namespace

OverlayServices overlayServices() {
    OverlayServices services;
    services.accessoryMenuState = accessoryMenuState;
    services.refreshPauseReason = refreshPauseReason;
    services.setRegularActivationPolicyEnforced = [](bool enforced) {
        if (const auto delegate = currentDelegate()) delegate->regularActivationPolicyEnforced = enforced;
    };
    services.regularActivationPolicyEnforced = [] {
        const auto delegate = currentDelegate();
        return delegate && delegate->regularActivationPolicyEnforced;
    };
    services.prescribedActivationPolicy = [] {
        const auto delegate = currentDelegate();
        return delegate ? delegate->prescribedActivationPolicy() : NSApplication::ActivationPolicy::accessory;
    };
    return services;
}

}  // namespace quillet
