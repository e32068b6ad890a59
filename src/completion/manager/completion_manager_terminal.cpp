// Terminal support of the update cycle: the input predicted after the program's own insertion
// in Apple's Terminal, the screenshot that confirms assumed trailing spaces, and the one retry
// of a reading whose caret cell was ambiguous. Decisions and writes happen on
// CompletionManagerActor; the tasks wait on the global executor and hold the manager weakly.
// Terminal pages and pixels come from another application: nothing of them is logged.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "completion/manager/completion_manager.h"
#include "diagnostics/logging/log.h"
#include "fieldcontext/terminal_caret_detection.h"
#include "fieldcontext/terminal_support.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preference_observer.h"
#include "runtime/completion_manager_actor.h"
#include "telemetry/latency/latency_telemetry_collector.h"

namespace quillet {

namespace {

using Collector = LatencyTelemetryCollector;

// The entries say only that a step was taken.
void debugEntry() {
    if (CompletionManager::verboseCompletionLog()) Log::log(LogLevel::debug, std::string_view());
}

std::optional<AXUIElement> observedElement(const CompletionManager& manager) {
    return manager._observedUIElement.withLock([](const auto& holder) { return holder.value(); });
}

Duration retryDelay() {
    return std::chrono::milliseconds(std::max<std::int64_t>(0, TS::terminalSettings().retryDelayMs.value()));
}

// In a task of its own, which cancelling the waiting task leaves running.
Task<TS::CursorDetectionResult> detectCursor(std::vector<CGRect> cells, std::uint32_t windowID) {
    const TaskHandle<TS::CursorDetectionResult> detection = Task<TS::CursorDetectionResult>::detached(
        [cells = std::move(cells), windowID] { return TS::detectCursorByScreenshot(cells, windowID); },
        TaskPriority::userInitiated);
    co_return co_await detection;
}

bool isRetryableAmbiguity(const TS::CursorDetectionResult& result) {
    const auto* ambiguous = std::get_if<TS::CursorAmbiguous>(&result);
    return ambiguous && ambiguous->reason != TS::CursorAmbiguityReason::captureFailed;
}

// The reading the screenshot showed: the parsed input with the spaces it found, the caret box
// after them; an ambiguous answer keeps the input bare and the box unmoved.
TS::ExtractionResult confirmedOverride(const TS::DeferredConfirmation& confirmation,
                                       std::optional<std::int64_t> detectedSpaces) {
    TS::ExtractionResult result;
    const std::int64_t spaces = detectedSpaces.value_or(0);
    result.userInput = confirmation.trimmedContent + std::string(static_cast<std::size_t>(spaces), ' ');
    result.contextBeforeInput = confirmation.contextBeforeInput;
    result.detectedTrailingSpaces = detectedSpaces;
    result.cursorRect =
        confirmation.lastCharRect.offsetBy(confirmation.lastCharRect.width() * static_cast<CGFloat>(spaces), 0);
    return result;
}

}  // namespace

std::optional<std::pair<std::string, std::int64_t>> CompletionManager::terminalExtractionIfApplicable() {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    if (!TS::terminalSettings().deferredConfirmation.value()) return std::nullopt;
    const FieldSession* const session = activeSession();
    if (!session) return std::nullopt;
    // The pending edits the prediction rests on come from the typed-key stream.
    if (!keystrokeTrackingEnabled() || session->terminal.pendingTerminalConfirmationOverride()) return std::nullopt;
    if (session->field.bundleIdentifier() != TS::kAppleTerminalBundleIdentifier) return std::nullopt;
    if (session->insertion.pendingEditsStale() || session->insertion.pendingEdits().empty()) return std::nullopt;
    if (!session->shown.caretSnapshot() || !session->shown.caretSnapshot()->isAtEndOfLine) return std::nullopt;
    // An edit that deleted characters (an accepted correction) cannot be predicted by appending:
    // the terminal is read as usual.
    for (const IRC::EM& edit : session->insertion.pendingEdits()) {
        if (edit.backspaceCount > 0) return std::nullopt;
    }
    std::string text = session->shown.caretSnapshot()->textUpToCursorSanitized;
    for (const IRC::EM& edit : session->insertion.pendingEdits()) text += edit.insertedText;
    return TS::trimmedInputAndTrailingSpaces(text);
}

void CompletionManager::scheduleTerminalConfirmation(std::string textBeforeCaret,
                                                     TS::DeferredConfirmation confirmation) {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    const TS::TerminalSettings& settings = TS::terminalSettings();
    const std::optional<double> last = tuiExtractionCache.lastScreenshotTime;
    const std::int64_t interval = settings.minScreenshotIntervalMs.value();
    if (interval > 0 && last &&
        !(settings.screenshotWhenTrailingSpacesChanged.value() && confirmation.trailingChangedFromCache)) {
        const double elapsedMs = (CACurrentMediaTime() - *last) * 1000;
        if (elapsedMs < static_cast<double>(interval)) {
            debugEntry();
            return;
        }
    }

    FieldSession* const session = activeSession();
    if (!session) return;
    std::weak_ptr<CompletionManager> weakSelf = weak_from_this();
    session->terminal.startConfirmation(Task<void>::detached(
        [weakSelf, text = std::move(textBeforeCaret), confirmation = std::move(confirmation)]() -> Task<void> {
            const double start = CACurrentMediaTime();
            TS::CursorDetectionResult result = co_await detectCursor(confirmation.charRects, confirmation.windowID);
            if (isRetryableAmbiguity(result)) {
                debugEntry();
                try {
                    co_await sleepFor(retryDelay());
                } catch (const CancellationError&) {
                    co_return;
                }
                result = co_await detectCursor(confirmation.charRects, confirmation.windowID);
            }
            if (TaskBase::isCurrentCancelled()) co_return;
            const double end = CACurrentMediaTime();

            if (weakSelf.expired()) co_return;
            co_await on(CompletionManagerActor::shared());
            const std::shared_ptr<CompletionManager> self = weakSelf.lock();
            if (!self) co_return;
            if (std::shared_ptr<Collector> collector = Collector::shared()) {
                (void)Task<void>::detached(
                    [collector = std::move(collector), segment = self->telemetryAppSegment(),
                     ms = (end - start) * 1000] { collector->recordTerminalExtraction(segment, ms); });
            }

            const auto* detected = std::get_if<TS::CursorDetected>(&result);
            if (detected && detected->trailingSpaces == confirmation.assumedTrailingSpaces) {
                self->tuiExtractionCache.lastScreenshotTime = CACurrentMediaTime();
                debugEntry();
                co_return;
            }
            const std::optional<AXUIElement> element = observedElement(*self);
            FieldSession* const current = self->activeSession();
            if (!self->active.load() || !element || !current || !current->shown.caretSnapshot() ||
                current->shown.caretSnapshot()->textUpToCursorSanitized != text) {
                debugEntry();
                co_return;
            }
            debugEntry();
            self->tuiExtractionCache.clear();
            current->terminal.noteConfirmationOverride(confirmedOverride(
                confirmation, detected ? std::optional<std::int64_t>(detected->trailingSpaces) : std::nullopt));
            co_await self->runUpdateCycle(*element, true);
        }));
}

void CompletionManager::scheduleTerminalCursorRetry(const CursorAttributes& attributes, const AXUIElement& element,
                                                    bool followUp) {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    const std::optional<TS::CursorRetryPlan>& plan = attributes.terminalCursorRetryPlan;
    if (!plan) return;
    FieldSession* const session = activeSession();
    if (!session) return;
    if (!session->shown.caretSnapshot() || followUp ||
        plan->ambiguityReason == TS::CursorAmbiguityReason::captureFailed ||
        !session->shown.caretSnapshot()->isAtEndOfLine) {
        return;
    }
    const std::string& newText = attributes.textUpToCursorSanitized;
    const std::string& oldText = session->shown.caretSnapshot()->textUpToCursorSanitized;
    // Starting with the old text, the new one is never shorter.
    if (!newText.starts_with(oldText)) return;
    if (session->terminal.retriesInput(newText)) return;  // a retry for this input is under way
    debugEntry();

    if (std::shared_ptr<Collector> collector = Collector::shared()) {
        (void)Task<void>::detached([collector = std::move(collector), segment = telemetryAppSegment()] {
            collector->record(LatencyTelemetry::Family::extraction, {segment, "termPage", "all"},
                              [](LatencyTelemetry::BucketAggregate& bucket) {
                                  bucket.addCounter(1, TelemetryCounters::terminalCaretRetry);
                              });
        });
    }

    std::weak_ptr<CompletionManager> weakSelf = weak_from_this();
    session->terminal.startCursorRetry(newText, Task<void>::detached([weakSelf, element, newText]() -> Task<void> {
                                           try {
                                               co_await sleepFor(retryDelay());
                                           } catch (const CancellationError&) {
                                               co_return;  // the marker stays: the same input is not retried
                                           }
                                           if (weakSelf.expired()) co_return;
                                           co_await on(CompletionManagerActor::shared());
                                           const std::shared_ptr<CompletionManager> self = weakSelf.lock();
                                           if (!self) co_return;
                                           const FieldSession* const current = self->activeSession();
                                           if (self->active.load() && observedElement(*self) == element && current &&
                                               current->shown.caretSnapshot() &&
                                               current->shown.caretSnapshot()->textUpToCursorSanitized == newText) {
                                               debugEntry();
                                               self->tuiExtractionCache.clear();
                                               co_await self->runUpdateCycle(element, true);
                                           } else {
                                               debugEntry();
                                           }
                                           if (FieldSession* const after = self->activeSession())
                                               after->terminal.endCursorRetry(newText);
                                       }));
}

}  // namespace quillet
