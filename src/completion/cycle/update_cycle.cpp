// The update cycle up to its one await: the token, the idle re-arm, the one read of the field,
// our own edits and type-through, the gates that decide whether anything may be shown, the side
// tasks, and the choice between serving a result already known and asking a decode job.
#include "completion/cycle/update_cycle.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "accessibility/ax_ui_element_extension.h"
#include "accessibility/eligibility/completion_eligibility.h"
#include "accessibility/ui_element_utilities.h"
#include "completion/cycle/cycle_preference_keys.h"
#include "completion/manager/completion_manager_collaborators.h"
#include "diagnostics/logging/cycle_counter.h"
#include "diagnostics/signposts/signpost_events.h"
#include "diagnostics/signposts/signpost_intervals.h"
#include "fieldcontext/terminal_support.h"
#include "foundation/text/text_normalization.h"
#include "foundation/text/unicode.h"
#include "history/training_data_collector.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/overlay_settings.h"
#include "overlays/single_completion_overlay.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "runtime/completion_manager_actor.h"
#include "storage/overrides/app_overrides_manager.h"

namespace quillet {

namespace UpdateCycle {

// Stops at the first scalar that is not white space. Empty text never enters the loop and counts
// as blank, so callers that test a suggestion's rest also drop an empty one.
bool isBlank(std::string_view text) {
    for (const unicode::Scalar scalar : unicode::scalars(text)) {
        if (!unicode::isWhitespaceOrNewline(scalar)) return false;
    }
    return true;
}

namespace {

using Result = CompletionManager::CompletionResult;

// Least number of characters the previous reading must have held, before and after the caret
// together, for an empty field to count as just emptied. It is also the bound given to each count.
// With 6 before and 4 after, the sum is 10 and the field is treated as emptied; with 6 and 3 the
// display is only cleared.
constexpr std::int64_t kEmptiedFieldCharacters = 10;

// Passes a missing element through as a missing frame, so the result of a window or scroll area
// lookup can be handed in unchecked.
std::optional<CGRect> frameOf(const std::optional<AXUIElement>& element) {
    if (!element) return std::nullopt;
    return UIElementUtilities::frameOfUIElement(*element);
}

// A result of one program-made token carrying text, for the line; no correction, alternatives
// or scoring prompt unless given.
Result synthesizedResult(const Bytes& line, std::string_view text, CompletionRequest request,
                         std::optional<std::vector<std::int32_t>> scoringPrompt = std::nullopt) {
    Result result;
    // The text is the rest after this line: the line and the completion's bytes joined give the
    // whole suggested line, which is how mirrorRemainder reads a result back.
    result.userInputLastLine = line;
    TZS tokens;
    tokens.tokens.push_back(TWP{-1, Bytes(text.begin(), text.end()), std::nullopt, std::nullopt});
    result.completions.push_back({std::move(tokens)});
    result.completionRequest = std::move(request);
    result.scoringPrompt = std::move(scoringPrompt);
    return result;
}

// The untyped rest of the shown suggestion in mirror mode: from the accept snapshot, else from
// the previous result.
std::optional<std::string> mirrorRemainder(const ShownSuggestion& shown, const Bytes& typed) {
    // A snapshot whose rest is missing or blank does not end the search; the previous result is
    // tried next.
    if (const auto& snapshot = shown.acceptSnapshot(); snapshot && snapshot->isPlainRegularCompletion()) {
        if (std::optional<std::string> rest = snapshot->untypedRemainder(typed); rest && !isBlank(*rest)) return rest;
    }
    const auto& previous = shown.servedResult();
    // The result applies only while the typed line still begins with the line it was made for;
    // deleting back past that point leaves no remainder.
    if (!previous || !hasBytePrefix(typed, previous->userInputLastLine)) return std::nullopt;
    const Result::Completion* completion = CompletionManager::firstCompletionMatching(typed, *previous);
    if (!completion) return std::nullopt;
    // Rebuilds the whole suggested line in bytes and cuts off what is typed. For a result made at
    // "Dear" with the completion " Ann" and "Dear A" typed, the full line is "Dear Ann" and the
    // rest is "nn".
    Bytes full = previous->userInputLastLine;
    const Bytes tail = completion->tokenizedString.bytes();
    full.insert(full.end(), tail.begin(), tail.end());
    // Also keeps the cut below in range: subspan needs an offset no larger than the full line.
    if (!hasBytePrefix(full, typed)) return std::nullopt;
    return unicode::decodeUtf8(std::span<const std::uint8_t>(full).subspan(typed.size()));
}

bool midLineAllowedFor(const CursorAttributes& attributes, const PromptCoordinator::Context& context) {
    // With an environment context source, a caret at the line's end or with no text after it gets
    // no mid-line permission. In runSteps this matters when isAtEndOfLine is false although
    // nothing follows the caret: that run is then rejected.
    if (attributes.environmentContextSource &&
        (attributes.isAtEndOfLine || attributes.textAfterCursorSanitized.empty()))
        return false;
    const std::optional<std::string> host =
        context.appProperties.url ? AppOverridesManager::normalizedHost(*context.appProperties.url) : std::nullopt;
    // A view into host, which therefore has to stay alive until the lookup below returns. Without
    // a URL it stays empty and the lookup has only the bundle identifier to go by.
    std::optional<std::string_view> hostView;
    if (host) hostView = *host;
    // The override says that mid-line completions are disabled, hence the negation.
    return !AppOverridesManager::shared().boolOverride(CompletionManager::kMidLineCompletionsDisabledOverride,
                                                       context.appProperties.bundleIdentifier, hostView);
}

// The serve candidate of an open insertion session, or of the shown plain suggestion the person
// typed into; either replaces the previous result.
std::optional<ServedPair> serveCandidate(const InsertionState& insertionState, ShownSuggestion& shown,
                                         const Bytes& typed) {
    std::optional<Result> candidate;
    // An open session with text left takes precedence: if no request can be found for it, there is
    // no candidate at all, and the snapshot branch is not tried.
    if (const auto& insertion = insertionState.openSession(); insertion && !insertion->state.remainingText.empty()) {
        std::optional<CompletionRequest> request = insertion->completionRequest;
        // The session's own request wins; the shown result's request stands in only when the
        // session has none.
        if (!request && shown.servedResult()) request = shown.servedResult()->completionRequest;
        if (request) candidate = synthesizedResult(typed, insertion->state.remainingText, std::move(*request));
    } else if (const auto& snapshot = shown.acceptSnapshot();
               snapshot && snapshot->isPlainRegularCompletion() &&
               (!shown.servedResult() || !snapshot->stillMatches(*shown.servedResult(), typed))) {
        // The snapshot is used only when there is no served result or it no longer matches that
        // result for the typed line. A rest that is blank is not worth serving and leaves no
        // candidate.
        if (const std::optional<std::string> rest = snapshot->untypedRemainder(typed); rest && !isBlank(*rest)) {
            std::optional<std::vector<std::int32_t>> scoringPrompt;
            // A scoring prompt belongs to the line its result was made for, so it is carried over
            // only when that line equals the typed one.
            if (shown.servedResult() && shown.servedResult()->userInputLastLine == typed)
                scoringPrompt = shown.servedResult()->scoringPrompt;
            candidate = synthesizedResult(typed, *rest, snapshot->completionRequest, std::move(scoringPrompt));
        }
    }
    if (!candidate) return std::nullopt;
    // From here on the shown state holds the candidate as its served result, so the old result
    // must have been read before this point, as the request and scoring prompt above are.
    shown.serve(*candidate);
    // Copied out before the result is moved into the pair; taking it afterwards would read a
    // moved-from result.
    Result::Completion completion = candidate->completions.front();
    return ServedPair{std::move(*candidate), std::move(completion)};
}

// Compares only the text on the two sides of the caret. A change of selection, font or caret
// rectangle alone still counts as the same field.
bool sameField(const CursorAttributes& previous, const CursorAttributes& current) {
    return previous.textUpToCursorSanitized == current.textUpToCursorSanitized &&
           previous.textAfterCursorSanitized == current.textAfterCursorSanitized;
}

// The steps of one run from the read of the field to the await and what follows it. Each
// co_return is one of the run's ends; the caller finishes the run.
Task<void> runSteps(CompletionManager& manager, Run& run) {
    // For work queued or spawned below, which may run after the manager is gone; it locks this
    // pointer first or passes it on.
    const std::weak_ptr<CompletionManager> weak = manager.weak_from_this();
    // Only clears the display. Returning from the lambda does not end the run, so each use needs
    // its own co_return.
    const auto clearAndEnd = [&manager] { manager.clearDisplayedCompletion(true); };
    // Read again after the awaits below: the session may end while the run waits.
    FieldSession* session = manager.activeSession();
    if (!session) co_return;

    // Reading the field.
    std::optional<TS::ExtractionResult> terminalOverride = session->terminal.takeConfirmationOverride();
    std::optional<PredictedTerminalInput> terminalExtraction;
    // A confirmation override, once taken, replaces the extraction, so none is made beside it.
    if (!terminalOverride) terminalExtraction = manager.terminalExtractionIfApplicable();
    // A session that reads without the field reader turns the flag off whatever the setting says.
    const bool fieldReaderFlag =
        session->insertion.readsWithoutFieldReader() ? false : CompletionManager::fieldReaderEnabledSetting().value();
    const Signposts::Interval readInterval = Signposts::beginGenerationInterval(Signposts::makeID(), run.cycle);
    const double readStart = CACurrentMediaTime();
    // Set before the reader is called, so runUpdateCycle records the reading even when it yields
    // no attributes.
    run.readField = true;
    run.attributes = manager.collaborators->cursorAttributesReader(
        run.element, run.context.appProperties.bundleIdentifier, run.context.appProperties.isGoogleDocs(),
        &manager.tuiExtractionCache, terminalExtraction, terminalOverride, fieldReaderFlag);
    Signposts::endInterval(readInterval);
    // The clock counts in seconds; the factor turns the elapsed time into milliseconds.
    manager.measureFieldTextLength(run.attributes, run.element, (CACurrentMediaTime() - readStart) * 1000);

    // Taken before the reconciliation, which drops the edits this reading shows applied: what
    // those edits removed is not the person's deletion.
    const bool editsPendingAtRead = session->insertion.awaitsInsertedEdits();
    if (manager.reconcilePendingEdits(run.attributes)) {
        // The field has not caught up with our own edits, so this reading must not be judged. The
        // run ends without the clearing that the later refusals do, and the flag goes into the
        // record of the reading.
        run.fieldUnsettled = true;
        manager.countCycleSkippedForPendingEdits();
        co_return;
    }
    // Kept in the run because the session's state may be different by the time the second half
    // runs.
    run.insertionSessionOpenAtRead = session->insertion.inserting();
    if (session->insertion.inserting()) session->marks.stepAcceptTimeline();
    // Type-through comes before the staged result is served, so that the staged result meets a
    // shown suggestion already brought up to this reading.
    manager.typeThrough(run.attributes);
    manager.serveStagedResult(
        run.attributes ? std::optional<Bytes>(run.attributes->textUpToCursorSanitizedLastLineUTF8) : std::nullopt, 0,
        true);

    // An agent's prompt in a terminal, the frames, the collector and mirror mode.
    if (session->field.inTerminal() &&
        TS::terminalCompletionMode().value() == TS::TerminalCompletionMode::detectPrompt &&
        (!run.attributes || !run.attributes->environmentContextSource) && !manager.userForceActivatedCompletions) {
        // A failed reading ends here too: having no attributes counts as having no environment
        // context source, unless the person forced completions on.
        clearAndEnd();
        co_return;
    }
    run.fieldFrame = UIElementUtilities::frameOfUIElement(run.element);
    run.visibleFieldFrame = CursorAttributes::visibleFieldFrame(run.element, run.fieldFrame);
    run.windowFrame = frameOf(window(run.element));
    if (TrainingDataCollector::shared() && run.attributes && !run.attributes->textUpToCursorSanitized.empty())
        CompletionManager::updateSnapshotFieldFrame(*run.attributes, run.visibleFieldFrame);
    if (!run.attributes) {
        manager.clearDisplayedCompletion(true);
        manager.hideTextMirrorOnMainQueue();
        co_return;
    }
    // This reference and the next point into run.attributes. The run lives in the caller's
    // coroutine frame, so they hold across the awaits as long as the attributes are not
    // reassigned.
    const CursorAttributes& attributes = *run.attributes;
    const Bytes& typed = attributes.textUpToCursorSanitizedLastLineUTF8;
    if (manager.isMirrorModeActive)
        manager.updateTextMirror(run.fieldFrame, run.windowFrame, attributes, mirrorRemainder(session->shown, typed));

    // Whether anything may be shown.
    const std::optional<CursorAttributes>& previous = session->shown.caretSnapshot();
    if (attributes.textUpToCursorSanitized.empty()) {
        const bool selection = attributes.selectedText && !attributes.selectedText->empty();
        // Any of these means the field was not just emptied: text after the caret, a selection, no
        // earlier reading, or an earlier reading with too little text.
        if (!isBlank(attributes.textAfterCursorSanitized) || selection || !previous ||
            boundedCharacterCount(kEmptiedFieldCharacters, previous->textUpToCursorSanitized) +
                    boundedCharacterCount(kEmptiedFieldCharacters, previous->textAfterCursorSanitized) <
                kEmptiedFieldCharacters) {
            clearAndEnd();
            co_return;
        }
        // The field has just been emptied: what it held goes into the history, and the field is
        // looked at again once it has settled.
        if (TrainingDataCollector::shared()) CompletionManager::recordInputForHistory();
        (void)Task<void>::spawn(CompletionManagerActor::shared(), [weak, frame = run.fieldFrame] {
            // Works from a weak pointer and a copy of the frame, since this run may be over when
            // the task looks at the field.
            return CompletionManager::recheckClearedField(weak, frame);
        });
        clearAndEnd();
        co_return;
    }
    if (attributes.isRTL && CompletionManager::rightToLeftCompletionsDisabledSetting().value()) {
        clearAndEnd();
        co_return;
    }
    if (!attributes.canOfferCompletion()) {
        clearAndEnd();
        co_return;
    }
    run.textMirroringEnabled = CompletionManager::isTextMirroringEnabled(run.context, run.attributes);
    // Without a caret rectangle the run goes on only if mirror mode or text mirroring is on.
    if (!attributes.cursorRect && !manager.isMirrorModeActive && !run.textMirroringEnabled) {
        clearAndEnd();
        co_return;
    }
    // The nearest enclosing scroll area bounds what is drawn; the window stands in when there is
    // none.
    std::optional<AXUIElement> container = enclosingScrollArea(run.element);
    if (!container) container = window(run.element);
    run.containerFrame = frameOf(container);
    mainQueue().enqueue([weak, field = run.visibleFieldFrame, container = run.containerFrame] {
        if (const std::shared_ptr<CompletionManager> owner = weak.lock())
            owner->showAccessoryButtonOnMain(field, container);
    });

    // The caret in the middle of a line.
    const bool midLineAllowed = midLineAllowedFor(attributes, run.context);
    // Works out the new typing-mid-line state from the old one and the two readings. It has to
    // come before the rejection test below, which reads the updated state.
    session->field.noteTypingMidLine(CompletionManager::isActivelyTypingMidLine(
        session->field.typingMidLine(), attributes.isAtEndOfLine, midLineAllowed,
        previous ? std::optional<std::string>(previous->textUpToCursorSanitizedLastLine) : std::nullopt,
        attributes.textUpToCursorSanitizedLastLine,
        previous ? std::optional<std::string>(previous->textAfterCursorSanitized) : std::nullopt,
        attributes.textAfterCursorSanitized));
    const bool midLine = !attributes.isAtEndOfLine;
    // A caret at the line's end is never rejected. In mid-line, the run needs permission for the
    // app or host, and, if the setting asks for it, active typing as well: with permission given,
    // the setting on and no typing noted, it is rejected.
    const bool rejected =
        midLine && (!midLineAllowed || (CompletionManager::midLineRequiresActiveTypingSetting().value() &&
                                        !session->field.typingMidLine()));
    if (rejected) {
        // A follow-up never asks for another, so one backward caret move cannot lead to an endless
        // chain of reruns.
        const bool retry = !run.isFollowUp && !session->field.inTerminal() && previous &&
                           CompletionManager::caretMovedBackWithinLine(
                               previous->isAtEndOfLine, previous->textUpToCursorSanitizedLastLine,
                               attributes.textUpToCursorSanitizedLastLine, attributes.textAfterCursorSanitized);
        if (retry) {
            // Recorded with the reading at the end of the run. This end does not clear the display
            // itself; the rerun after the pause judges the field again.
            run.followUpScheduled = true;
            manager.countCycleSkippedForPendingEdits();
            (void)Task<void>::spawn(CompletionManagerActor::shared(),
                                    [weak] { return CompletionManager::rerunCycleAfterPause(weak); });
            co_return;
        }
        manager.scheduleTerminalCursorRetry(attributes, run.element, run.isFollowUp);
        clearAndEnd();
        co_return;
    }
    session->marks.noteMidLine(run.token, midLine);

    // What to serve.
    std::optional<ServedPair> candidate = serveCandidate(session->insertion, session->shown, typed);
    // Noted now because the candidate is moved away before the run ends.
    run.hadServeCandidate = candidate.has_value();
    // The same text with nothing to serve needs no new work. A follow-up goes on regardless, since
    // it exists to look again at a field that may not have changed.
    if (previous && !candidate && !run.isFollowUp && sameField(*previous, attributes)) co_return;

    if (!OverlaySettings::smartInsertWarningOff().value() &&
        session->insertion.lineShowsSmartInsert(attributes.textUpToCursorSanitizedLastLine)) {
        mainQueue().enqueue([weak, field = run.visibleFieldFrame, clip = run.containerFrame] {
            if (const std::shared_ptr<CompletionManager> owner = weak.lock())
                owner->overlayManager->showSmartInsertWarning(field, clip);
        });
    } else {
        // Also reached when the warning is switched off, so one already on screen is taken down.
        manager.hideSmartInsertWarningOnMainQueue();
    }

    if (attributes.cursorRect) {
        std::uint32_t windowNumber = UIElementUtilities::windowIDOfUIElement(run.element);
        // Zero stands for no window number: the field's window is asked next, and if that gives
        // zero too the alignment is skipped.
        if (windowNumber == 0) {
            if (const std::optional<AXUIElement> fieldWindow = window(run.element))
                windowNumber = UIElementUtilities::windowIDOfUIElement(*fieldWindow);
        }
        if (windowNumber != 0) {
            NSFont font = SingleCompletionOverlayViewController::defaultFont();
            if (attributes.typingAttributes && attributes.typingAttributes->font)
                font = *attributes.typingAttributes->font;
            // Everything is captured by value, as the block may run after this run has ended. The
            // length counts graphemes, not bytes, on the caret's line up to the caret.
            mainQueue().enqueue([element = run.element, caret = *attributes.cursorRect, font = std::move(font),
                                 windowNumber, bundle = run.context.appProperties.bundleIdentifier,
                                 length = static_cast<std::int64_t>(
                                     unicode::graphemeCount(attributes.textUpToCursorSanitizedLastLine))] {
                CompletionManager::alignCaretLineOnMain(element, caret, font, windowNumber, bundle, length);
            });
        }
    }

    bool textWasDeleted = false;
    // Stays false without an earlier reading to compare with. Only the decode job is told; the
    // serve path does not use it.
    if (!editsPendingAtRead && previous) textWasDeleted = CompletionManager::detectTextDeletion(*previous, attributes);

    // The await, and the second half of the run.
    if (candidate) {
        const std::optional<std::string> text = candidate->second.tokenizedString.text();
        std::optional<std::vector<std::int32_t>> scoringPrompt;
        if (candidate->first.userInputLastLine == typed) scoringPrompt = candidate->first.scoringPrompt;
        const EmojiCompletionSupport::CompletionType type = candidate->first.completionRequest.completionType;
        // Decides the order of display and correction. Normally the correction is resolved first
        // and goes out with the suggestion; when it may follow, the suggestion is shown without
        // waiting for it.
        if (!manager.correctionMayFollowDisplay()) {
            const ServedAutocorrectResolution resolution = co_await manager.resolveServedAutocorrect(
                text.value_or(std::string()), type, std::move(scoringPrompt), attributes, run.context);
            continueAfterServe(manager, run, std::move(*candidate), resolution);
            co_return;
        }
        // Typed into the suggestion: its rest goes out first, the spelling check runs behind it.
        ServedPair shown = *candidate;
        // Passes no correction because none has been looked for yet. The call does not suspend, so
        // run.displayed is settled when it returns.
        continueAfterServe(manager, run, std::move(*candidate), ServedAutocorrectResolution::none());
        // With nothing shown there is nothing for a late correction to attach to.
        if (!run.displayed) co_return;
        ServedAutocorrectResolution late = co_await manager.resolveServedAutocorrect(
            text.value_or(std::string()), type, std::move(scoringPrompt), attributes, run.context);
        // Any other outcome leaves the suggestion as it was shown.
        if (late.kind == ServedAutocorrectResolution::Kind::display && late.correction)
            continueWithLateCorrection(manager, run, std::move(shown), std::move(*late.correction));
        co_return;
    }
    CompletionManager::DecodeJobResult served;
    std::exception_ptr failure;
    try {
        // Kept across the await, which runs the call held there.
        const std::shared_ptr<const CompletionManager::Collaborators> collaborators = manager.collaborators;
        served = co_await collaborators->decodeJob(manager, attributes, run.cycle, run.token, !run.isFollowUp,
                                                   textWasDeleted);
    } catch (...) {
        // Held so that the failure is handled after the catch block has ended, by the same kind of
        // second half as a result.
        failure = std::current_exception();
    }
    if (failure) {
        continueAfterDecodeFailure(manager, run, failure);
        co_return;
    }
    // A result the job re-served without looking for its correction: that comes after it is shown.
    std::optional<ServedPair> shown;
    // The pointer taken at the start may be stale after the await, so the session is looked up
    // again and may be missing.
    session = manager.activeSession();
    // The mark is taken before the result is tested, so it is used up even when the job returned
    // nothing. The pair is copied here because the next call moves the result away.
    if (session && session->marks.takeCorrectionAfterDisplay(run.token) && served) shown = *served;
    continueAfterDecode(manager, run, std::move(served));
    if (!shown || !run.displayed) co_return;
    // Runs only after the suggestion is out, so a slow correction does not delay it.
    CompletionManager::Correction late =
        co_await manager.reusedResultCorrection(attributes, typed, shown->first, run.context);
    if (late) continueWithLateCorrection(manager, run, std::move(*shown), std::move(*late));
}

}  // namespace

}  // namespace UpdateCycle

// The observer is made on the first call and shared by later ones. The default of true applies
// when nothing is stored.
PreferenceObserver<bool>& CompletionManager::fieldReaderEnabledSetting() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(CyclePreferenceKeys::fieldReaderEnabled, true);
    return *observer;
}

