// The accept routine: the common start every press runs, the dispatch to an open session's
// next word or a word alternative, the common checks, and the regular accept of the whole
// suggestion, its next word or a listed suggestion, up to the insert task it leaves behind.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "completion/acceptance/accept_settings.h"
#include "completion/acceptance/autocorrect_settings.h"
#include "completion/acceptance/completion_inserter.h"
#include "completion/acceptance/insertion_reconciliation.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_collaborators.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/signpost_intervals.h"
#include "history/training_data_collector.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "prompt/emoji/emoji_completion_support.h"
#include "prompt/prompt_building_settings.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {
namespace {

using Kind = EmojiCompletionSupport::CompletionType::Kind;

bool isEmojiKind(const EmojiCompletionSupport::CompletionType& type) {
    return CompletionManager::acceptanceKind(type, std::nullopt) == LatencyTelemetry::AcceptanceKind::emoji;
}

// Ends the accept's interval on every way out of the regular accept.
class IntervalEnd {
public:
    explicit IntervalEnd(Signposts::Interval interval) : interval_(std::move(interval)) {}
    ~IntervalEnd() { Signposts::endInterval(interval_); }
    IntervalEnd(const IntervalEnd&) = delete;
    IntervalEnd& operator=(const IntervalEnd&) = delete;

private:
    Signposts::Interval interval_;
};

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The field read once, as the cycle reads it but with no terminal options.
std::optional<CursorAttributes> readAcceptAttributes(const CompletionManager::Collaborators& collaborators,
                                                     const AXUIElement& element,
                                                     const PromptCoordinator::Context& context) {
    return collaborators.cursorAttributesReader(element, context.appProperties.bundleIdentifier,
                                                context.appProperties.isGoogleDocs(), nullptr, std::nullopt,
                                                std::nullopt, false);
}

EmojiCompletionSupport::CompletionType classifyForAccept(std::string_view text,
                                                         const PromptCoordinator::Context& context) {
    std::optional<std::string_view> url;
    if (context.appProperties.url) url = *context.appProperties.url;
    return EmojiCompletionSupport::completionType(text, PromptBuildingSettings::useFilteredEmojiSearch().value(),
                                                  context.appProperties.bundleIdentifier, url);
}

void markAcceptedInHistory() {
    std::shared_ptr<TrainingDataCollector> collector = TrainingDataCollector::shared();
    if (!collector) return;
    const SerialExecutor& executor = collector->executor();
    (void)Task<void>::spawn(
        executor, [collector = std::move(collector)]() -> Task<void> { co_await collector->markAcceptedCompletion(); });
}

}  // namespace

Task<void> CompletionManager::accept(std::int64_t completionIndex, bool preferDisplayed, bool nextWord,
                                     std::int64_t wordAlternativeIndex, bool acceptsCompletion,
                                     std::optional<CompletionResult> result) {
    co_await on(CompletionManagerActor::shared());
    const std::shared_ptr<CompletionManager> keepAlive = weak_from_this().lock();
    const AcceptStart start{Signposts::beginAcceptInterval(Signposts::makeID()), CACurrentMediaTime()};
    // Between sessions there is nothing to accept: the reading below finds that.
    FieldSession* const session = activeSession();
    if (session) session->marks.startAcceptTimeline(start.startTime);
    writeAcceptLatencyLine("accept start");

    // The branches end the interval themselves when they take the press.
    if (nextWord && session && session->insertion.hasTextToInsert() && continueInsertionSession(start)) {
        co_return;
    }
    std::optional<AcceptReading> reading = readFieldForAccept();
    if (!reading) {
        Signposts::endInterval(start.interval);
        co_return;
    }
    if (!acceptsCompletion) {
        acceptWordAlternative(wordAlternativeIndex, reading->attributes, start);
        co_return;
    }
    co_await acceptRegular(completionIndex, preferDisplayed, nextWord, std::move(result), std::move(*reading), start);
}

