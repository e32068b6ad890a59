// The task of one decode job: the delay, the prompt, the generation, and the staging of its
// continuations, served at once against the line read last.
#include <chrono>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "completion/cycle/cycle_preference_keys.h"
#include "completion/cycle/cycle_telemetry.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/signposts/signpost_events.h"
#include "diagnostics/signposts/signposts.h"
#include "generation/generation_error.h"
#include "generation/generation_manager.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/task.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

namespace {

using Outcome = CompletionManager::InFlightDecode::Outcome;

// What the capture line names of a failure: the engine's own case text, never anything that
// could hold prompt text.
std::string failureKind(const std::exception_ptr& error) {
    // Rethrowing is how the type behind an exception_ptr is recovered. Only a
    // GenerationManagerError passes its own text on; whatever else was thrown becomes one fixed
    // phrase, so its message cannot reach the capture.
    try {
        std::rethrow_exception(error);
    } catch (const GenerationManagerError& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// Each exit of runDecodeTask that comes before the generation calls this.
void emptySignpost() {
    Signposts::event([] { return std::string(); });
}

}  // namespace

// Arguments are taken by value because the coroutine outlives the caller's statement, and the
// manager comes as a weak_ptr so that a waiting job does not own it. A failed sleep or generation
// is returned inside the Outcome as an exception_ptr instead of being thrown.
Task<CompletionManager::InFlightDecode::Outcome> CompletionManager::runDecodeTask(
    std::int64_t delayMs, std::string label, Date jobStart, bool anchorConfirmed,
    std::weak_ptr<CompletionManager> manager, KeyTriggeredPromptProvider promptOperation, UUID jobID, Bytes jobLine,
    std::shared_ptr<GenerationExecutor> executor, CompletionDecodeJob job, LoadTelemetryBox loadTelemetry,
    std::optional<AXUIElement> fieldElement) {
    co_await on(CompletionManagerActor::shared());
    // Only preloads are counted. Each path through this function and stageDecodeResult records one
    // outcome, so a new early return needs its own call.
    const auto countPreload = [anchorConfirmed](std::string_view outcome) {
        if (!anchorConfirmed) recordPreloadOutcome(outcome);
    };
    // A delay of zero or less skips the sleep altogether.
    if (delayMs > 0) {
        std::exception_ptr interrupted;
        try {
            co_await sleepFor(std::chrono::milliseconds(delayMs));
        } catch (...) {
            // The original exception is kept and becomes the job's outcome.
            interrupted = std::current_exception();
        }
        if (interrupted) {
            emptySignpost();
            countPreload(PreloadOutcome::cancelledBeforeStart);
            co_return Outcome{interrupted};
        }
    }
    // Catches a cancel that no sleep reported, for instance when the delay was 0. The slot is not
    // cleared on this exit.
    if (TaskBase::isCurrentCancelled()) {
        emptySignpost();
        countPreload(PreloadOutcome::cancelledBeforeStart);
        co_return Outcome{std::make_exception_ptr(CancellationError())};
    }
    // Locked only after the delay. From here on the strong reference keeps the manager alive until
    // the coroutine ends, across the suspensions below.
    const std::shared_ptr<CompletionManager> self = manager.lock();
    if (!self) {
        emptySignpost();
        countPreload(PreloadOutcome::managerReleased);
        co_return Outcome{std::make_exception_ptr(CancellationError())};
    }

    std::optional<PromptCoordinator::PAR> prompt;
    // An empty provider leaves the prompt unset, which leads to the same exit as a provider that
    // yields none.
    if (promptOperation) prompt = co_await promptOperation();
    const std::shared_ptr<GenerationManager> generationManager = prompt ? self->generationManager() : nullptr;
    // A borrowed pointer, read after the prompt's suspension. The generation suspends again, so
    // the code after it asks for the active session anew.
    FieldSession* const session = self->activeSession();
    if (!prompt || !generationManager) {
        // Clears the slot by id, so a newer job that has taken it stays.
        if (session) session->decode.finished(jobID);
        emptySignpost();
        countPreload(PreloadOutcome::nothingToDecode);
        co_return Outcome{std::optional<std::vector<TZS>>{}};
    }

    // A confirmed job stops when the person deletes past its line; a preload keeps going.
    std::function<InputCheck()> inputCheck = makeInputCheck(jobLine, anchorConfirmed, self->latestInput);
    if (!anchorConfirmed) Signposts::pointEvent();
    // Taking the mark uses it up, so it has to be given back below if the run ends before loading.
    const bool firstOfFieldSession = session && session->decode.takeFirstGeneration();
    const GenerationManager::FieldSessionFreshness freshness = generationManager->fieldSessionState.value();

    // The measured time leaves out the delay and the building of the prompt.
    const double start = CACurrentMediaTime();
    auto cancelledBeforeLoad = std::make_shared<Locked<bool>>(false);
    Outcome outcome;
    try {
        outcome = co_await runDecodeGeneration(std::move(executor), job, *prompt, generationManager,
                                               std::move(inputCheck), std::move(loadTelemetry), firstOfFieldSession,
                                               freshness.epoch, cancelledBeforeLoad, self->collaborators);
    } catch (...) {
        // Turning the exception into an outcome lets the staging step still run, which frees the
        // slot and counts the preload.
        outcome = std::current_exception();
    }
    // The run handed the mark back: nothing was loaded, so the next generation is still the first.
    if (FieldSession* const current = self->activeSession();
        current && firstOfFieldSession && cancelledBeforeLoad->value())
        current->decode.awaitFirstGeneration();
    const double decodeDuration = CACurrentMediaTime() - start;
    self->stageDecodeResult(outcome, *prompt, jobLine, anchorConfirmed, fieldElement, jobID, label, jobStart,
                            decodeDuration);
    co_return outcome;
}

// The order of the checks decides which outcome is recorded: the task's own cancel comes first,
// then a cancelled generation, a changed field, a failure, and last a missing or empty result.
void CompletionManager::stageDecodeResult(const InFlightDecode::Outcome& outcome, const PromptCoordinator::PAR& prompt,
                                          const Bytes& jobLine, bool anchorConfirmed,
                                          const std::optional<AXUIElement>& fieldElement, const UUID& jobID,
                                          const std::string& /*label*/, Date /*jobStart*/, double decodeDuration) {
    // A decode that outlived its session is counted, but has nothing to stage into.
    FieldSession* const session = activeSession();
    // Done before any return below, so the slot is freed whatever the result was.
    if (session) session->decode.finished(jobID);
    const auto countPreload = [anchorConfirmed](std::string_view outcomeText) {
        if (!anchorConfirmed) recordPreloadOutcome(outcomeText);
    };

    const std::exception_ptr* failure = std::get_if<std::exception_ptr>(&outcome);
    const bool cancelled = failure && CancellationError::matches(*failure);
    // The mark is noted only for real failures, so a cancellation does not use up the session's
    // one line. Without a session there is no mark, and the failure is always logged.
    if (failure && !cancelled && (!session || session->marks.noteGenerationError())) {
        if (DLS::shared().isCapturing()) DLS::shared().append("DECODE", "Generation failed: " + failureKind(*failure));
    }
    if (TaskBase::isCurrentCancelled()) {
        countPreload(PreloadOutcome::taskCancelled);
        return;
    }
    if (cancelled) {
        countPreload(PreloadOutcome::generationCancelled);
        return;
    }
    const std::optional<AXUIElement> observed =
        _observedUIElement.withLock([](const auto& holder) { return holder.value(); });
    // Two unset optionals compare equal, so a job started without an element passes while none is
    // observed; set against unset counts as a change.
    if (!active.load() || observed != fieldElement) {
        countPreload(PreloadOutcome::fieldChanged);
        return;
    }
    // Has to precede the std::get below, which would throw if the outcome held an exception.
    if (failure) {
        countPreload(PreloadOutcome::generationFailed);
        return;
    }
    const std::optional<std::vector<TZS>>& continuations = std::get<std::optional<std::vector<TZS>>>(outcome);
    if (!continuations) {
        countPreload(PreloadOutcome::noResult);
        return;
    }
    // The front() call below needs at least one completion.
    if (continuations->empty()) {
        countPreload(PreloadOutcome::emptyResult);
        return;
    }

    CompletionResult result;
    result.userInputLastLine = jobLine;
    for (TZS& rewritten : rewriteCompletionText(*continuations, prompt.completionRequest)) {
        result.completions.push_back({std::move(rewritten)});
    }
    result.completionRequest = prompt.completionRequest;
    result.scoringPrompt = prompt.promptTokens;
    // Read before the result is moved into the session.
    countPreload(result.completions.front().tokenizedString.tokens.empty() ? PreloadOutcome::stagedEmptyFirstSuggestion
                                                                           : PreloadOutcome::staged);
    if (!session) return;
    session->decode.stage(SR{std::move(result), anchorConfirmed, decodeDuration, Date::now()});

    // A confirmed job is served against its own line, a preload against the last caret snapshot.
    // With no snapshot the line stays unset.
    std::optional<Bytes> typedLine;
    if (anchorConfirmed) {
        typedLine = jobLine;
    } else {
        if (session->shown.caretSnapshot())
            typedLine = session->shown.caretSnapshot()->textUpToCursorSanitizedLastLineUTF8;
        Signposts::servedInFlight(decodeDuration);
    }
    serveStagedResult(typedLine, 0, true);
}

// Forwards to runDecodeTask. The two flags are independent: jobConfirmed picks the kind of job,
// while anchorConfirmed governs counting and serving. The element is always set here, so a result
// is dropped when no element is observed at staging.
Task<CompletionManager::InFlightDecode::Outcome> CompletionManager::runKeyTriggeredDecode(
    std::int64_t delayMs, std::string text, Date date, bool anchorConfirmed, std::weak_ptr<CompletionManager> manager,
    KeyTriggeredPromptProvider promptProvider, UUID jobID, Bytes expectedLastLine,
    std::shared_ptr<GenerationExecutor> executor, std::int64_t expectedEditCount, bool jobConfirmed,
    std::shared_ptr<Locked<std::optional<InFlightDecode::LoadTelemetry>>> loadTelemetry, AXUIElement element) {
    // The per-key handler's job: a preload of its pending edits, unless it says it is confirmed.
    const CompletionDecodeJob job =
        jobConfirmed ? CompletionDecodeJob::confirmed() : CompletionDecodeJob::preload(expectedEditCount);
    co_return co_await runDecodeTask(delayMs, std::move(text), date, anchorConfirmed, std::move(manager),
                                     std::move(promptProvider), jobID, std::move(expectedLastLine), std::move(executor),
                                     job, std::move(loadTelemetry), std::move(element));
}

}  // namespace quillet
