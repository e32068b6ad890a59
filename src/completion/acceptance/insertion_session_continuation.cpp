// The next-word continuation of an open insertion session: the following word comes straight
// from the session's remaining text, with no model work. One read of the caret line decides
// whether the field still stands where the session left it; a word is never typed after text
// the person typed or at a caret they moved.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "completion/acceptance/accept_settings.h"
#include "completion/acceptance/insertion_reconciliation.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_collaborators.h"
#include "diagnostics/signposts/signpost_intervals.h"
#include "foundation/text/extract_first_word.h"
#include "foundation/text/unicode.h"
#include "platform/concurrency/thread_checks.h"
#include "runtime/completion_manager_actor.h"
#include "telemetry/latency/latency_telemetry_collector.h"

namespace quillet {
namespace {

std::string droppingFirstCharacters(std::string_view text, std::size_t count) {
    return std::string(text.substr(unicode::graphemePrefixLength(text, count)));
}

// What the person typed after the line the session left: the observed text beyond base, when
// the observed text begins with it and the rest begins remainingText. None otherwise; the
// caller has already tried the line without a typed part.
std::optional<std::size_t> typedThroughCount(const IRC::Normalized& observed, const std::string& base,
                                             const std::string& remainingText, bool whitespaceInsensitive) {
    if (IRC::hasPrefix(observed.text, base)) {
        const std::string typed = droppingFirstCharacters(observed.text, unicode::graphemeCount(base));
        if (!typed.empty() && IRC::hasPrefix(remainingText, typed)) return unicode::graphemeCount(typed);
    }
    // A terminal redraws the line with its own spacing.
    if (whitespaceInsensitive)
        return IRC::terminalTypedThroughCount(observed.text, observed.comparison, base, remainingText);
    return std::nullopt;
}

}  // namespace

std::optional<IRC::SessionState> CompletionManager::sessionStateForReading(const IRC::SessionState& state,
                                                                           std::string_view observed,
                                                                           bool whitespaceInsensitive,
                                                                           std::optional<std::int64_t> lineStart) {
    // Another line that reads the same is not the session's line.
    if (!IRC::lineStartAgrees(state, lineStart)) return std::nullopt;
    const IRC::Normalized o = IRC::normalizedForComparison(observed, whitespaceInsensitive);
    const std::string observedLine(IRC::lastLine(o.text));
    IRC::SessionState next = state;
    // Every edit landed, the typed part (if any) follows it: the line read is the new reference.
    auto typedAfter = [&](const std::string& base) -> bool {
        const auto count = typedThroughCount(o, base, next.remainingText, whitespaceInsensitive);
        if (!count) return false;
        next.remainingText = droppingFirstCharacters(next.remainingText, *count);
        next.pendingMutations.clear();
        next.referenceLine = observedLine;
        return true;
    };

    if (state.pendingMutations.empty()) {
        if (IRC::lineMatches(o.text, o.comparison, state.referenceLine, whitespaceInsensitive)) return next;
        if (typedAfter(state.referenceLine)) return next;
        return std::nullopt;
    }

    const IRC::MatchOutcome outcome = IRC::match(o.text, o.comparison, state.pendingMutations, whitespaceInsensitive);
    switch (outcome.kind) {
        case IRC::MatchOutcome::Kind::applied:
            next.pendingMutations.clear();
            next.referenceLine = observedLine;
            return next;
        case IRC::MatchOutcome::Kind::confirmedThrough:
            next.pendingMutations.erase(next.pendingMutations.begin(),
                                        next.pendingMutations.begin() + static_cast<std::ptrdiff_t>(outcome.count));
            return next;
        case IRC::MatchOutcome::Kind::inProgress:
            return next;
        case IRC::MatchOutcome::Kind::extended: {
            // The field may have put a space of its own before the inserted text.
            const IRC::EM& last = state.pendingMutations.back();
            if (typedAfter(IRC::expectedLine(last)) || typedAfter(IRC::spacedExpectedLine(last))) return next;
            return std::nullopt;
        }
        case IRC::MatchOutcome::Kind::unmatched:
            return std::nullopt;
    }
    return std::nullopt;
}

bool CompletionManager::continueInsertionSession(const AcceptStart& start) {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    FieldSession* const session = activeSession();
    if (!session || !session->insertion.hasTextToInsert()) return false;

    // The one read of the field this press makes.
    const std::optional<AXUIElement> element =
        _observedUIElement.withLock([](const auto& holder) { return holder.value(); });
    std::optional<std::pair<std::string, bool>> application = context.withLock([](const auto& held) {
        return held ? std::optional(std::pair(held->appProperties.bundleIdentifier, held->appProperties.isGoogleDocs()))
                    : std::nullopt;
    });
    std::optional<CursorAttributes> reading;
    if (element && application) {
        reading = collaborators->cursorAttributesReader(*element, application->first, application->second, nullptr,
                                                        std::nullopt, std::nullopt, false);
    }
    // The person's keys are still on their way: the word would land after them. The press
    // takes nothing, and the session stays for a reading that shows them.
    if (reading && !fieldShowsKeysInFlight(*reading)) {
        Signposts::endInterval(start.interval);
        return true;
    }
    std::optional<IRC::SessionState> state;
    if (reading && !reading->completionsSuppressed && (!reading->selectedText || reading->selectedText->empty())) {
        const bool whitespaceInsensitive = session->field.inTerminal();
        state = sessionStateForReading(
            session->insertion.openSession()->state,
            whitespaceInsensitive ? reading->textUpToCursorSanitized : reading->textUpToCursorSanitizedLastLine,
            whitespaceInsensitive, reading->caretLineStart);
    }
    if (!state || state->remainingText.empty()) {
        // The field went its own way, or the person typed the rest: the press becomes a regular
        // next-word accept, which reads what is on screen now.
        session->insertion.endInsertion();
        return false;
    }

    // The press takes the suggestion: until the field shows this word, the suggestion on screen
    // was made for a line the field no longer stands at. Later presses continue the session,
    // which does not read the claim; a regular accept waits for a display made after the word.
    session->shown.withdrawAccept();
    InsertionSession insertion = *session->insertion.openSession();
    insertion.state = std::move(*state);
    // An open session's rest never lost its end to the text after the caret.
    const std::string word = extractFirstWord(insertion.state.remainingText, AcceptSettings::nextWordOptions(false));
    const Date now = Date::now();
    insertion.state.remainingText.erase(0, word.size());
    const std::string expected = insertion.state.pendingMutations.empty()
                                     ? insertion.state.referenceLine
                                     : IRC::expectedLine(insertion.state.pendingMutations.back());
    IRC::EM edit{expected, 0, word, now};
    insertion.state.referenceLine = IRC::expectedLine(edit);
    if (IRC::lastLine(word).size() != word.size()) insertion.state.referenceLineStart.reset();
    insertion.state.pendingMutations.push_back(std::move(edit));
    session->insertion.advanceInsertion(insertion.state);

    if (!word.empty()) {
        const bool latches = session->shown.latchEpisode();
        reportAcceptedText(LatencyTelemetry::AcceptanceKind::word, LatencyTelemetry::AcceptMode::rapidBypass, word,
                           latches);
    }
    startInsertionPollForAccept();
    // The insertion task shows the rest as soon as the word is in.
    recordPendingAcceptDisplay(insertion.state.remainingText, true);
    session->insertion.queueInsertion([&](std::optional<TaskHandle<void>> previous) {
        return nextWordInsertionTask(weak_from_this(), std::move(previous), word, insertion.target, start.startTime);
    });
    Signposts::endInterval(start.interval);
    return true;
}

}  // namespace quillet