std::optional<CompletionManager::AcceptReading> CompletionManager::readFieldForAccept() {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    if (!active) return std::nullopt;
    std::optional<PromptCoordinator::Context> fieldContext = context.value();
    const FieldSession* const session = activeSession();
    if (!fieldContext || !session || !session->shown.acceptAllowed()) return std::nullopt;
    const std::optional<AXUIElement> element =
        _observedUIElement.withLock([](const auto& holder) { return holder.value(); });
    if (!element) return std::nullopt;
    std::optional<CursorAttributes> attributes = readAcceptAttributes(*collaborators, *element, *fieldContext);
    if (!attributes || !attributes->canOfferCompletion() || !session->shown.servedResult()) return std::nullopt;
    // The person's keys are still on their way: what this press typed would land after them,
    // at a line and a place the reading does not show.
    if (!fieldShowsKeysInFlight(*attributes)) return std::nullopt;
    return AcceptReading{std::move(*fieldContext), *element, std::move(*attributes)};
}

bool CompletionManager::acceptStillValid(const AcceptReading& reading, bool suspended) {
    // Keys typed, a click or a selection made while the probes ran: the text was chosen for a
    // line and a place the field may no longer show.
    std::optional<CursorAttributes> fresh;
    if (suspended) fresh = readAcceptAttributes(*collaborators, reading.element, reading.context);
    const FieldSession* const session = activeSession();
    if (!active || (session && session->shown.acceptAllowed())) return false;
    const std::optional<AXUIElement> element =
        _observedUIElement.withLock([](const auto& holder) { return holder.value(); });
    if (!element || !CFEqual(*element, reading.element)) return false;
    if (!suspended) return true;
    return fresh && fresh->canOfferCompletion() &&
           fresh->textUpToCursorSanitizedLastLine == reading.attributes.textUpToCursorSanitizedLastLine &&
           caretStandsWhereSuggested(*fresh, reading.attributes) && fieldShowsKeysInFlight(*fresh);
}

