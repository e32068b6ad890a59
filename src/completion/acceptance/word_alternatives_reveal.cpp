// When the word alternatives show: the pause timer a placed suggestion arms, the reveal that
// asks the cycle for the words and shows them (or says there are none), and the choice of a
// row. All on the main thread; the one hop is the lookup on CompletionManagerActor.
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_collaborators.h"
#include "diagnostics/logging/log.h"
#include "foundation/locked.h"
#include "overlays/completion_overlay_manager.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preference_observer.h"

namespace quillet {

namespace {

// A stored pause is a number of seconds; a negative or unreadable one reveals at once and a
// huge one is cut, so that no bad value makes a timer that never ends.
constexpr double kLongestPauseSeconds = 60;

double pauseSeconds() {
    const double stored = WordAlternativesSettings::pauseDelay().value();
    if (!(stored > 0)) return 0;
    return std::min(stored, kLongestPauseSeconds);
}

Duration seconds(double value) { return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value)); }

// With the latency log on: where the reveal went, never what it shows.
void traceLine(const char* event) {
    if (!CompletionManager::latencyLogEnabledSetting().value()) return;
    Log::log(LogLevel::info, [event] { return std::string("word alternatives: ") + event; });
}

Task<std::optional<CompletionManager::WordAlternativesFound>> lookUp(CompletionManager& manager) {
    co_return co_await manager.collaborators->wordAlternativesLookup(manager);
}

// The stored reveal task taken out and cancelled; a new one replaces it.
void cancelStoredReveal(Locked<std::optional<TaskHandle<void>>>& slot) {
    std::optional<TaskHandle<void>> previous =
        slot.withLock([](std::optional<TaskHandle<void>>& task) { return std::exchange(task, std::nullopt); });
    // Cancelled outside the lock: the task's own steps may take it.
    if (previous) previous->cancel();
}

}  // namespace

void CompletionManager::scheduleWordAlternativesReveal(std::optional<NSFont> font, bool isFlipped,
                                                       bool cursorRectIsFromPreviousCharacter, bool isRTL,
                                                       bool replacesBelowCursorPill, CGRect cursorRect) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    cancelStoredReveal(wordAlternativesRevealTask);
    PWA pending;
    pending.font = std::move(font);
    pending.cursorRect = cursorRect;
    pending.isFlipped = isFlipped;
    pending.cursorRectIsFromPreviousCharacter = cursorRectIsFromPreviousCharacter;
    pending.isRTL = isRTL;
    pending.replacesBelowCursorPill = replacesBelowCursorPill;
    pendingWordAlternatives.withLock([&](std::optional<PWA>& slot) { slot = std::move(pending); });
    if (WordAlternativesSettings::mode().value() != WordAlternativesMode::afterPause) {
        traceLine("placed, no pause timer");
        return;
    }
    const Duration pause = seconds(pauseSeconds());
    TaskHandle<void> timer = Task<void>::spawn(mainQueue(), [weak = weak_from_this(), pause]() -> Task<void> {
        try {
            co_await sleepFor(pause);
        } catch (const CancellationError&) {
            co_return;
        }
        if (TaskBase::isCurrentCancelled()) co_return;
        const std::shared_ptr<CompletionManager> owner = weak.lock();
        if (!owner) co_return;
        owner->revealWordAlternatives();
    });
    wordAlternativesRevealTask.withLock([&](std::optional<TaskHandle<void>>& task) { task = timer; });
}

void CompletionManager::revealWordAlternatives() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (WordAlternativesSettings::mode().value() == WordAlternativesMode::off) {
        traceLine("reveal: mode off");
        return;
    }
    if (!pendingWordAlternatives.value()) {
        traceLine("reveal: nothing placed");
        return;
    }
    cancelStoredReveal(wordAlternativesRevealTask);
    TaskHandle<void> reveal = Task<void>::spawn(
        mainQueue(), [weak = weak_from_this()]() -> Task<void> { co_await runWordAlternativesReveal(weak); });
    wordAlternativesRevealTask.withLock([&](std::optional<TaskHandle<void>>& task) { task = reveal; });
}

Task<void> CompletionManager::runWordAlternativesReveal(std::weak_ptr<CompletionManager> manager) {
    std::optional<WordAlternativesFound> found;
    {
        // Held for the lookup only: a manager replaced meanwhile ends the reveal below.
        const std::shared_ptr<CompletionManager> owner = manager.lock();
        if (!owner) co_return;
        try {
            found = co_await lookUp(*owner);
        } catch (...) {
            // A lookup that fails has found nothing; a cancelled one ends below.
            found.reset();
        }
    }
    if (TaskBase::isCurrentCancelled()) {
        traceLine("reveal: cancelled");
        co_return;
    }
    std::shared_ptr<CompletionManager> owner = manager.lock();
    if (!owner) co_return;
    if (found && !found->words.empty()) {
        owner->showWordAlternatives(found->words, found->text);
        co_return;
    }
    const std::optional<PWA> pending = owner->pendingWordAlternatives.value();
    if (pending && pending->replacesBelowCursorPill) {
        traceLine("reveal: none, pill kept");
        co_return;
    }
    owner->showNoWordAlternativesMessage();
    // Not kept across the wait: the message's hide needs the manager only if it still exists.
    owner.reset();
    try {
        co_await sleepFor(seconds(kNoWordAlternativesMessageSeconds));
    } catch (const CancellationError&) {
        co_return;
    }
    if (TaskBase::isCurrentCancelled()) co_return;
    owner = manager.lock();
    if (!owner) co_return;
    owner->overlayManager->hideInlineSuggestions();
}

void CompletionManager::chooseWordAlternative(std::int64_t index) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    (void)Task<void>::spawn(mainQueue(), [weak = weak_from_this(), index]() -> Task<void> {
        (void)co_await chooseWordAlternativeTask(weak, index);
    });
}

}  // namespace quillet
