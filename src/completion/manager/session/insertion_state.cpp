/*
 * Follows text on its way into a field until readings of the field show it. Typed keys queue as
 * pending edits, each based on the line the one before should leave, and an observed line trims
 * that queue. Reconciling does the like for an insertion session: it matches pending mutations
 * first, and once none are left it follows how much of the remaining text the person types. Time
 * limits end the waits for keys in flight and for mutations that never show.
 */
#include "completion/manager/session/insertion_state.h"

#include <cstddef>
#include <string_view>

#include "foundation/text/line_breaks.h"
#include "foundation/text/unicode.h"

namespace quillet {

namespace {

// Counts graphemes, not bytes: dropping one from "éa" leaves "a", though the first takes several
// bytes.
std::string droppingFirstCharacters(std::string_view text, std::size_t count) {
    return std::string(text.substr(unicode::graphemePrefixLength(text, count)));
}

}  // namespace

void InsertionState::dropPendingEdits() {
    pendingEdits_.clear();
    pendingEditsStale_ = false;
    keysInFlight_.reset();
}

std::string InsertionState::expectTypedKeyEdit(const std::string& readLine, std::string character, Date at) {
    // Taken before the push, while the last element is still the previous edit. With "ab" read and
    // "c" then "d" typed, the second edit starts from "abc" even if the field still reads "ab".
    std::string baseLine = pendingEdits_.empty() ? readLine : IRC::expectedLine(pendingEdits_.back());
    pendingEdits_.push_back(IRC::EM{baseLine, 0, std::move(character), at});
    return baseLine;
}

// Unlike dropping the edits, this sets the stale mark and leaves the keys in flight waiting.
void InsertionState::noteEditsStale() {
    pendingEdits_.clear();
    pendingEditsStale_ = true;
}

IRC::MatchOutcome InsertionState::confirmEdits(const std::string& observedLine) {
    // The insertion session's rule, without its whitespace-insensitive form: the last edit
    // landed (or more follows it), an earlier one landed, one is still being applied, or none.
    const IRC::MatchOutcome outcome = IRC::match(observedLine, observedLine, pendingEdits_, false);
    switch (outcome.kind) {
        case IRC::MatchOutcome::Kind::applied:
        case IRC::MatchOutcome::Kind::extended:
        case IRC::MatchOutcome::Kind::unmatched:
            // An unmatched line also empties the queue, so the next typed key starts again from
            // the line that was read.
            pendingEdits_.clear();
            break;
        case IRC::MatchOutcome::Kind::confirmedThrough:
            // Only the confirmed edits at the front go: of three with a count of 2, the third
            // stays and is the base for the next key.
            pendingEdits_.erase(pendingEdits_.begin(),
                                pendingEdits_.begin() + static_cast<std::ptrdiff_t>(outcome.count));
            break;
        case IRC::MatchOutcome::Kind::inProgress:
            break;
    }
    return outcome;
}

void InsertionState::noteKeyInFlight(std::optional<std::pair<std::string, std::string>> expected, Date at) {
    // Replaces the earlier record, so the patience runs from the latest key.
    keysInFlight_ = KeysInFlight{std::move(expected), at};
}

bool InsertionState::settleKeysInFlight(const CursorAttributes& reading, Date now, double patience) {
    if (!keysInFlight_) return true;
    // Without an expected text this stays false and only time can settle the keys; a non-empty
    // selection has the same effect.
    const bool shows =
        keysInFlight_->expected && (!reading.selectedText || reading.selectedText->empty()) &&
        IRC::charactersEqual(reading.textUpToCursorSanitizedLastLine, keysInFlight_->expected->first) &&
        IRC::charactersEqual(firstLine(reading.textAfterCursorSanitized), keysInFlight_->expected->second);
    // With a patience of 0.5, a reading that does not match is held back at 0.4 seconds and
    // accepted at 0.5.
    if (!shows && now.timeIntervalSince(keysInFlight_->lastKey) < patience) return false;
    keysInFlight_.reset();
    return true;
}

std::optional<InsertionState::Records::PendingAcceptDisplay> InsertionState::takeAcceptDisplay() {
    if (!pendingAcceptDisplay_) return std::nullopt;
    std::optional<Records::PendingAcceptDisplay> pending = std::move(pendingAcceptDisplay_);
    // A moved-from optional still holds a value, so without the reset a second call would find a
    // display again.
    pendingAcceptDisplay_.reset();
    acceptDisplayFallbackTask_.held.cancel();
    return pending;
}

InsertionState::Reconciled InsertionState::reconcile(const std::optional<std::string>& observed,
                                                     const std::optional<std::int64_t>& caretLineStart, bool ws,
                                                     double now, double timeout) {
    if (!insertionSession_) return Reconciled::settled;
    // Refers into the session, so no path below reads it once clear() has run.
    IRC::SessionState& state = insertionSession_->state;
    auto clear = [&] { endInsertion(); };
    auto settle = [&] {
        stopInsertionPoll();
        return Reconciled::settled;
    };
    // The caret is on another line that reads the same: the session's line is not in view.
    if (observed && !IRC::lineStartAgrees(state, caretLineStart)) {
        clear();
        return settle();
    }

    if (state.pendingMutations.empty()) {
        if (!observed) return settle();
        const IRC::Normalized o = IRC::normalizedForComparison(*observed, ws);
        // What of the rest the person typed themselves.
        auto dropTyped = [&](std::size_t count) {
            // With reference "Hel", rest "lo there" and observed "Hello", the rest becomes "
            // there" and the reference "Hello". Typing the whole rest ends the session.
            state.remainingText = droppingFirstCharacters(state.remainingText, count);
            if (state.remainingText.empty()) {
                clear();
                return;
            }
            state.referenceLine = o.text;
        };
        if (IRC::hasPrefix(o.text, state.referenceLine)) {
            const std::string typed = droppingFirstCharacters(o.text, unicode::graphemeCount(state.referenceLine));
            if (IRC::hasPrefix(state.remainingText, typed)) {
                dropTyped(unicode::graphemeCount(typed));
                return settle();
            }
        } else if (ws) {
            if (const auto count =
                    IRC::terminalTypedThroughCount(o.text, o.comparison, state.referenceLine, state.remainingText)) {
                dropTyped(*count);
                return settle();
            }
        }
        // Reached when the line is not explained by typing the rest; the session survives only if
        // the line still matches its reference.
        if (!IRC::lineMatches(o.text, o.comparison, state.referenceLine, ws)) clear();
        return settle();
    }

    // The age is that of the oldest pending mutation, so once earlier ones are confirmed, the next
    // is timed from its own commit. An age equal to the timeout still counts as fresh.
    const double age = now - state.pendingMutations.front().committedAt.timeIntervalSince1970;
    const bool fresh = age <= timeout;
    if (!observed) {
        if (fresh) return Reconciled::pending;
        clear();
        return settle();
    }
    const IRC::Normalized o = IRC::normalizedForComparison(*observed, ws);
    const IRC::MatchOutcome outcome = IRC::match(o.text, o.comparison, state.pendingMutations, ws);
    switch (outcome.kind) {
        case IRC::MatchOutcome::Kind::confirmedThrough:
            state.pendingMutations.erase(state.pendingMutations.begin(),
                                         state.pendingMutations.begin() + static_cast<std::ptrdiff_t>(outcome.count));
            // Returns without stopping the poll, as the pending results do, because mutations are
            // still outstanding.
            return Reconciled::confirmedSome;
        case IRC::MatchOutcome::Kind::applied:
            if (state.remainingText.empty()) {
                clear();
            } else {
                // The session stays for the rest of its text, and the next call takes the branch
                // without mutations.
                state.pendingMutations.clear();
            }
            return settle();
        case IRC::MatchOutcome::Kind::extended:
            clear();
            return settle();
        case IRC::MatchOutcome::Kind::inProgress:
        case IRC::MatchOutcome::Kind::unmatched:
            // An unmatched line gets the same grace as one in progress, and ends the session only
            // after the timeout.
            if (fresh) return Reconciled::pending;
            clear();
            return settle();
    }
    return Reconciled::settled;
}

}  // namespace quillet