Task<void> CompletionManager::acceptRegular(std::int64_t completionIndex, bool preferDisplayed, bool nextWord,
                                            std::optional<CompletionResult> result, AcceptReading reading,
                                            AcceptStart start) {
    const IntervalEnd intervalEnd(start.interval);
    const CursorAttributes& attributes = reading.attributes;
    const PromptCoordinator::Context& fieldContext = reading.context;
    FieldSession* session = activeSession();
    if (!session) co_return;

    if (session->marks.noteFirstInsert()) {
        if (DLS::shared().isCapturing()) {
            DLS::shared().append(DLS::kEventLabel,
                                 "First insert in " + session->field.bundleIdentifier().value_or("?"));
        }
    }

    // ---- Choosing the text (every end here leaves the suggestion acceptable) ----
    const std::string lastLine = attributes.textUpToCursorSanitizedLastLine;
    const Bytes typed = bytesOf(lastLine);
    // The suggestion was made for the caret's place; a caret moved elsewhere is served anew.
    const std::optional<CursorAttributes>& earlier =
        session->shown.caretSnapshot()
            ? session->shown.caretSnapshot()
            : (session->shown.shownDisplay()
                   ? std::optional<CursorAttributes>(session->shown.shownDisplay()->cursorAttributes)
                   : std::nullopt);
    if (earlier && !caretStandsWhereSuggested(attributes, *earlier)) co_return;
    const CompletionResult& source = (!preferDisplayed && result) ? *result : *session->shown.servedResult();
    std::optional<AcceptChoice> choice =
        chooseAcceptText(preferDisplayed, completionIndex, session->shown.acceptSnapshot(), source, typed);
    if (!choice) co_return;
    // Our own edit is still on its way: the field shows a line it is about to leave, and the
    // suggestion's rest for that line would type again what the edit brings.
    if (session->insertion.awaitsInsertedEdits()) co_return;

    // ---- The claim, then autocorrection ----
    session->shown.withdrawAccept();
    const EmojiCompletionSupport::CompletionType requestType = choice->request.completionType;
    Correction correction;
    bool suspended = false;
    if (requestType.kind == Kind::regular && !choice->fromSnapshot && autocorrectChecksAllowed(fieldContext)) {
        correction = co_await autocorrectionForAccept(choice->text, reading);
        suspended = true;
    }
    if (!acceptStillValid(reading, suspended)) {
        writeAcceptLatencyLine("accept abandoned after the claim");
        co_return;
    }
    session = activeSession();
    if (!session) co_return;

    std::string text;
    std::string remainingText;
    std::int64_t correctionDeletes = 0;
    if (correction) {
        reportAppliedCorrection(*correction);
        AcceptCorrectionEdit edit = correctionEdit(*correction, AcceptSettings::addSpaceAfterAcceptedWord().value());
        text = std::move(edit.text);
        correctionDeletes = edit.deletes;
    } else {
        ShapedAcceptText shaped =
            shapeAcceptText(std::move(choice->text), attributes.textAfterCursorSanitized, nextWord);
        text = std::move(shaped.text);
        remainingText = std::move(shaped.remainingText);
    }

    // ---- Deletions, target and the insertion session ----
    session->insertion.expectSmartInsert(lastLine + " " + text);
    const std::optional<std::int32_t> pid = targetProcessIdentifier(fieldContext);
    const bool restrictPaste = !CompletionInserter::shouldPostPasteShortcutGlobally();
    const bool emojiRequest = isEmojiKind(requestType);
    std::int64_t emojiDeletes = 0;
    if (emojiRequest) {
        // The trigger must still stand before the caret: its characters are what the emoji replaces.
        const EmojiCompletionSupport::CompletionType now =
            classifyForAccept(attributes.textUpToCursorSanitized, fieldContext);
        if (!isEmojiKind(now)) {
            writeAcceptLatencyLine("accept abandoned: emoji trigger ended");
            co_return;
        }
        emojiDeletes = static_cast<std::int64_t>(EmojiCompletionSupport::replacedCharacterCount(now));
    }
    const bool recolorable = !emojiRequest && !correction;
    const std::int64_t backspaceCount = emojiDeletes + correctionDeletes;
    if (AutocorrectSettings::autocorrectLogging().value()) {
        Log::log(LogLevel::info, [&] { return "Accept: " + std::to_string(backspaceCount) + " deletes"; });
    }

    // The deletions stay within the caret's line; a line break typed moves the line elsewhere.
    const bool staysOnTheLine = IRC::lastLine(text).size() == text.size();
    IRC::EM edit{lastLine, backspaceCount, text, Date::now()};
    const InsertionTarget target{pid, fieldContext.appProperties.bundleIdentifier, fieldContext.appProperties.url,
                                 restrictPaste};
    InsertionSession insertion{IRC::SessionState::init(remainingText, {std::move(edit)}), target, choice->request};
    if (staysOnTheLine) insertion.state.referenceLineStart = attributes.caretLineStart;
    session->insertion.beginInsertion(std::move(insertion));

    // ---- Reporting (a correction reported itself) ----
    const LatencyTelemetry::AcceptanceKind kind = acceptanceKind(requestType, correction);
    if (!text.empty() && kind != LatencyTelemetry::AcceptanceKind::autocorrect) {
        const bool latches =
            kind == LatencyTelemetry::AcceptanceKind::word &&
            session->shown.noteWordAccept(preferDisplayed ? std::optional<std::string>(lastLine + text) : std::nullopt);
        reportAcceptedText(
            kind, nextWord ? LatencyTelemetry::AcceptMode::nextWord : LatencyTelemetry::AcceptMode::fullCompletion,
            text, latches);
    }

    // ---- Follow-up tasks ----
    startInsertionPollForAccept();
    recordPendingAcceptDisplay(remainingText, recolorable);
    markAcceptedInHistory();
    session->insertion.queueInsertion([&](std::optional<TaskHandle<void>> previous) {
        return correctingInsertionTask(weak_from_this(), std::move(previous), backspaceCount, target, std::move(text),
                                       nextWord, !attributes.isAtEndOfLine, start.startTime);
    });
}

}  // namespace quillet
