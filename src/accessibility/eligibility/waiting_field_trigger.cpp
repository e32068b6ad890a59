// The waiting field's first change starts completions in it; and the suspensions of the
// focus tracking.
#include <utility>

#include "accessibility/completion_accessibility_monitor.h"
#include "accessibility/eligibility/focus_tracking_support.h"
#include "accessibility/eligibility/monitored_completion_manager.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/release_deferred_to_main_thread.h"
#include "platform/events/cg_event.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

namespace {

// The person's keys and clicks so far (the hardware's count, which our own posted keys leave
// alone).
std::uint32_t personsInputCount() {
    return CGEventSourceCounterForEventType(kCGEventSourceStateHIDSystemState, kCGAnyInputEventType);
}

}  // namespace

void CompletionAccessibilityMonitor::handleTextFieldNotification(const AXObserver& observer, const AXUIElement& element,
                                                                 const std::string& /*notification*/) {
    focus_tracking::trace();
    scheduleWaitingFieldActivation(observer, element);
}

void CompletionAccessibilityMonitor::scheduleWaitingFieldActivation(const AXObserver& observer,
                                                                    const AXUIElement& element) {
    // Nothing is read here: a field whose every read changes it would be read without end.
    const std::uint32_t inputCount = personsInputCount();
    const bool checkAllowed = state_.withLock([&](State& s) {
        if (s.inputCountAtLastCheck != inputCount) s.checksSinceInput = 0;
        return s.checksSinceInput < kWaitingFieldChecksPerInput;
    });
    if (!checkAllowed) return;
    const std::shared_ptr<MonitoredCompletionManager> manager = completionManager();
    if (!manager) return;
    // The task may end on another thread; the handle of the field goes back to the main queue.
    auto field = std::make_shared<ReleaseDeferredToMainThread<AXUIElement>>(element);
    TaskHandle<void> task =
        Task<void>::spawn(globalExecutor(), [weak = weak_from_this(), observer, field]() -> Task<void> {
            try {
                co_await sleepFor(kWaitingFieldSettleTime);
            } catch (const CancellationError&) {
                co_return;
            }
            if (weak.expired()) co_return;
            // One check at a time: they all run on the actor.
            co_await on(CompletionManagerActor::shared());
            const std::shared_ptr<CompletionAccessibilityMonitor> monitor = weak.lock();
            if (!monitor) co_return;
            const auto isWaiting = [&](const State& s) {
                const std::optional<AXObserver>& held = s.textFieldObserverForStarting.value();
                return held && *held == observer;
            };
            // The field was replaced or already started while this slept.
            const std::uint32_t inputNow = personsInputCount();
            const bool waiting = monitor->state_.withLock([&](State& s) {
                if (!isWaiting(s)) return false;
                if (s.inputCountAtLastCheck != inputNow) s.checksSinceInput = 0;
                s.inputCountAtLastCheck = inputNow;
                ++s.checksSinceInput;
                return true;
            });
            if (!waiting || !passesSizeThresholds(*field->value())) co_return;
            const bool fired = monitor->state_.withLock([&](State& s) {
                if (!isWaiting(s)) return false;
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
