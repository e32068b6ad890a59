// What the field session's registrations deliver on the main thread: value and selection
// changes settle into one cycle, layout changes re-check the caret, the application's
// deactivation ends the session, a scroll hides the suggestion and a click re-runs the cycle
// after a longer wait. Handlers only mark, sample and hop; state changes happen on the actor.
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_preference_keys.h"
#include "diagnostics/signposts/field_tracking_signposts.h"
#include "fieldcontext/terminal_support.h"
#include "foundation/while_alive.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/task.h"
#include "preferences/preferences_holder.h"
#include "runtime/completion_manager_actor.h"
#include "storage/run_on_completion_manager_actor.h"
#include "telemetry/latency/keystroke_clock.h"
#include "telemetry/latency/latency_telemetry_collector.h"

namespace quillet {

namespace {

constexpr double kDefaultFieldSettleDelayMs = 5;
constexpr double kDefaultTerminalSettleDelayMs = 30;
constexpr double kDefaultClickSettleDelayMs = 100;
// A typed key older than this at the notification belongs to no change of it.
constexpr double kKeystrokeToNotificationWindow = 0.5;

double storedDelayMs(std::string_view key, double fallback) {
    return MainAppPreferences::sharedInstance().storedDouble(key).value_or(fallback);
}

Duration milliseconds(double ms) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::milli>(ms));
}

// Sleeps, then runs the cycle for the element while the manager exists; a newer event that
// replaced the task ends it in its sleep, without a cycle.
Task<void> cycleAfter(std::weak_ptr<CompletionManager> weak, AXUIElement element, double delayMs) {
    try {
        co_await sleepFor(milliseconds(delayMs));
    } catch (const CancellationError&) {
        co_return;
    }
    const std::shared_ptr<CompletionManager> manager = weak.lock();
    if (!manager) co_return;
    co_await manager->runUpdateCycle(element, false);
}

}  // namespace

double CompletionManager::fieldSettleDelayMs() {
    static const double delay =
        storedDelayMs(CompletionManagerPreferenceKeys::fieldSettleDelayMs, kDefaultFieldSettleDelayMs);
    return delay;
}

double CompletionManager::terminalSettleDelayMs() {
    static const double delay =
        storedDelayMs(CompletionManagerPreferenceKeys::terminalSettleDelayMs, kDefaultTerminalSettleDelayMs);
    return delay;
}

double CompletionManager::clickSettleDelayMs() {
    static const double delay =
        storedDelayMs(CompletionManagerPreferenceKeys::clickSettleDelayMs, kDefaultClickSettleDelayMs);
    return delay;
}

void CompletionManager::handleTextFieldNotification(const AXObserver& observer, const AXUIElement& element,
                                                    const std::string& notification) {
    Signposts::pollEvent(notification);
    const double now = CACurrentMediaTime();
    std::optional<double> keyTime = KeystrokeClock::pendingKeyTime().exchange(std::nullopt);
    if (keyTime && now - *keyTime > kKeystrokeToNotificationWindow) keyTime.reset();
    KeystrokeClock::offerObservation({keyTime, now});
    const std::uint64_t observerID = observer.handleId();
    runOnCompletionManagerActor<CompletionManager>(shared_from_this(), [observerID,
                                                                        element](CompletionManager& manager) {
        manager.applyPendingAcceptDisplay();
        manager.currentCompletionTask.replace(Task<void>::spawn(
            CompletionManagerActor::shared(), [weak = manager.weak_from_this(), observerID, element]() -> Task<void> {
                double delayMs = 0;
                {
                    const std::shared_ptr<CompletionManager> owner = weak.lock();
                    if (!owner) co_return;
                    // A notification of an earlier session's observer starts nothing.
                    const FieldSession* const session = owner->activeSession();
                    if (!session) co_return;
                    const std::optional<AXObserver>& current = session->_textFieldObserverForCompletion.value();
                    if (!current || current->handleId() != observerID) co_return;
                    const bool capturedTerminalCaret =
                        session->field.inTerminal() && TS::screenshotCaretActive().value();
                    delayMs = capturedTerminalCaret ? terminalSettleDelayMs() : fieldSettleDelayMs();
                }
                co_await cycleAfter(weak, element, delayMs);
            }));
    });
}

void CompletionManager::handleLayoutNotification(const std::string& notification) {
    runOnCompletionManagerActor<CompletionManager>(
        shared_from_this(), [notification](CompletionManager& manager) { manager.handleLayoutChange(notification); });
}

void CompletionManager::handleApplicationNotification(const AXObserver& observer) {
    // Deactivation, hiding and a new focused window all end the session; a notification still
    // on its way from an earlier session's observer must not end the session that followed.
    const std::uint64_t observerID = observer.handleId();
    runOnCompletionManagerActor<CompletionManager>(shared_from_this(), [observerID](CompletionManager& manager) {
        const FieldSession* const session = manager.activeSession();
        if (!session) return;
        const std::optional<AXObserver>& current = session->_applicationObserverForResetting.value();
        if (!current || current->handleId() != observerID) return;
        manager.stopObservingFocusedElement(true);
    });
}

void CompletionManager::handleScrollWheel() {
    (void)Task<void>::spawn(
        CompletionManagerActor::shared(),
        whileAlive(weak_from_this(), [](CompletionManager& manager) { manager.hideCompletionsForApplicationEvent(); }));
}

void CompletionManager::handleLeftMouseUp() {
    (void)Task<void>::spawn(CompletionManagerActor::shared(), [weak = weak_from_this()] {
        const std::shared_ptr<CompletionManager> manager = weak.lock();
        if (!manager || !manager->active) return;
        const std::optional<AXUIElement> element =
            manager->_observedUIElement.withLock([](const auto& holder) { return holder.value(); });
        if (!element) return;
        manager->currentCompletionTask.replace(Task<void>::spawn(
            CompletionManagerActor::shared(),
            [weak, field = *element]() -> Task<void> { co_await cycleAfter(weak, field, clickSettleDelayMs()); }));
    });
}

}  // namespace quillet
