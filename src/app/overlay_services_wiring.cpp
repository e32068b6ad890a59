/*
 * Fills the overlay windows' service table with functions that look up their owner at the moment
 * of the call. The menu state and the pause reason are coroutines, the rest are plain calls. Since
 * no owner is captured, the table can be built before the manager, the coordinator or the delegate
 * exists, and each function has an answer for an owner that is absent.
 */
#include "app/overlay_services_wiring.h"

#include "app/app_delegate.h"
#include "completion/manager/completion_manager.h"
#include "models/model_repository.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "statusmenu/status_item.h"
#include "statusmenu/status_menu_section.h"
#include "sync/cloud_sync_coordinator.h"

namespace quillet {

namespace {

// The repository's completion manager as the accessory menu shows it, read as the status
// menu reads it.
Task<std::optional<OverlayServices::AccessoryMenuState>> accessoryMenuState() {
    std::shared_ptr<CompletionManager> manager = ModelRepository::shared().completionManager();
    if (!manager) co_return std::nullopt;
    // The manager is moved into the reader and is empty from here on; what follows uses only the
    // inputs read from it.
    const StatusMenuInputs inputs = co_await readStatusMenuInputs(std::move(manager));
    OverlayServices::AccessoryMenuState state;
    state.allCompletionsDisabledUntil = inputs.disabledUntil;
    // No paused targets becomes an empty map, so the menu need not tell the two apart.
    state.applicationsTemporarilyInadmissibleForAutomaticCompletion =
        inputs.pausedTargets.value_or(std::map<std::string, Date>{});
    if (inputs.appProperties) state.domain = inputs.appProperties->domain();
    co_return state;
}

// Returns at once while the sync engine has installed no coordinator.
Task<void> refreshPauseReason() {
    // The local pointer keeps the coordinator alive until the awaited refresh ends, even if
    // another one is installed meanwhile.
    if (const auto coordinator = CloudSyncCoordinator::shared()) co_await coordinator->refreshPauseReason();
}

// The application's delegate once the launch has made it.
std::shared_ptr<AppDelegate> currentDelegate() {
    // Null when no delegate is set and also when the delegate is of another class, so callers test
    // the result.
    return std::dynamic_pointer_cast<AppDelegate>(NSApplication::shared().delegate());
}

}  // namespace

OverlayServices overlayServices() {
    OverlayServices services;
    services.accessoryMenuState = accessoryMenuState;
    services.refreshPauseReason = refreshPauseReason;
    services.buildAccessoryMenu = [](const std::shared_ptr<NSRunningApplication>& frontmost,
                                     const OverlayServices::AccessoryMenuState& state) {
        // The braces fill the argument by position: disabled until, paused applications, domain.
        return buildAccessoryButtonMenu(
            frontmost, {state.allCompletionsDisabledUntil,
                        state.applicationsTemporarilyInadmissibleForAutomaticCompletion, state.domain});
    };
    services.setRegularActivationPolicyEnforced = [](bool enforced) {
        // Without a delegate the request is dropped, not kept for later; the getter below then
        // answers false.
        if (const auto delegate = currentDelegate()) delegate->regularActivationPolicyEnforced = enforced;
    };
    services.regularActivationPolicyEnforced = [] {
        const auto delegate = currentDelegate();
        return delegate && delegate->regularActivationPolicyEnforced;
    };
    services.prescribedActivationPolicy = [] {
        const auto delegate = currentDelegate();
        // Before the launch has made its delegate, the answer is the accessory policy.
        return delegate ? delegate->prescribedActivationPolicy() : NSApplication::ActivationPolicy::accessory;
    };
    return services;
}

}  // namespace quillet
