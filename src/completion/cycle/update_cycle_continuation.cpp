// The second half of an update-cycle run, after its await: whether the run is still the current
// one, the text to draw after the typed line, the display records, the hand-over to the display
// dispatch, and the follow-ups a fresh run leaves behind. Nothing here suspends.
#include <algorithm>
#include <string>
#include <utility>

#include "analytics/analytics_wrapper.h"
#include "completion/cycle/cycle_preference_keys.h"
#include "completion/cycle/update_cycle.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/signposts/field_tracking_signposts.h"
#include "diagnostics/signposts/signpost_events.h"
#include "foundation/text/extract_first_word.h"
#include "foundation/text/line_breaks.h"
#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "platform/concurrency/task.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

namespace UpdateCycle {

namespace {

using Result = CompletionManager::CompletionResult;

// Wraps plain text as one token with the id -1 and no further data. finish uses it when the drawn
// text is not a tail of the model's own tokens: a correction's prefix, a remainder cut by an
// overlap, or a typed line shorter than the result's.
TZS programToken(std::string_view text) {
    TZS tokens;
    tokens.tokens.push_back(TWP{-1, Bytes(text.begin(), text.end()), std::nullopt, std::nullopt});
    return tokens;
}

void clearForMostFailures(CompletionManager& manager) {
    manager.clearDisplayedCompletion(manager.shortcutManager->shouldUnregisterCompletionShortcutsForMostFailures());
}

// The first display of a run, or the same suggestion again with a correction found after it.
enum class Pass { first, lateCorrection };

// Clears what is shown and counts the cycle as not displayed; a late correction that cannot be
// drawn leaves the display it follows.
void clearUndisplayed(CompletionManager& manager, const Run& run, Pass pass) {
    // The first pass records its own outcome for this token, so returning here also keeps the
    // cycle from being recorded twice.
    if (pass == Pass::lateCorrection) return;
    clearForMostFailures(manager);
    manager.recordCycleTelemetry(false, run.token);
}

// Writes one diagnostic line when the marks report a first completion and a capture is running.
// The line holds the bundle identifier, or "?" without one, and two counts, but none of the typed
// or suggested text.
void logFirstCompletion(TelemetryMarks& marks, const ObservedField& field, const Result& result) {
    if (!marks.noteFirstCompletion()) return;
    if (!DLS::shared().isCapturing()) return;
    std::string line(UpdateCycleTexts::firstCompletionLine);
    line += field.bundleIdentifier().value_or("?");
    line += ", prompt tokens " + std::to_string(result.completionRequest.promptTokens.size());
    line += ", completions " + std::to_string(result.completions.size());
    DLS::shared().append(DLS::kEventLabel, line);
}

void noteShownAutocorrect(ShownSuggestion& shown, CompletionManager& manager,
                          const std::optional<ACS::ACR>& correction) {
    // Runs for displays without a correction too, so that the remembered identity is dropped and
    // the same correction can be reported again later. The dereference below relies on a true
    // answer meaning that a correction is present.
    if (!shown.noteShownAutocorrect(correction)) return;
    AnalyticsWrapper::logEvent(UpdateCycleTexts::autocorrectShownEvent, correction->analyticsProperties(),
                               AnalyticsWrapper::Flags(),
                               AnalyticsWrapper::SF(UpdateCycleTexts::autocorrectShownSampleRate));
    manager.recordAutocorrectShownTelemetry();
}

// The tail shared by the three ways back from the await, and the display of a late correction.
void finish(CompletionManager& manager, Run& run, std::optional<ServedPair> served, Pass pass = Pass::first) {
    const std::uint64_t token = run.token;
    FieldSession* const session = manager.activeSession();
    // A run that outlived its session is superseded by whatever comes next.
    if (manager.latestUpdateCycleToken != token || TaskBase::isCurrentCancelled() || !session) {
        // Nothing is cleared and no outcome is recorded here, because a newer run may already have
        // drawn its own suggestion and clearing would wipe it.
        manager.countCycleSuperseded();
        return;
    }
    // Edits still expected in the field stop both kinds of run. Text left to insert stops just a
    // run without a serve candidate, since a candidate may be that very text, as when " world" is
    // still to be typed after "Hello".
    if (session->insertion.awaitsInsertedEdits() || (!run.hadServeCandidate && session->insertion.hasTextToInsert())) {
        if (pass == Pass::lateCorrection) return;
        run.fieldUnsettled = true;
        manager.countCycleSkippedForPendingEdits();
        return;
    }
    if (!served) {
        if (TaskBase::isCurrentCancelled()) {
            manager.countCycleSuperseded();
            return;
        }
        clearForMostFailures(manager);
        // The decline is matched by token, so one noted for an earlier run does not keep this
        // cycle from being recorded as not displayed.
        if (!session->marks.declinedBeforeGeneration(token)) manager.recordCycleTelemetry(false, token);
        return;
    }

    const CursorAttributes& attributes = *run.attributes;
    const Result& result = served->first;
    const Bytes& typed = attributes.textUpToCursorSanitizedLastLineUTF8;
    // The result's line and its completion are joined and compared with the typed line as bytes,
    // since a token may end inside a UTF-8 character. "Hello wor" + "ld peace" against a typed
    // "Hello worl" leaves "d peace"; a typed "Hello wax" is no prefix, so the display is cleared.
    Bytes full = result.userInputLastLine;
    const Bytes completionBytes = served->second.tokenizedString.bytes();
    full.insert(full.end(), completionBytes.begin(), completionBytes.end());
    if (!hasBytePrefix(full, typed)) {
        clearUndisplayed(manager, run, pass);
        return;
    }
    std::optional<std::string> remainder =
        unicode::decodeUtf8(std::span<const std::uint8_t>(full).subspan(typed.size()));

    TZS tokens;
    if (result.autocorrect) {
        // The corrected prefix replaces the remainder altogether, so a remainder that is blank or
        // failed to decode does not matter in this branch.
        remainder = result.autocorrect->correctedPrefix;
        tokens = programToken(*remainder);
    } else {
        if (!remainder || isBlank(*remainder)) {
            clearUndisplayed(manager, run, pass);
            return;
        }
        std::optional<TZS> rest;
        // With the typed line at or past the result's, the extra typed bytes are dropped from the
        // completion's tokens: "Hello worl" against "Hello wor" drops one byte, and the model's
        // own tokens are kept for the rest.
        if (hasBytePrefix(typed, result.userInputLastLine)) {
            rest = served->second.tokenizedString.droppingLeadingBytes(
                std::span<const std::uint8_t>(typed).subspan(result.userInputLastLine.size()));
        } else {
            // The typed line is behind the result's: the drawn tokens are the remainder itself.
            rest = programToken(*remainder);
        }
        if (!rest || rest->bytes().empty()) {
            clearUndisplayed(manager, run, pass);
            return;
        }
        tokens = std::move(*rest);
    }

    // Text on later lines does not count as following the caret, so "\nmore" gives an empty string
    // here and neither the overlap cut nor the words apply.
    const std::string_view lineAfterCaret = firstLine(attributes.textAfterCursorSanitized);
    std::string words;
    if (!result.autocorrect) {
        if (!lineAfterCaret.empty()) {
            // Cuts an end of the suggestion that the field already has after the caret. ", y)" in
            // front of ")" overlaps by one and becomes ", y"; ")" in front of ")" leaves nothing
            // and is cleared. The cut may fall inside a token, so the tokens are rebuilt from the
            // text.
            if (const std::size_t overlap = completionOverlapLength(lineAfterCaret, *remainder); overlap >= 1) {
                remainder = std::string(unicode::droppingLastCharacters(*remainder, overlap));
                tokens = programToken(*remainder);
                if (isBlank(*remainder)) {
                    clearUndisplayed(manager, run, pass);
                    return;
                }
            }
        }
        words = wordsAfterCaret(lineAfterCaret);
    }

    // Accepting is allowed before the display is compared or dispatched, so the early return for
    // an unchanged display leaves it allowed too. A refused dispatch goes through
    // clearForMostFailures further down.
    session->shown.allowAccept();
    session->insertion.endInsertionUnlessTextRemains();
    logFirstCompletion(session->marks, session->field, result);

    const std::string typedText = attributes.textUpToCursorSanitizedLastLine;
    CompletionManager::PreviousDisplay display{typedText, *remainder, attributes, result.autocorrect};
    CompletionManager::DisplayedAcceptSnapshot snapshot{
        typedText, *remainder, {tokens}, result.completionRequest, result.autocorrect};
    // True means the same suggestion is already on screen: the cycle counts as displayed, but
    // dispatch, mirror and follow-ups are skipped. Both records are handed over even then, which
    // lets a missing accept snapshot be filled in.
    if (session->shown.noteDisplay(std::move(display), std::move(snapshot))) {
        if (pass == Pass::first) manager.recordCycleTelemetry(true, token);
        run.displayed = true;
        return;
    }
    noteShownAutocorrect(session->shown, manager, result.autocorrect);

    // A run with mirroring enabled switches the manager's mirror mode on, and nothing in this
    // function switches it off again.
    if (manager.isMirrorModeActive || run.textMirroringEnabled) {
        manager.isMirrorModeActive = true;
        manager.updateTextMirror(run.visibleFieldFrame, run.windowFrame, attributes, remainder);
    }
    // Uses what was noted at the read, because the insertion session may have been ended a few
    // steps above.
    if (run.insertionSessionOpenAtRead) session->marks.endAcceptTimeline();

    const int outcome = manager.dispatchCompletionDisplay(result, tokens, attributes, run.element, words, run.cycle,
                                                          run.visibleFieldFrame);
    // The cycle is recorded as displayed before the outcome is examined; the outcome itself goes
    // into a record of its own. A late correction adds neither.
    if (pass == Pass::first) {
        manager.recordCycleTelemetry(true, token);
        manager.recordDisplayOutcomeTelemetry(outcome, result, typedText, *remainder);
    }
    if (outcome != 0) {
        // Nothing was drawn: nothing may be accepted either, whatever shortcuts an earlier
        // display in this field left registered.
        clearForMostFailures(manager);
        return;
    }
    run.displayed = true;
    // A follow-up stops here, so a recheck cannot schedule another recheck and the chain ends
    // after one.
    if (run.isFollowUp) return;

    if (attributes.terminalExtractionNeedsConfirmation && attributes.deferredConfirmation)
        manager.scheduleTerminalConfirmation(attributes.textUpToCursorSanitized, *attributes.deferredConfirmation);
    // In Google Docs, a caret rectangle equal to the previous reading's, or no previous reading,
    // leads to a rerun once the frame settles. The stitch recompute is skipped in that case, as
    // the rerun will look at the field again.
    const std::optional<CursorAttributes>& previous = session->shown.caretSnapshot();
    if (attributes.cursorRect && run.context.appProperties.isGoogleDocs() &&
        (!previous || previous->cursorRect == attributes.cursorRect)) {
        (void)Task<void>::spawn(CompletionManagerActor::shared(),
                                [weak = manager.weak_from_this(), frame = run.visibleFieldFrame] {
                                    // The weak pointer keeps the waiting task from prolonging the
                                    // manager's life.
                                    return CompletionManager::rerunCycleWhenFrameSettles(weak, frame);
                                });
        return;
    }
    manager.startStitchRecompute(result, run.hadServeCandidate, *remainder, tokens.tokens, typedText, typed, attributes,
                                 run.element, run.cycle);
}

}  // namespace

std::string wordsAfterCaret(std::string_view lineAfterCaret) {
    const std::int64_t count = CompletionManager::wordsAfterCaretCountSetting().value();
    if (count < 1 || lineAfterCaret.empty()) return {};
    // The cap of 1000 keeps a huge stored setting from overflowing the conversion to int. With a
    // count of 1, "over the lazy dog" gives "over".
    std::string words = leadingWords(lineAfterCaret, static_cast<int>(std::min<std::int64_t>(count, 1000)));
    if (isBlank(words)) return {};
    return words;
}

// The wait depends on whether a preload is already running, and the shared minimum is a floor
// under both settings.
double deferralWaitMs(bool preloadRunning) {
    return std::max(CompletionManager::minimumDeferralWaitMs(), preloadRunning
                                                                    ? CompletionManager::preloadDeferralWaitMs()
                                                                    : CompletionManager::stagedPreloadDeferralWaitMs());
}

void continueAfterServe(CompletionManager& manager, Run& run, ServedPair candidate,
                        const CompletionManager::ServedAutocorrectResolution& resolution) {
    using Kind = CompletionManager::ServedAutocorrectResolution::Kind;
    switch (resolution.kind) {
        case Kind::none:
            finish(manager, run, std::move(candidate));
            return;
        case Kind::suppressCompletion:
            // Suppressing takes the same path as a decode that gave nothing: the display is
            // cleared and the cycle normally recorded as not displayed.
            finish(manager, run, std::nullopt);
            return;
        case Kind::display:
            candidate.first = candidate.first.withAutocorrect(resolution.correction);
            finish(manager, run, std::move(candidate));
            return;
    }
}

void continueAfterDecode(CompletionManager& manager, Run& run, CompletionManager::DecodeJobResult served) {
    finish(manager, run, std::move(served));
}

void continueWithLateCorrection(CompletionManager& manager, Run& run, ServedPair shown, ACS::ACR correction) {
    // finish makes the same test but would count the cycle as superseded; a run that has already
    // had its display leaves quietly here instead.
    if (manager.latestUpdateCycleToken != run.token || TaskBase::isCurrentCancelled()) return;
    shown.first = shown.first.withAutocorrect(std::move(correction));
    finish(manager, run, std::move(shown), Pass::lateCorrection);
}

void continueAfterDecodeFailure(CompletionManager& manager, Run& run, const std::exception_ptr& failure) {
    try {
        // Rethrowing is how the stored failure is sorted by type. A deferral is handled inside its
        // handler, which returns; other failures pass through the empty handler to the code below.
        std::rethrow_exception(failure);
    } catch (const CompletionManager::CompletionGenerationDeferral& deferral) {
        run.followUpScheduled = true;
        manager.countCycleSkippedForPendingEdits();
        if (run.isFollowUp) return;
        const double waitMs = deferralWaitMs(deferral.waitFor.has_value());
        Signposts::cycleWaitEvent(deferral.waitFor.has_value(), waitMs / 1000);
        // The wait takes the place of the current completion task, so cancelling that task ends
        // the wait as well. The display stays as it is.
        manager.currentCompletionTask.replace(Task<void>::spawn(
            CompletionManagerActor::shared(),
            [weak = manager.weak_from_this(), waitFor = deferral.waitFor, waitMs, element = run.element] {
                return CompletionManager::awaitDecodeOrTimeout(weak, waitFor, waitMs, element);
            }));
        return;
    } catch (...) {
    }
    FieldSession* const session = manager.activeSession();
    // The mark is asked last, so a cancellation is neither logged nor allowed to use up the
    // session's error mark.
    if (!CancellationError::matches(failure) && session && session->marks.noteGenerationError()) {
        if (DLS::shared().isCapturing()) {
            DLS::shared().append(DLS::kEventLabel, std::string(UpdateCycleTexts::generationErrorLine) +
                                                       CompletionManager::errorDescription(failure));
        }
    }
    finish(manager, run, std::nullopt);
}

}  // namespace UpdateCycle

}  // namespace quillet
