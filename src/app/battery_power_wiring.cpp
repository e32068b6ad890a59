/*
 * Fills the callbacks through which the battery power manager reads the selected model and the
 * length setting, resets the completion manager and calls into it, and ties their installation to
 * one object's lifetime. The callbacks capture nothing and look the shared objects up at each
 * call, so they follow whatever is current then. Work on a completion manager is queued on its
 * actor; the other callbacks run directly in the caller.
 */
#include "app/battery_power_wiring.h"

#include <utility>

#include "accessibility/completion_accessibility_monitor.h"
#include "accessibility/max_completion_length.h"
#include "completion/manager/completion_manager.h"
#include "preferences/preferences_holder.h"
#include "preferences/user_prompt.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

BatteryPowerManager::Hooks batteryPowerManagerHooks() {
    BatteryPowerManager::Hooks hooks;
    hooks.selectedModel = [] {
        const ModelSpec model = ModelRepository::shared().selectedModel();
        return BatteryPowerManager::ModelChoice{model.key(), model.isDownloaded()};
    };
    hooks.lastInstantiatedModelName = [] { return ModelRepository::shared().lastInstantiatedModelName; };
    hooks.lastInstantiatedCompletionLength = [] { return ModelRepository::shared().lastInstantiatedCompletionLength; };
    hooks.resetCompletionManager = [] { ModelRepository::shared().resetCompletionManager(); };
    hooks.withCompletionManager = [](std::function<void(const BatteryPowerManager::CompletionManagerCalls&)> body) {
        // The queued task keeps its own shared_ptr, so a reset between the enqueue and the run
        // cannot destroy the manager under it. With no manager the body is dropped and never
        // called.
        std::shared_ptr<CompletionManager> manager = ModelRepository::shared().completionManager();
        if (!manager) return;
        CompletionManagerActor::shared().enqueue([manager = std::move(manager), body = std::move(body)] {
            // These calls hold the task's manager by reference: a body must use them before it
            // returns and must not store them.
            body({
                .userForceActivatedCompletions = [&] { return manager->userForceActivatedCompletions; },
                .suspendMonitoringForBattery =
                    [&] {
                        manager->accessibilityMonitor->suspend(
                            CompletionAccessibilityMonitor::MonitoringSuspensionReason::battery);
                    },
                .restartMonitoringFrontmostApplication = [&] { manager->restartMonitoringFrontmostApplication(); },
            });
        });
    };
    hooks.maxCompletionLength = [] { return maxCompletionLengthSetting().value(); };
    return hooks;
}

// The manager reads the same battery-clamped length itself; a model that cannot be loaded
// makes none.
ModelRepository::CompletionManagerMaker completionManagerMaker() {
    return [](const ModelSpec& model, std::int64_t /*completionLength*/) {
        return CompletionManager::create(model, userPrompt(MainAppPreferences::sharedInstance()));
    };
}

BatteryPowerWiring::BatteryPowerWiring()
    : previousHooks_(BatteryPowerManager::installHooks(batteryPowerManagerHooks())),
      previousMaker_(ModelRepository::installCompletionManagerMaker(completionManagerMaker())) {}

BatteryPowerWiring::~BatteryPowerWiring() {
    // The manager stops while these hooks are still installed; then maker and hooks go back, the
    // reverse of the constructor's order.
    BatteryPowerManager::shared()->stop();
    ModelRepository::installCompletionManagerMaker(std::move(previousMaker_));
    BatteryPowerManager::installHooks(std::move(previousHooks_));
}

}  // namespace quillet
