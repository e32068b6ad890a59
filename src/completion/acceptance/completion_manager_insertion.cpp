// The completion manager's side of inserting accepted text: the insertion tasks that hand text
// to the inserter in accept order, the Deletes before a correction, the statistics record, and
// the reconciliation of our own edits with what the field shows afterwards, with its poll.
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "completion/acceptance/autocorrect_settings.h"
#include "completion/acceptance/insertion_post_guard.h"
#include "completion/acceptance/insertion_reconciliation.h"
#include "completion/acceptance/insertion_settings.h"
#include "completion/acceptance/synthesized_key_events.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/logging/log.h"
#include "foundation/text/unicode.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/events/key_codes.h"
#include "runtime/completion_manager_actor.h"
#include "telemetry/latency/latency_telemetry_collector.h"
#include "telemetry/latency/latency_telemetry_metric_names.h"
#include "telemetry/latency/latency_telemetry_segments.h"
#include "telemetry/statistics/completion_stats_repository.h"

namespace quillet {
namespace {

// The latency line of an insertion step: the time only, never the text.
void logInsertionLatency(const char* step) {
    if (!CompletionManager::latencyLogEnabledSetting().value()) return;
    Log::log(LogLevel::info, [&] {
        char line[96];
        std::snprintf(line, sizeof line, "Latency: %s at %.3f", step, Date::now().timeIntervalSince1970);
        return std::string(line);
    });
}

// Waits for the insertion accepted before this one; it never fails, and nothing it throws
// matters here.
Task<void> waitFor(const std::optional<TaskHandle<void>>& previous) {
    if (!previous) co_return;
    try {
        co_await *previous;
    } catch (...) {
    }
}

// Main thread: today's statistics count the accepted text.
void recordAcceptedCompletion(const std::string& text, bool countsAsLong) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (const auto repository = CompletionStatsRepository::shared()) {
        repository->recordAcceptedCompletion(text, countsAsLong);
    }
}

// The insertion's latency, from the accept's media time to now.
void recordInsertionTaskLatency(CompletionManager& manager, double acceptStart, bool nextWord, bool sessionContinuation,
                                bool midLine) {
    manager.recordInsertionLatency((CACurrentMediaTime() - acceptStart) * 1000, nextWord, sessionContinuation, midLine);
}

// The insertion family's count of polls that found edits still pending.
constexpr const char* kInsertionPollCounter = LatencyTelemetry::MetricNames::insertionPollRuns;

void countInsertionPoll(const CompletionManager& manager) {
    auto collector = LatencyTelemetryCollector::shared();
    if (!collector) return;
    (void)Task<void>::spawn(
        CompletionManagerActor::shared(), [collector = std::move(collector), segment = manager.telemetryAppSegment()] {
            collector->record(
                LatencyTelemetry::Family::insertion, {segment},
                [](LatencyTelemetry::BucketAggregate& bucket) { bucket.addCounter(1, kInsertionPollCounter); });
        });
}

}  // namespace

// ---- Insertion -----------------------------------------------------------------------------------

Task<bool> CompletionManager::performInsertion(std::string text, bool countsAsLong, InsertionTarget target) {
    co_await on(mainQueue());
    const bool pasted = co_await completionInserter->insert(text, target);
    recordAcceptedCompletion(text, countsAsLong);
    co_return pasted;
}

bool CompletionManager::postBackspaces(std::int64_t count, std::optional<std::int32_t> pid,
                                       std::string_view bundleIdentifier) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const bool logging = AutocorrectSettings::autocorrectLogging().value();
    if (logging) Log::log(LogLevel::info, [&] { return "Backspaces: posting " + std::to_string(count); });
    InsertionPostGuard guard({pid, std::string(bundleIdentifier), std::nullopt, false});
    const EventTarget target = pid ? EventTarget(static_cast<pid_t>(*pid)) : std::nullopt;
    std::int64_t posted = 0;
    for (; posted < count; ++posted) {
        if (!postKey(kVK_Delete, 0, target, guard.gate(target))) break;
    }
    if (logging && posted > 0) Log::log(LogLevel::info, [&] { return "Backspaces: posted " + std::to_string(posted); });
    return !guard.stopped();
}

std::optional<std::int32_t> CompletionManager::targetProcessIdentifier(
    const PromptCoordinator::Context& fieldContext) const {
    if (fieldContext.appProperties.bundleIdentifier == kKeyEventHostBundleIdentifier) {
        const auto helpers = NSRunningApplication::runningApplications(kKeyEventHelperBundleIdentifier);
        if (!helpers.empty()) return helpers.front()->processIdentifier();
    }
    const FieldSession* const session = activeSession();
    if (session && session->field.takesGlobalEventsOnly()) return std::nullopt;
    return fieldContext.appProperties.pid;
}

std::optional<std::string> CompletionManager::textAfterBytePrefix(std::span<const std::uint8_t> bytes,
                                                                  std::span<const std::uint8_t> prefix) {
    if (bytes.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), bytes.begin())) {
        return std::nullopt;
    }
    return unicode::decodeUtf8(bytes.subspan(prefix.size()));
}

