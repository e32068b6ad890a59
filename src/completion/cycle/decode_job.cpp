// The decode job the update cycle awaits when nothing staged or shown can be served directly:
// it re-serves the previous result, joins, cancels or defers to the running decode, or builds
// the prompt and decodes. Every suggestion it returns comes out of reusePreviousCompletion, so
// the correction is resolved on one path whatever produced the result.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "completion/cycle/byte_prefix_relation.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/signposts/signpost_events.h"
#include "diagnostics/signposts/signpost_intervals.h"
#include "diagnostics/signposts/signposts.h"
#include "foundation/text/text_normalization.h"
#include "generation/generation_manager.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/task.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

namespace {

using Relation = BytePrefixRelation::Kind;

// Ends the job's generation interval on every way out, errors included.
struct GenerationIntervalScope {
    Signposts::Interval interval;
    // Deferrals and cancellations leave the job as exceptions, and unwinding the coroutine runs
    // this destructor just as an ordinary return does.
    ~GenerationIntervalScope() { Signposts::endInterval(interval); }
};

void emptySignpost() {
    Signposts::event([] { return std::string(); });
}

}  // namespace

// Ends in one of four ways: with a result and the completion to show, with nothing to show, with
// CompletionGenerationDeferral when a preload is ahead of the field, or with CancellationError
// when the cycle was overtaken or its session ended during a wait. The order matters: the running
// decode is settled first, then the staged preload, then the previous result, and a prompt is
// built only if none of these ended the job. A joined decode can therefore be served by the reuse
// step without a second decode.
Task<CompletionManager::DecodeJobResult> CompletionManager::runDecodeJob(CursorAttributes cursorAttributes,
                                                                         std::int64_t cycleNumber,
                                                                         std::uint64_t cycleToken,
                                                                         bool allowsPreloadDeferral,
                                                                         bool textWasDeleted) {
    co_await on(CompletionManagerActor::shared());
    // Keeps the manager alive through the suspensions below, since its members are used again
    // after them.
    const std::shared_ptr<CompletionManager> keepAlive = weak_from_this().lock();
    const GenerationIntervalScope intervalScope{
        Signposts::beginGenerationInterval(Signposts::makeID(), static_cast<std::uint64_t>(cycleNumber))};

    // Read again after every suspension: the session may have ended meanwhile.
    FieldSession* session = activeSession();
    // Decline marks live in the session, so without one the result is simply empty.
    if (!session) co_return DecodeJobResult();
    // Captures the session pointer by reference, so a decline late in the job marks the session
    // read after the last suspension, not the one the job began with.
    const auto decline = [&] {
        session->marks.noteDeclinedBeforeGeneration(cycleToken);
        return DecodeJobResult();
    };
    if (!active.load()) co_return decline();
    const std::optional<PromptCoordinator::Context> fieldContext = context.value();
    if (!fieldContext) co_return decline();
    // Held for the whole job: the tokenizer below belongs to it.
    const std::shared_ptr<GenerationManager> generation = generationManager();
    const std::shared_ptr<PromptCoordinator> coordinator = promptCoordinator;
    if (!generation || !coordinator) co_return decline();

    recheckPreviousInputLanguage(cursorAttributes, *fieldContext);
    const std::string input = cursorAttributes.textUpToCursorSanitized;
    const std::string line = cursorAttributes.textUpToCursorSanitizedLastLine;
    const Bytes typedLine = cursorAttributes.textUpToCursorSanitizedLastLineUTF8;
    const bool emojiStill = emojiCompletionStillApplies(input, fieldContext);
    // Published after the checks above, so a job that declines in them leaves the earlier line in
    // place.
    latestInput->withLock([&](std::optional<Bytes>& latest) { latest = typedLine; });

    const auto isStale = [&] { return cycleToken != latestUpdateCycleToken || TaskBase::isCurrentCancelled(); };
    // While our own inserted text has yet to arrive in the field, a failed attempt must not take
    // the suggestion down, so the display is left as it is.
    const auto unlessInsertionPending = [&](bool unregisterMainShortcuts) {
        if (session->insertion.awaitsInsertedEdits()) return;
        clearDisplayedCompletion(unregisterMainShortcuts);
    };
    const bool unregisterOnFailure = shortcutManager->shouldUnregisterCompletionShortcutsForMostFailures();

    // The running decode: joined while the typed line is its line or more of it, left alone
    // while the previous result covers the line, cancelled once the line left it.
    if (session->decode.running() && !previousCompletionCoversLine(typedLine)) {
        // A copy, because the recorded decode is gone once it finishes, while its task and
        // telemetry are still needed after the wait.
        const InFlightDecode running = *session->decode.running();
        bool join = false;
        // Compares the whole text, not just the last line: a decode for "Dear Ann,\n" is joined by
        // "Dear Ann,\nShe".
        if (running.anchorConfirmed && std::string_view(input).starts_with(running.input)) {
            join = true;
        } else if (running.anchorConfirmed && running.userInputLastLine.empty()) {
            // An empty line is a byte prefix of every line, so the comparison below could join
            // this decode although the text before it differs, as with "Other\n" against "Dear
            // Ann,\nShe". The whole text has already failed to match, so it is cancelled.
            session->decode.cancel();
        } else {
            // With "She sa" running and "She said" typed the relation is extends, and the decode
            // is joined. The other way round it is retracted, and "He said" against "She said" is
            // diverged.
            switch (bytePrefixRelation(running.userInputLastLine, typedLine).kind) {
                case Relation::equal:
                case Relation::extends:
                    join = true;
                    break;
                case Relation::diverged:
                    session->decode.cancel();
                    break;
                case Relation::retracted:
                    // The decode is ahead of what the field shows.
                    if (running.anchorConfirmed) {
                        session->decode.cancel();
                    } else if (allowsPreloadDeferral && !textWasDeleted) {
                        // Carries the preload's task so that the catcher can wait for it. After a
                        // deletion, or when deferral is not allowed, the preload runs on for now
                        // and is cancelled further down if the job gets to its own decode.
                        throw CompletionGenerationDeferral::preloadAhead(running.task);
                    }
                    break;
            }
        }
        if (join) {
            if (!emojiStill) clearDisplayedCompletion(false);
            const bool preload = !running.anchorConfirmed;
            double waitedMs = 0;
            // Only the wait for a preload is timed. The clock counts seconds, so a wait of 0.05 is
            // passed on as 50 ms; for a confirmed decode the value stays 0.
            if (preload) {
                emptySignpost();
                const double waitStart = CACurrentMediaTime();
                co_await running.task;
                waitedMs = (CACurrentMediaTime() - waitStart) * 1000;
                Signposts::decodeJobEvent(waitedMs);
            } else {
                co_await running.task;
            }
            // Thrown before anything else is served or cleared, so an overtaken cycle leaves the
            // decode's result for the next one.
            if (isStale()) throw CancellationError();
            session = activeSession();
            if (!session) throw CancellationError();
            loadTelemetrySnapshot(running, cycleToken);
            serveStagedResult(typedLine, waitedMs, !preload);
            // A preload promoted in this cycle keeps that mark; a confirmed decode, or a preload
            // that was not promoted, counts as a keep-alive wait.
            if (!preload || !session->marks.servedBy<LatencyTelemetryCycleServePath::PreloadPromoted>(cycleToken))
                session->marks.noteServePath(cycleToken, LatencyTelemetryCycleServePath::keepAliveWait());
        }
    }

    // A staged preload: deferred to while it is ahead of the field; after a deletion nothing
    // that was made for the longer line is offered again.
    const bool tryReuse = !textWasDeleted;
    if (session->decode.staged() && !session->decode.staged()->anchorConfirmed && !textWasDeleted &&
        allowsPreloadDeferral && !previousCompletionCoversLine(typedLine) &&
        bytePrefixRelation(session->decode.staged()->result.userInputLastLine, typedLine).kind == Relation::retracted) {
        // This preload has already finished, so the deferral carries no task to wait for.
        throw CompletionGenerationDeferral::preloadAhead(std::nullopt);
    }

    bool reuseDidNotApply = false;
    if (tryReuse) {
        // The rest of a result typed into goes out at once; its correction is looked for after.
        PreviousCompletionReuse reuse = co_await reusePreviousCompletion(cursorAttributes, typedLine, *fieldContext,
                                                                         cycleToken, CorrectionTiming::afterDisplay);
        session = activeSession();
        if (!session) throw CancellationError();
        switch (reuse.kind) {
            case PreviousCompletionReuse::Kind::reuse:
                // The result of a decode joined above also comes through here. Its cycle already
                // has a mark for the wait, which plain reuse must not replace.
                if (!session->marks.servedBy<LatencyTelemetryCycleServePath::PreloadPromoted>(cycleToken) &&
                    !session->marks.servedBy<LatencyTelemetryCycleServePath::KeepAliveWait>(cycleToken)) {
                    session->marks.noteServePath(cycleToken, LatencyTelemetryCycleServePath::reuse());
                }
                co_return std::pair(std::move(*reuse.result), std::move(*reuse.completion));
            case PreviousCompletionReuse::Kind::suppressCompletion:
                clearDisplayedCompletion(unregisterOnFailure);
                co_return std::nullopt;
            case PreviousCompletionReuse::Kind::notApplicable:
                reuseDidNotApply = true;
                break;
        }
    }

    if (!emojiStill) {
        // A result that no longer applies goes; one left behind by a deletion may apply again.
        if (reuseDidNotApply) {
            clearDisplayedCompletion(false);
        } else {
            hideDisplayedSuggestion();
        }
    }
    std::optional<PromptCoordinator::PAR> prompt = coordinator->buildPrompt(
        *fieldContext, cursorAttributes, generation->tokenizer, false, static_cast<std::uint64_t>(cycleNumber));

    if (!prompt) {
        // Without a prompt there is no decode, for example when the text ends at a line break, but
        // a correction alone may still be shown. The memo is emptied first so that no earlier
        // entry can answer this lookup.
        correctionMemo = ACS::CMM();
        AutocorrectOnlyResult correctionOnly =
            co_await makeAutocorrectOnlyResult(cursorAttributes, *fieldContext, generation->tokenizer, cycleToken);
        session = activeSession();
        if (!session) throw CancellationError();
        if (correctionOnly) {
            session->marks.noteServePath(cycleToken, LatencyTelemetryCycleServePath::autocorrectOnly());
            co_return correctionOnly;
        }
        // Checked before the clear, so an overtaken cycle does not take down what a newer one
        // displays.
        if (isStale()) throw CancellationError();
        unlessInsertionPending(unregisterOnFailure);
        co_return decline();
    }

    // Read afresh: the key handler may have started a preload while the prompt was built.
    if (session->decode.running()) {
        if (!session->decode.running()->anchorConfirmed && allowsPreloadDeferral && !textWasDeleted &&
            bytePrefixRelation(session->decode.running()->userInputLastLine, typedLine).kind == Relation::retracted) {
            throw CompletionGenerationDeferral::preloadAhead(session->decode.running()->task);
        }
        // This also ends a decode that was spared above because the previous result seemed to
        // cover the line but then did not apply.
        session->decode.cancel();
    }

    // Shared by the task, the record of the running decode and this job, which reads it once the
    // task is done.
    auto loadTelemetry = std::make_shared<Locked<std::optional<InFlightDecode::LoadTelemetry>>>();
    const UUID jobID = UUID::random();
    const Date jobStart = Date::now();
    const std::optional<AXUIElement> fieldElement =
        _observedUIElement.withLock([](const auto& holder) { return holder.value(); });
    // The prompt is already built, so the provider just hands out a copy of it.
    KeyTriggeredPromptProvider promptOperation =
        [built = std::move(*prompt)]() -> Task<std::optional<PromptCoordinator::PAR>> { co_return built; };
    TaskHandle<InFlightDecode::Outcome> task = Task<InFlightDecode::Outcome>::spawn(
        CompletionManagerActor::shared(),
        [weak = weak_from_this(), promptOperation = std::move(promptOperation), jobID, typedLine, jobStart,
         executor = generationExecutor, loadTelemetry, fieldElement]() -> Task<InFlightDecode::Outcome> {
            return runDecodeTask(0, std::string(), jobStart, true, weak, promptOperation, jobID, typedLine, executor,
                                 CompletionDecodeJob::confirmed(), loadTelemetry, fieldElement);
        });
    // Recorded before the wait, so that a later cycle can find this decode and join, cancel or
    // defer to it. Both the whole text and its last line are kept because the joining rules
    // compare each of them.
    session->decode.start(InFlightDecode{jobID, input, line, typedLine, true, task, loadTelemetry});

    co_await task;
    if (isStale()) throw CancellationError();
    session = activeSession();
    if (!session) throw CancellationError();

    const std::optional<InFlightDecode::LoadTelemetry> loaded = loadTelemetry->value();
    if (loaded) {
        // The cycle may have joined an earlier decode whose result did not fit and then run its
        // own. The keep-alive mark stays, and a wait on the first generation is added to it.
        if (session->marks.servedBy<LatencyTelemetryCycleServePath::KeepAliveWait>(cycleToken)) {
            if (loaded->wasFirstGeneration) session->marks.noteFirstGenerationWait(cycleToken, true);
        } else {
            session->marks.noteServePath(
                cycleToken, LatencyTelemetryCycleServePath::freshDecode(loaded->decodedPromptTokens, loaded->reuseKind,
                                                                        loaded->wasFirstGeneration));
        }
    }
    // Serving has to come before the lookup below, which finds the new result as the previous one.
    serveStagedResult(typedLine, 0, true);

    PreviousCompletionReuse outcome =
        co_await reusePreviousCompletion(cursorAttributes, typedLine, *fieldContext, cycleToken);
    session = activeSession();
    if (!session) throw CancellationError();
    switch (outcome.kind) {
        case PreviousCompletionReuse::Kind::reuse:
            co_return std::pair(std::move(*outcome.result), std::move(*outcome.completion));
        case PreviousCompletionReuse::Kind::suppressCompletion:
            co_return std::nullopt;
        case PreviousCompletionReuse::Kind::notApplicable:
            // Nothing fits the line, so the old suggestion goes too, but this is not noted as a
            // decline because the decode did run.
            unlessInsertionPending(unregisterOnFailure);
            co_return std::nullopt;
    }
    co_return std::nullopt;
}

// With a served result for "She said" and the completion " hello", the lines "She said", "She said
// hel" and "She said hello" are covered. "She said hello!" runs past the completion, and "She sa"
// falls short of the result's own line.
bool CompletionManager::previousCompletionCoversLine(std::span<const std::uint8_t> typedLine) const {
    const FieldSession* const session = activeSession();
    if (!session || !session->shown.servedResult()) return false;
    // The matching rule alone also admits a typed line shorter than the result's own line.
    if (!hasBytePrefix(typedLine, session->shown.servedResult()->userInputLastLine)) return false;
    return firstCompletionMatching(typedLine, *session->shown.servedResult()) != nullptr;
}

}  // namespace quillet
