// The waiting field's first change starts completions in it; and the suspensions of the
// focus tracking.
#include <utility>

#include "accessibility/completion_accessibility_monitor.h"
#include "accessibility/eligibility/focus_tracking_support.h"
#include "accessibility/eligibility/monitored_completion_manager.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_workspace.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

void CompletionAccessibilityMonitor::handleTextFieldNotification(const AXObserver& observer, const AXUIElement& element,
                                                                 const std::string& /*notification*/) {
    focus_tracking::trace();
    scheduleWaitingFieldActivation(observer, element);
}

void CompletionAccessibilityMonitor::scheduleWaitingFieldActivation(const AXObserver& observer,
                                                                    const AXUIElement& element) {
    if (!passesSizeThresholds(element)) return;
    const std::shared_ptr<MonitoredCompletionManager> manager = completionManager();
    if (!manager) return;
    TaskHandle<void> task = Task<void>::spawn(globalExecutor(), [weak = weak_from_this(), observer]() -> Task<void> {
        try {
            co_await sleepFor(kWaitingFieldSettleTime);
        } catch (const CancellationError&) {
            co_return;
        }
        if (weak.expired()) co_return;
        co_await on(CompletionManagerActor::shared());
        const std::shared_ptr<CompletionAccessibilityMonitor> monitor = weak.lock();
        if (!monitor) co_return;
        // The field was replaced or already started while this slept.
        const bool fired = monitor->state_.withLock([&](State& s) {
            const std::optional<AXObserver>& held = s.textFieldObserverForStarting.value();
            if (!held || !(*held == observer)) return false;
            s.textFieldObserverForStarting.setValue(std::nullopt);
            return true;
        });
        if (fired) monitor->forceActivateInCurrentField(false);
    });
    manager->currentCompletionTask.replace(std::move(task));
}

void CompletionAccessibilityMonitor::suspend(MonitoringSuspensionReason reason) {
    state_.withLock([&](State& s) { s.suspensionReasons.insert(reason); });
    detachFromApplication();
    std::optional<TaskHandle<void>> polling;
    state_.withLock([&](State& s) {
        if (s.applicationDidActivateObserver) polling = std::exchange(s.focusedElementPollingTask, std::nullopt);
    });
    if (polling) polling->cancel();
}

void CompletionAccessibilityMonitor::resume(MonitoringSuspensionReason reason) {
    const bool lifted =
        state_.withLock([&](State& s) { return s.suspensionReasons.erase(reason) > 0 && s.suspensionReasons.empty(); });
    if (!lifted) return;
    if (!hasPollingTask()) restartPolling();
    if (!hasActivationObserver()) return;
    if (const std::shared_ptr<NSRunningApplication> front = NSWorkspace::shared().frontmostApplication()) {
        attachToApplication(front->processIdentifier());
    }
}

void CompletionAccessibilityMonitor::suspendForCurrentApplication() {
    const bool unpaused = state_.withLock([](const State& s) { return !s.pollingTemporarilySuspendedForPID; });
    const std::shared_ptr<MonitoredCompletionManager> manager = completionManager();
    if (unpaused && manager && manager->active) {
        std::optional<std::int32_t> pid =
            manager->context.withLock([](const auto& context) -> std::optional<std::int32_t> {
                if (!context) return std::nullopt;
                return context->appProperties.pid;
            });
        if (!pid) {
            if (const std::optional<AXUIElement> observed = focus_tracking::observedElement(*manager)) {
                pid_t observedPid = 0;
                if (AXUIElementGetPid(*observed, observedPid) == kAXErrorSuccess && observedPid != 0) pid = observedPid;
            }
        }
        state_.withLock([&](State& s) { s.pollingTemporarilySuspendedForPID = pid; });
    }
    detachFromApplication();
}

void CompletionAccessibilityMonitor::cancelActivationAndLiftApplicationSuspension() {
    std::optional<TaskHandle<void>> activation = state_.withLock([](State& s) {
        s.pollingTemporarilySuspendedForPID.reset();
        return std::exchange(s.activationTask, std::nullopt);
    });
    if (activation) activation->cancel();
}

}  // namespace quillet