TaskHandle<void> CompletionManager::nextWordInsertionTask(std::weak_ptr<CompletionManager> manager,
                                                          std::optional<TaskHandle<void>> previous, std::string word,
                                                          InsertionTarget target, double acceptStart) {
    return Task<void>::spawn(CompletionManagerActor::shared(),
                             [manager = std::move(manager), previous = std::move(previous), word = std::move(word),
                              target = std::move(target), acceptStart]() -> Task<void> {
                                 co_await waitFor(previous);
                                 try {
                                     co_await sleepFor(fromSeconds(0.01));
                                 } catch (const CancellationError&) {
                                     co_return;
                                 }
                                 const std::shared_ptr<CompletionManager> owner = manager.lock();
                                 if (TaskBase::isCurrentCancelled() || !owner) co_return;
                                 co_await owner->performInsertion(word, false, target);
                                 logInsertionLatency("next word inserted");
                                 const FieldSession* const session = owner->activeSession();
                                 recordInsertionTaskLatency(*owner, acceptStart, true, true,
                                                            session && session->marks.latestCycleMidLine());
                                 owner->refreshOverlayAfterInsertion();
                             });
}

TaskHandle<void> CompletionManager::plainInsertionTask(std::weak_ptr<CompletionManager> manager,
                                                       std::optional<TaskHandle<void>> previous, std::string text,
                                                       InsertionTarget target) {
    return Task<void>::spawn(CompletionManagerActor::shared(),
                             [manager = std::move(manager), previous = std::move(previous), text = std::move(text),
                              target = std::move(target)]() -> Task<void> {
                                 co_await waitFor(previous);
                                 const std::shared_ptr<CompletionManager> owner = manager.lock();
                                 if (TaskBase::isCurrentCancelled() || !owner) co_return;
                                 co_await owner->performInsertion(text, false, target);
                                 logInsertionLatency("alternative inserted");
                                 // The text is posted: the display owed for the accept may now
                                 // fall back to its timer if the field never reports.
                                 owner->armAcceptDisplayFallback();
                             });
}

TaskHandle<void> CompletionManager::correctingInsertionTask(std::weak_ptr<CompletionManager> manager,
                                                            std::optional<TaskHandle<void>> previous,
                                                            std::int64_t backspaceCount, InsertionTarget target,
                                                            std::string text, bool nextWord, bool midLine,
                                                            double acceptStart) {
    return Task<void>::spawn(
        CompletionManagerActor::shared(),
        [manager = std::move(manager), previous = std::move(previous), backspaceCount, target = std::move(target),
         text = std::move(text), nextWord, midLine, acceptStart]() -> Task<void> {
            co_await waitFor(previous);
            // Both checks come before the first Delete, and the manager is held until the text
            // is in: a word is never deleted with nothing typed in its place.
            const std::shared_ptr<CompletionManager> owner = manager.lock();
            if (TaskBase::isCurrentCancelled() || !owner) co_return;
            co_await on(mainQueue());
            const bool deleted = postBackspaces(backspaceCount, target.pid, target.bundleIdentifier);
            co_await on(CompletionManagerActor::shared());
            bool pasted = false;
            if (deleted) {
                pasted = co_await owner->performInsertion(text, !nextWord, target);
                // The rest of the suggestion waits for the field's report of the text, or this.
                owner->armAcceptDisplayFallback();
            } else {
                // The target left the front during the Deletes: the text is not typed elsewhere,
                // and the accept still counts.
                co_await on(mainQueue());
                recordAcceptedCompletion(text, !nextWord);
                co_await on(CompletionManagerActor::shared());
            }
            if (FieldSession* const session = owner->activeSession(); session && !pasted)
                session->insertion.forgetSmartInsert();
            logInsertionLatency("insertion done");
            recordInsertionTaskLatency(*owner, acceptStart, nextWord, false, midLine);
        });
}

// ---- Reconciliation --------------------------------------------------------------------------------

bool CompletionManager::reconcilePendingEdits(const std::optional<CursorAttributes>& cursorAttributes) {
    QUILLET_DCHECK_ON_MANAGER_ACTOR();
    FieldSession* const session = activeSession();
    if (!session || !session->insertion.inserting()) return false;
    const bool ws = session->field.inTerminal();
    std::optional<std::string> observed;
    std::optional<std::int64_t> caretLineStart;
    if (cursorAttributes) {
        observed = ws ? cursorAttributes->textUpToCursorSanitized : cursorAttributes->textUpToCursorSanitizedLastLine;
        caretLineStart = cursorAttributes->caretLineStart;
    }
    switch (session->insertion.reconcile(observed, caretLineStart, ws, Date::now().timeIntervalSince1970,
                                         InsertionSettings::pendingEditTimeout().value())) {
        case InsertionState::Reconciled::settled:
            return false;
        case InsertionState::Reconciled::pending:
            return true;
        case InsertionState::Reconciled::confirmedSome: {
            const std::optional<AXUIElement> element =
                _observedUIElement.withLock([](const auto& holder) { return holder.value(); });
            if (element) startInsertionPoll(*element);
            return true;
        }
    }
    return false;
}

void CompletionManager::startInsertionPoll(const AXUIElement& element) {
    const double timeout = InsertionSettings::pendingEditTimeout().value();
    FieldSession* const session = activeSession();
    if (!session) return;
    session->insertion.startInsertionPoll(Task<void>::spawn(
        CompletionManagerActor::shared(), [manager = weak_from_this(), element, timeout]() -> Task<void> {
            try {
                co_await sleepFor(fromSeconds(timeout + 0.05));
            } catch (const CancellationError&) {
                co_return;
            }
            const std::shared_ptr<CompletionManager> owner = manager.lock();
            if (!owner) co_return;
            co_await on(CompletionManagerActor::shared());
            const FieldSession* const current = owner->activeSession();
            if (!current || !current->insertion.awaitsInsertedEdits()) co_return;
            logInsertionLatency("insertion poll");
            countInsertionPoll(*owner);
            co_await owner->runUpdateCycle(element, false);
        }));
}

}  // namespace quillet
