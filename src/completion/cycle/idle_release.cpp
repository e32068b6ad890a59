// The idle release of the model's resources and the trainer's drop of the generation manager.
#include <chrono>
#include <memory>

#include "completion/cycle/cycle_preference_keys.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/manager_facts.h"
#include "diagnostics/signposts/field_tracking_signposts.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preferences_holder.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/model.h"
#include "screencontext/cursor_line_alignment_cache.h"

namespace quillet {

namespace {

constexpr double kDefaultIdleReleaseDelay = 60.0;

// Read once, at the first call, so a preference changed later has no effect while the process
// runs. The value counts seconds and falls back to 60 when nothing is stored.
double idleReleaseDelay() {
    static const double delay = MainAppPreferences::sharedInstance()
                                    .storedDouble(CyclePreferenceKeys::idleReleaseDelay)
                                    .value_or(kDefaultIdleReleaseDelay);
    return delay;
}

}  // namespace

// Holds the manager weakly, so that a sleeping timer does not keep it alive; a strong pointer is
// taken only after the wait.
Task<void> CompletionManager::runIdleReleaseTimer(std::weak_ptr<CompletionManager> manager) {
    co_await on(CompletionManagerActor::shared());
    try {
        co_await sleepFor(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(idleReleaseDelay())));
    } catch (const CancellationError&) {
        co_return;
    }
    // Catches a cancel that came after the sleep had ended but before this line ran. Without it, a
    // timer that was already replaced could still release.
    if (TaskBase::isCurrentCancelled()) co_return;
    if (const std::shared_ptr<CompletionManager> owner = manager.lock()) owner->releaseIdleModelResources();
}

void CompletionManager::armIdleReleaseTimer() {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    // Each call starts the wait over: with a delay of 60 seconds, a call at 0 and another at 59
    // move the release to 119.
    if (releaseModelResourcesTask) releaseModelResourcesTask->cancel();
    releaseModelResourcesTask = Task<void>::spawn(CompletionManagerActor::shared(),
                                                  [weak = weak_from_this()] { return runIdleReleaseTimer(weak); });
}

void CompletionManager::releaseModelResources() { releaseModelResources(false); }

void CompletionManager::releaseModelResources(bool keepAcceptRecords) {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    // The timer that runs this is its own last handle's holder: the frame lives on until it ends.
    if (releaseModelResourcesTask) releaseModelResourcesTask->cancel();
    releaseModelResourcesTask.reset();
    // Comes before the resets, so that the facts describe the state that is about to be released.
    Signposts::releaseResourcesEvent([&] { return managerFacts(*this); });
    currentCompletionTask.cancel();

    pendingModelLoadMs.reset();
    _generationManager.reset();
    model.reset();
    // Only the screenshot is dropped, under the lock; the rest of the held context stays.
    context.withLock([](std::optional<PromptCoordinator::Context>& held) {
        if (held) held->screenshotImage.reset();
    });

    if (FieldSession* const session = activeSession()) session->shown.releaseResults(keepAcceptRecords);
    correctionMemo = ACS::CMM();

    if (FieldSession* const session = activeSession()) session->decode.cancel();
    dropStagedWorkAndTerminalTasks();

    // A token taken before the release no longer equals the current one from here on.
    ++latestUpdateCycleToken;
    tuiExtractionCache.clear();
    (void)Task<void>::spawn(mainQueue(), [] { clearCaretLineAlignmentCache(); });
}

void CompletionManager::releaseIdleModelResources() {
    // A suggestion still on screen keeps its accept shortcuts, so what the accept reads stays
    // with it; otherwise the user's accept key would be swallowed by a dead suggestion.
    const FieldSession* const session = activeSession();
    // Without an active session the flag is false and nothing is kept.
    releaseModelResources(session && session->shown.acceptAllowed());
}

void CompletionManager::clearCaretLineAlignmentCache() {
    QUILLET_DCHECK_ON_EXECUTOR(mainQueue());
    CLAC::shared().removeAll();
}

void CompletionManager::releaseGenerationManagerLater(std::weak_ptr<CompletionManager> manager) {
    (void)Task<void>::spawn(CompletionManagerActor::shared(), [manager = std::move(manager)] {
        // Does nothing once the manager is gone. Unlike the full release, this leaves the model
        // loaded.
        if (const std::shared_ptr<CompletionManager> owner = manager.lock()) owner->_generationManager.reset();
    });
}

}  // namespace quillet
