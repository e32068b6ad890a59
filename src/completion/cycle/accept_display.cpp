// After a partial accept, the rest of the suggestion stays on screen: recorded by the accept,
// shown at the field's first report of the insertion or after a short fallback.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "completion/cycle/cycle_preference_keys.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/signposts/signposts.h"
#include "foundation/while_alive.h"
#include "overlays/completion_overlay_manager.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preference_observer.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {
namespace {

// Both values are in seconds. The longest is applied only at the sleep, so a larger preference
// stays stored but waits 60 s.
constexpr double kDefaultFallbackDelay = 0.3;
constexpr double kLongestFallbackDelay = 60;

}  // namespace

PreferenceObserver<bool>& CompletionManager::acceptRecolorEnabledSetting() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(CyclePreferenceKeys::acceptRecolorEnabled, false);
    return *observer;
}

PreferenceObserver<double>& CompletionManager::acceptRecolorFallbackDelaySetting() {
    static const auto observer = PreferenceObserver<double>::makeDoubleObserver(
        CyclePreferenceKeys::acceptRecolorFallbackDelay, kDefaultFallbackDelay);
    return *observer;
}

// Call this before armAcceptDisplayFallback, which arms nothing without a record. With the setting
// off or no active session it returns before the epoch moves.
void CompletionManager::recordPendingAcceptDisplay(std::string greySuffix, bool recolorable) {
    QUILLET_DCHECK_ON_MANAGER_ACTOR();
    if (!acceptRecolorEnabledSetting().value()) return;
    FieldSession* const session = activeSession();
    if (!session) return;
    // Taking the next epoch ranks this record above what is on screen and below a later display:
    // at epoch 3 the record gets 4, and a display at 5 makes it stale.
    const std::uint64_t epoch = ++displayEpoch;
    session->insertion.oweAcceptDisplay(PendingAcceptDisplay{std::move(greySuffix), recolorable, epoch});
}

void CompletionManager::armAcceptDisplayFallback() {
    QUILLET_DCHECK_ON_MANAGER_ACTOR();
    FieldSession* const session = activeSession();
    if (!session || !session->insertion.owesAcceptDisplay()) return;
    const double delay = acceptRecolorFallbackDelaySetting().value();
    // The session holds the task, so a later accept can replace it. The closure carries a weak
    // pointer and the delay, so a waiting timer does not keep the manager alive.
    session->insertion.startAcceptDisplayFallback(Task<void>::spawn(
        globalExecutor(), [weak = weak_from_this(), delay] { return runAcceptDisplayFallback(weak, delay); }));
}

Task<void> CompletionManager::runAcceptDisplayFallback(std::weak_ptr<CompletionManager> manager, double delaySeconds) {
    try {
        // A delay that is not a positive number waits for nothing; a minute bounds the rest.
        const double seconds = delaySeconds > 0 ? std::min(delaySeconds, kLongestFallbackDelay) : 0;
        // 0.3 sleeps 300 ms, 90 is cut to 60 s, and -1 or NaN gives 0. Bounding before the cast
        // also keeps an infinite setting out of the duration conversion.
        co_await sleepFor(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)));
    } catch (const CancellationError&) {
        co_return;
    }
    // Saves the hop when the manager is already gone; it can still go during the hop, so the lock
    // below decides.
    if (manager.expired()) co_return;
    co_await on(CompletionManagerActor::shared());
    if (const std::shared_ptr<CompletionManager> owner = manager.lock()) owner->applyPendingAcceptDisplay();
}

void CompletionManager::applyPendingAcceptDisplay() {
    QUILLET_DCHECK_ON_MANAGER_ACTOR();
    FieldSession* const session = activeSession();
    if (!session) return;
    // Taking empties the record, so of the field's report and the fallback the first to arrive
    // shows it and the other returns here.
    std::optional<PendingAcceptDisplay> pending = session->insertion.takeAcceptDisplay();
    if (!pending) return;
    showAcceptDisplay(std::move(pending->greySuffix), pending->recolorable, pending->epoch);
}

void CompletionManager::showAcceptDisplay(std::string greySuffix, bool recolorable, std::uint64_t epoch) {
    QUILLET_DCHECK_ON_MANAGER_ACTOR();
    // The setting may have gone off since the record was made.
    if (!acceptRecolorEnabledSetting().value()) return;
    Signposts::pointEvent();
    (void)Task<void>::spawn(mainQueue(), whileAlive(weak_from_this(), [greySuffix = std::move(greySuffix), recolorable,
                                                                       epoch](CompletionManager& manager) {
                                // The epoch travels with the text because a newer display may
                                // reach the main thread before this closure runs.
                                manager.applyAcceptDisplayOnMain(greySuffix, recolorable, epoch);
                            }));
}

void CompletionManager::applyAcceptDisplayOnMain(const std::string& greySuffix, bool recolorable, std::uint64_t epoch) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // False means a newer epoch is already applied. The indexed shortcuts and the pending reveal
    // then belong to that newer display and must stay.
    if (!overlayManager->hideAllOverlays(greySuffix, recolorable, epoch)) return;
    shortcutManager->unregisterIndexedCompletionShortcuts();
    dropWordAlternativeReveal();
}

void CompletionManager::refreshOverlayAfterInsertion() { applyPendingAcceptDisplay(); }

}  // namespace quillet