PreferenceObserver<std::int64_t>& CompletionManager::wordsAfterCaretCountSetting() {
    static const auto observer =
        PreferenceObserver<std::int64_t>::makeIntObserver(CyclePreferenceKeys::wordsAfterCaretCount, 2);
    return *observer;
}

// Read once, on the first call, and kept for the life of the process: a value stored later takes
// effect only after a restart. The two waits below work the same way.
double CompletionManager::minimumDeferralWaitMs() {
    static const double wait =
        MainAppPreferences::sharedInstance().storedDouble(CyclePreferenceKeys::minimumDeferralWaitMs).value_or(5.0);
    return wait;
}

double CompletionManager::preloadDeferralWaitMs() {
    static const double wait =
        MainAppPreferences::sharedInstance().storedDouble(CyclePreferenceKeys::preloadDeferralWaitMs).value_or(300.0);
    return wait;
}

// With the defaults, a staged preload waits 50 ms against 300 ms for a running one, both above the
// least wait of 5 ms.
double CompletionManager::stagedPreloadDeferralWaitMs() {
    static const double wait = MainAppPreferences::sharedInstance()
                                   .storedDouble(CyclePreferenceKeys::stagedPreloadDeferralWaitMs)
                                   .value_or(50.0);
    return wait;
}

// Hops to the manager's actor before touching any state, so the counters, the token and the
// session are used there whatever the caller's executor.
Task<void> CompletionManager::runUpdateCycle(AXUIElement element, bool followUp) {
    co_await on(CompletionManagerActor::shared());
    ++updateCycleRunCount;
    // The run may outlive its caller's reference while it awaits.
    const std::shared_ptr<CompletionManager> keepAlive = weak_from_this().lock();
    UpdateCycle::Run run;
    run.element = std::move(element);
    run.isFollowUp = followUp;
    // A follow-up stays in the cycle it follows, while a fresh run opens a new one. fetch_add
    // returns the old value, hence the added 1: with the counter at 7, a fresh run gets 8, and a
    // follow-up after it loads 8 as well.
    run.cycle = followUp ? Signposts::cycleCounter.load(std::memory_order_relaxed)
                         : Signposts::cycleCounter.fetch_add(1, std::memory_order_relaxed) + 1;
    // Checked before the token is taken, so a run cancelled by now does not displace the one that
    // holds the latest token.
    if (TaskBase::isCurrentCancelled()) co_return;
    // Follow-ups get a token of their own too, although they share the cycle number. A run whose
    // token is no longer the latest has been overtaken.
    run.token = ++latestUpdateCycleToken;
    const Signposts::Interval interval = Signposts::beginGenerationInterval(Signposts::makeID(), run.cycle);

    std::optional<PromptCoordinator::Context> fieldContext = context.value();
    if (active && fieldContext) {
        run.context = std::move(*fieldContext);
        armIdleReleaseTimer();
        // Cancellation is checked again just before the steps; the idle timer has been armed by
        // then either way.
        if (!TaskBase::isCurrentCancelled()) co_await UpdateCycle::runSteps(*this, run);
    }

    // Placed after the steps so that each of their early ends comes through here. Runs that ended
    // before the read leave no record.
    if (run.readField)
        recordCycleCursorAttributes(run.token, run.fieldUnsettled, run.followUpScheduled, run.attributes);
    Signposts::endInterval(interval);
}

}  // namespace quillet
