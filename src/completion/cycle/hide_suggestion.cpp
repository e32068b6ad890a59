// Hiding and clearing the shown suggestion: the manager's half on CompletionManagerActor, the
// window half on the main thread. The halves are linked only by the epoch passed by value, so
// a half that arrives after a newer display or hide changes nothing.
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "completion/cycle/cycle_preference_keys.h"
#include "completion/cycle/cycle_telemetry.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/escape_behavior.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/signposts/signposts.h"
#include "foundation/while_alive.h"
#include "overlays/completion_overlay_manager.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preference_observer.h"
#include "runtime/completion_manager_actor.h"
#include "telemetry/latency/latency_telemetry_collector.h"
#include "telemetry/latency/latency_telemetry_counter_updates.h"

namespace quillet {
namespace {

// Takes down the shown suggestion and the windows that go with it. The manager's half clears the
// session's state, raises displayEpoch and sends the new number to the main thread, where the
// window half first asks acceptDisplayEpoch and leaves everything alone if refused.
// clearDisplayedCompletion is the thorough form and can take the main shortcuts too;
// hideDisplayedSuggestion, used on a keystroke, clears only the display. The text mirror, the
// warnings and the accessory button go by plain jobs on the main queue without an epoch, and a
// window that is null or already hidden is skipped.
template <class Window>
void orderOutIfVisible(const std::shared_ptr<Window>& window) {
    if (window && window->isVisible()) window->orderOut(nullptr);
}

}  // namespace

// The state on the actor is cleared at once, the windows and shortcuts later on the main thread.
// Without an active session the memo is still emptied and the windows still go.
void CompletionManager::clearDisplayedCompletion(bool unregisterMainShortcuts) {
    QUILLET_DCHECK_ON_MANAGER_ACTOR();
    if (FieldSession* const session = activeSession()) session->shown.clear();
    correctionMemo.entries.clear();
    // Raised before it is captured, so the job carries this hide's own number. If the counter
    // stood at 7 the job carries 8; should a display numbered 9 be applied first, 8 is refused and
    // the newer display stays.
    const std::uint64_t epoch = ++displayEpoch;
    (void)Task<void>::spawn(mainQueue(),
                            whileAlive(weak_from_this(), [epoch, unregisterMainShortcuts](CompletionManager& manager) {
                                manager.hideOverlayAndShortcuts(epoch, unregisterMainShortcuts);
                            }));
}

void CompletionManager::hideOverlayAndShortcuts(std::uint64_t epoch, bool unregisterMainShortcuts) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // A newer display or hide was applied already: nothing here is ours to take.
    if (!overlayManager->acceptDisplayEpoch(epoch)) return;
    overlayManager->hideSuggestionWindows(std::nullopt);
    // With the flag false the main and the cancel shortcuts stay, while the indexed ones below go
    // in either case.
    if (unregisterMainShortcuts) {
        shortcutManager->unregisterMainShortcuts();
        // When Escape is to work without a suggestion as well, its hot key has to outlast the
        // hide.
        if (escapeOnlyWhileSuggestionShownSetting().value()) shortcutManager->unregisterCancelShortcut();
    }
    shortcutManager->unregisterIndexedCompletionShortcuts();
    dropWordAlternativeReveal();
}

void CompletionManager::dropWordAlternativeReveal() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The handle is moved out and nullopt left in its place under the lock, so a second call finds
    // nothing to cancel.
    std::optional<TaskHandle<void>> reveal =
        wordAlternativesRevealTask.withLock([](auto& task) { return std::exchange(task, std::nullopt); });
    // Cancelled outside the lock: the reveal's own steps take it.
    if (reveal) reveal->cancel();
    // Done even when no reveal task was found, and after the cancel.
    pendingWordAlternatives.withLock([](auto& pending) { pending.reset(); });
}

// Lighter than clearDisplayedCompletion: the correction memo and the main and cancel shortcuts are
// kept. Both draw from the same displayEpoch, so hides of either kind are ordered against each
// other.
void CompletionManager::hideDisplayedSuggestion() {
    QUILLET_DCHECK_ON_MANAGER_ACTOR();
    if (FieldSession* const session = activeSession()) session->shown.clearDisplay();
    const std::uint64_t epoch = ++displayEpoch;
    (void)Task<void>::spawn(mainQueue(), whileAlive(weak_from_this(), [epoch](CompletionManager& manager) {
                                manager.hideSuggestionWindowsForEpoch(epoch);
                            }));
}

void CompletionManager::hideSuggestionWindowsForEpoch(std::uint64_t epoch) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // A newer display or hide was applied already: nothing here is ours to take.
    if (!overlayManager->acceptDisplayEpoch(epoch)) return;
    overlayManager->hideSuggestionWindows(std::nullopt);
    shortcutManager->unregisterIndexedCompletionShortcuts();
    dropWordAlternativeReveal();
}

