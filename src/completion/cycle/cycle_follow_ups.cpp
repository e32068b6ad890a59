// The small jobs an update cycle leaves behind: follow-up waits, the end-of-run bookkeeping
// and the hand-offs it does not wait for.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "accessibility/ui_element_utilities.h"
#include "completion/cycle/cycle_preference_keys.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/signposts/signposts.h"
#include "foundation/while_alive.h"
#include "history/training_data_collector.h"
#include "overlays/completion_overlay_manager.h"
#include "platform/concurrency/continuation.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preferences_holder.h"
#include "runtime/completion_manager_actor.h"
#include "screencontext/cursor_line_alignment_cache.h"

namespace quillet {

namespace {

constexpr Duration kClearedFieldRecheckDelay = std::chrono::milliseconds(500);
constexpr Duration kCycleRerunPause = std::chrono::milliseconds(150);
constexpr double kDefaultFrameSettleRetryDelay = 0.03;

Duration seconds(double value) { return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value)); }

double frameSettleRetryDelay() {
    static const double delay = MainAppPreferences::sharedInstance()
                                    .storedDouble(CyclePreferenceKeys::frameSettleRetryDelay)
                                    .value_or(kDefaultFrameSettleRetryDelay);
    return delay;
}

// The fixed waits run to their end: a cancelled sleep counts as a finished one.
Task<void> sleepIgnoringCancellation(Duration d) {
    try {
        co_await sleepFor(d);
    } catch (const CancellationError&) {
    }
}

std::optional<AXUIElement> observedElement(const CompletionManager& manager) {
    return manager._observedUIElement.withLock([](const auto& held) { return held.value(); });
}

// The end of a race between two waits: the first to finish resumes the waiting task, once.
class RaceEnd {
public:
    void finish() {
        std::optional<Continuation<void>> waiting;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (finished_) return;
            finished_ = true;
            waiting = std::exchange(waiting_, std::nullopt);
        }
        if (waiting) waiting->resume();
    }
    void wait(Continuation<void> continuation) {
        {
            std::lock_guard<std::mutex> lock(m_);
            if (!finished_) {
                waiting_ = std::move(continuation);
                return;
            }
        }
        continuation.resume();
    }

private:
    std::mutex m_;
    bool finished_ = false;
    std::optional<Continuation<void>> waiting_;
};

}  // namespace

Task<void> CompletionManager::recheckClearedField(std::weak_ptr<CompletionManager> manager, CGRect fieldFrame) {
    co_await on(CompletionManagerActor::shared());
    co_await sleepIgnoringCancellation(kClearedFieldRecheckDelay);
    const std::shared_ptr<CompletionManager> owner = manager.lock();
    if (!owner) co_return;
    const std::optional<AXUIElement> element = observedElement(*owner);
    if (!element || UIElementUtilities::frameOfUIElement(*element) != fieldFrame) co_return;
    owner->accessibilityMonitor->forceActivateInCurrentField(false);
}

Task<void> CompletionManager::rerunCycleAfterPause(std::weak_ptr<CompletionManager> manager) {
    co_await on(CompletionManagerActor::shared());
    co_await sleepIgnoringCancellation(kCycleRerunPause);
    const std::shared_ptr<CompletionManager> owner = manager.lock();
    if (!owner) co_return;
    const std::optional<AXUIElement> element = observedElement(*owner);
    if (!element) co_return;
    co_await owner->runUpdateCycle(*element, true);
}

Task<void> CompletionManager::rerunCycleWhenFrameSettles(std::weak_ptr<CompletionManager> manager,
                                                         CGRect visibleFieldFrame) {
    co_await on(CompletionManagerActor::shared());
    co_await sleepIgnoringCancellation(seconds(frameSettleRetryDelay()));
    const std::shared_ptr<CompletionManager> owner = manager.lock();
    if (!owner) co_return;
    const std::optional<AXUIElement> element = observedElement(*owner);
    if (!element || CursorAttributes::visibleFieldFrame(*element) != visibleFieldFrame) co_return;
    co_await owner->runUpdateCycle(*element, true);
}