void CompletionManager::hideCompletionsForMonitorFocusChange() {
    hideCompletionsWithReason(HideReasons::monitorFocusChange);
}

void CompletionManager::hideCompletionsForMonitorFieldRejection() {
    hideCompletionsWithReason(HideReasons::monitorFieldRejection);
}

void CompletionManager::hideCompletionsForApplicationEvent() {
    hideCompletionsWithReason(HideReasons::applicationEvent);
}

// The full stop behind the three monitor and application entries above; it runs through even
// without a session. The capture check has to come first, as showsSuggestion() is asked about
// state that clearDisplayedCompletion clears.
void CompletionManager::hideCompletionsWithReason(std::string_view reason) {
    QUILLET_DCHECK_ON_MANAGER_ACTOR();
    // Only the reason goes into the capture, never what the field or the suggestion held.
    const FieldSession* const session = activeSession();
    if (session && session->shown.showsSuggestion() && DLS::shared().isCapturing())
        DLS::shared().append(HideReasons::kCaptureLabel,
                             std::string(HideReasons::kCapturePrefix) + std::string(reason));
    // Cancelled before the display is cleared, so the work under way is told to stop first.
    // Raising the token as well means a cycle that took the earlier value no longer matches it.
    currentCompletionTask.cancel();
    ++latestUpdateCycleToken;
    clearDisplayedCompletion(true);
    hideTextMirrorOnMainQueue();
    hideAccessoryButtonOnMainQueue();
}

// Only the display goes: the current completion task and the cycle token are not touched here. The
// count is recorded detached and skipped when there is no collector; the hide follows in both
// cases. Must run on the manager's actor, which hideDisplayedSuggestion checks.
void CompletionManager::noteKeystroke() {
    Signposts::pointEvent();
    if (std::shared_ptr<LatencyTelemetryCollector> collector = LatencyTelemetryCollector::shared()) {
        recordDetached(std::move(collector), [](LatencyTelemetryCollector& shared) {
            shared.record(LatencyTelemetry::Family::preload, {"all"},
                          LatencyTelemetry::countOne(HideReasons::keystrokeHideCounter));
        });
    }
    hideDisplayedSuggestion();
}

// No epoch is passed, so the job is not held back by a newer display: it hides whatever window is
// up when it runs.
void CompletionManager::hideOverlayOnMainQueue(std::function<void(CompletionManager&)> hide) {
    mainQueue().enqueue(whileAlive(weak_from_this(), std::move(hide)));
}

void CompletionManager::hideTextMirrorOnMainQueue() { hideOverlayOnMainQueue(&CompletionManager::hideTextMirror); }

void CompletionManager::hideSmartInsertWarningOnMainQueue() {
    hideOverlayOnMainQueue(&CompletionManager::hideSmartInsertWarning);
}

void CompletionManager::hideFieldPromptWindowsOnMainQueue() {
    hideOverlayOnMainQueue(&CompletionManager::hideFieldPromptWindows);
}

void CompletionManager::hideAccessoryButtonOnMainQueue() {
    // Held strongly: the button goes even when the manager is let go meanwhile.
    std::shared_ptr<CompletionManager> keep = weak_from_this().lock();
    // The lock gives null once no shared owner is left, for example during destruction. Otherwise
    // the job holds the manager until it has run, and may be the one to release it last, on the
    // main queue.
    if (!keep) return;
    mainQueue().enqueue([keep = std::move(keep)] { hideAccessoryButton(*keep); });
}

void CompletionManager::hideTextMirrorWindow() { hideTextMirrorOnMainQueue(); }

// The window pointers belong to the overlay manager and are read only when the job runs, so a
// window created after the enqueue is found too.
void CompletionManager::hideTextMirror(CompletionManager& manager) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    orderOutIfVisible(manager.overlayManager->textMirrorWindow);
}

void CompletionManager::hideSmartInsertWarning(CompletionManager& manager) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    orderOutIfVisible(manager.overlayManager->smartInsertWarningWindow);
}

// Covers the smart insert warning as well, so a caller need not hide that one separately.
void CompletionManager::hideFieldPromptWindows(CompletionManager& manager) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    orderOutIfVisible(manager.overlayManager->smartInsertWarningWindow);
    orderOutIfVisible(manager.overlayManager->googleDocsEnableAccessibilityWindow);
}

void CompletionManager::hideAccessoryButton(CompletionManager& manager) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    orderOutIfVisible(manager.overlayManager->accessoryButtonsWindow);
}

}  // namespace quillet