Task<void> CompletionManager::awaitDecodeOrTimeout(std::weak_ptr<CompletionManager> manager,
                                                   std::optional<TaskHandle<InFlightDecode::Outcome>> task,
                                                   double timeoutMs, AXUIElement element) {
    co_await on(CompletionManagerActor::shared());
    {
        // Two child waits: cancelling this task wakes the sleep at once. The decode is only
        // waited for; when the sleep wins its waiter stays behind until the decode ends.
        const std::shared_ptr<RaceEnd> race = std::make_shared<RaceEnd>();
        const TaskHandle<void> sleeper = Task<void>::spawnChild(
            CompletionManagerActor::shared(), [race, timeout = seconds(timeoutMs / 1000.0)]() -> Task<void> {
                co_await sleepIgnoringCancellation(timeout);
                race->finish();
            });
        std::optional<TaskHandle<void>> waiter;
        if (task) {
            waiter = Task<void>::spawnChild(CompletionManagerActor::shared(), [race, decode = *task]() -> Task<void> {
                try {
                    (void)co_await decode;
                } catch (...) {
                }
                race->finish();
            });
        }
        auto wait = withContinuation<void>([race](Continuation<void> continuation) { race->wait(continuation); });
        co_await wait;
        sleeper.cancel();
    }
    if (TaskBase::isCurrentCancelled()) co_return;
    Signposts::pointEvent();
    const std::shared_ptr<CompletionManager> owner = manager.lock();
    if (!owner) co_return;
    const std::optional<AXUIElement> observed = observedElement(*owner);
    if (!observed || !CFEqual(*observed, element)) co_return;
    co_await owner->runUpdateCycle(element, true);
}

void CompletionManager::recordCycleCursorAttributes(std::uint64_t token, bool skippedUnsettled, bool skippedForFollowUp,
                                                    std::optional<CursorAttributes> attributes) {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    if (token != latestUpdateCycleToken || TaskBase::isCurrentCancelled() || skippedUnsettled || skippedForFollowUp)
        return;
    if (FieldSession* const session = activeSession()) session->shown.noteCaret(std::move(attributes));
}

bool CompletionManager::detectTextDeletion(const CursorAttributes& previous, const CursorAttributes& current) {
    const std::string& before = previous.textUpToCursorSanitized;
    const std::string& now = current.textUpToCursorSanitized;
    return now.size() < before.size() && before.starts_with(now) &&
           previous.textAfterCursorSanitized == current.textAfterCursorSanitized;
}

void CompletionManager::updateSnapshotFieldFrame(CursorAttributes attributes, CGRect fieldFrame) {
    std::shared_ptr<TrainingDataCollector> collector = TrainingDataCollector::shared();
    if (!collector) return;
    const SerialExecutor& executor = collector->executor();
    (void)Task<void>::spawn(
        executor, [collector = std::move(collector), attributes = std::move(attributes), fieldFrame]() -> Task<void> {
            co_await collector->updateCurrentSnapshot(attributes, fieldFrame);
        });
}

void CompletionManager::recordInputForHistory() {
    std::shared_ptr<TrainingDataCollector> collector = TrainingDataCollector::shared();
    if (!collector) return;
    const SerialExecutor& executor = collector->executor();
    (void)Task<void>::spawn(
        executor, [collector = std::move(collector)]() -> Task<void> { co_await collector->recordInput(true); });
}

void CompletionManager::alignCaretLineOnMain(AXUIElement element, CGRect caretRect, NSFont font,
                                             std::optional<std::uint32_t> windowNumber, std::string bundleIdentifier,
                                             std::int64_t textLength) {
    (void)Task<void>::spawn(mainQueue(),
                            [element = std::move(element), caretRect, font = std::move(font), windowNumber,
                             bundleIdentifier = std::move(bundleIdentifier), textLength]() -> Task<void> {
                                co_await CursorLineAlignment::alignCaretLine(element, caretRect, font, windowNumber,
                                                                             bundleIdentifier, textLength);
                            });
}

void CompletionManager::showAccessoryButtonOnMain(CGRect fieldFrame, std::optional<CGRect> containerFrame) {
    mainQueue().enqueue(whileAlive(weak_from_this(), [fieldFrame, containerFrame](CompletionManager& owner) {
        owner.overlayManager->showAccessoryButton(fieldFrame, containerFrame);
    }));
}

}  // namespace quillet
