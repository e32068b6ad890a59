// InsertionState: what the field session keeps of the program's own insertions: the open
// insertion session and its tasks, the accept display still owed and its fallback, the text a
// smart insert is expected to leave, the edits sent and not yet seen in a reading, and the
// person's keys the field may not show yet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "completion/acceptance/insertion_reconciliation.h"
#include "completion/manager/completion_records.h"
#include "completion/manager/session/kept_task.h"
#include "fieldcontext/cursor_attributes.h"
#include "foundation/date.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/task_holder.h"

namespace quillet {

struct SessionPartsTestAccess;

class InsertionState {
public:
    using Records = CompletionManagerRecords;

    // The person's keys the field may not show yet: an application can apply keys well after
    // they were pressed, and what an accept types lands after them. `expected` is the caret
    // line they leave (up to the caret, and after it), none when a key's effect is not known.
    struct KeysInFlight {
        std::optional<std::pair<std::string, std::string>> expected;
        Date lastKey;
        friend bool operator==(const KeysInFlight&, const KeysInFlight&) = default;
    };

    // The edits not yet seen and the keys in flight go (the staged work's drop).
    void dropPendingEdits();

    // ---- The open insertion session ------------------------------------------------------------
    bool inserting() const { return insertionSession_.has_value(); }
    // The session still has text of its suggestion to insert.
    bool hasTextToInsert() const { return insertionSession_ && !insertionSession_->state.remainingText.empty(); }
    // The session committed edits that no reading has shown yet.
    bool awaitsInsertedEdits() const { return insertionSession_ && !insertionSession_->state.pendingMutations.empty(); }
    void beginInsertion(Records::InsertionSession session) { insertionSession_ = std::move(session); }
    // A press that took the session's next word: the session goes on from this state.
    void advanceInsertion(IRC::SessionState state) { insertionSession_->state = std::move(state); }
    void endInsertion() { insertionSession_.reset(); }
    // A display over a finished session ends it; one with text left keeps it for the next press.
    void endInsertionUnlessTextRemains() {
        if (!hasTextToInsert()) endInsertion();
    }
    // What a reading of the field (none: no reading) says of the session's edits: still on their
    // way (pending), some shown and the rest on their way (confirmedSome, whose poll starts
    // again), or settled: the session ended or waits on nothing, and its poll is stopped.
    enum class Reconciled { settled, pending, confirmedSome };
    Reconciled reconcile(const std::optional<std::string>& observed, const std::optional<std::int64_t>& caretLineStart,
                         bool whitespaceInsensitive, double now, double timeout);

    // The text the session has still to insert, which a longer continuation extends.
    const std::string& textToInsert() const { return insertionSession_->state.remainingText; }
    void extendTextToInsert(std::string_view tail) { insertionSession_->state.remainingText += tail; }

    // The poll that looks for committed edits in a later reading, one at a time.
    void startInsertionPoll(TaskHandle<void> task) { insertionPollTask_.held.replace(std::move(task)); }
    void stopInsertionPoll() { insertionPollTask_.held.cancel(); }
    // The next insertion runs after the one before it: make gets the task it waits for.
    template <class Make>
    void queueInsertion(Make make) {
        pendingInsertionTask_.held = make(std::exchange(pendingInsertionTask_.held, std::nullopt));
    }
    // The session's end: the queued insertion must not type into the next field.
    void cancelQueuedInsertion() {
        if (pendingInsertionTask_.held) pendingInsertionTask_.held->cancel();
    }

    // ---- The accept display still owed -------------------------------------------------------------
    // A new one replaces the one owed and its fallback; the fallback shows it when the
    // insertion's own display does not come; the take (by either) ends the fallback.
    void oweAcceptDisplay(Records::PendingAcceptDisplay display) {
        acceptDisplayFallbackTask_.held.cancel();
        pendingAcceptDisplay_ = std::move(display);
    }
    bool owesAcceptDisplay() const { return pendingAcceptDisplay_.has_value(); }
    void startAcceptDisplayFallback(TaskHandle<void> task) { acceptDisplayFallbackTask_.held.replace(std::move(task)); }
    std::optional<Records::PendingAcceptDisplay> takeAcceptDisplay();

    // ---- The smart insert's space --------------------------------------------------------------------
    // The line an accept expects when the application adds a space of its own before the text.
    void expectSmartInsert(std::string line) { expectedTextWithSmartInsert_ = std::move(line); }
    void forgetSmartInsert() { expectedTextWithSmartInsert_.reset(); }
    bool lineShowsSmartInsert(std::string_view lineUpToCaret) const {
        return expectedTextWithSmartInsert_ && lineUpToCaret.ends_with(*expectedTextWithSmartInsert_);
    }

    // ---- The typed keys' edits and the keys in flight ----------------------------------------------
    // A typed key's edit is expected: it follows the edits still on their way, else the caret
    // line last read (readLine). Returns the line it starts from.
    std::string expectTypedKeyEdit(const std::string& readLine, std::string character, Date at);
    // The typed keys can no longer be told from the field's own changes: their edits go, and
    // none is expected again before the next reading.
    void noteEditsStale();
    // The update cycle read the field (or found nothing to read): the keys predict again.
    void noteFieldRead() { pendingEditsStale_ = false; }
    // A reading's caret line held against the edits on their way: the edits it shows go (all of
    // them when it shows the last), an edit still being applied keeps them, and a line that
    // holds more than them or went its own way drops them all.
    IRC::MatchOutcome confirmEdits(const std::string& observedLine);
    // A key pressed, with the caret line it leaves (none: its effect is not known).
    void noteKeyInFlight(std::optional<std::pair<std::string, std::string>> expected, Date at);
    // A reading that shows the keys in flight settles them, as does one `patience` seconds after
    // the last key; false while they may still be on their way.
    bool settleKeysInFlight(const CursorAttributes& reading, Date now, double patience);

    // After the edits went stale the next reading goes without the field reader.
    bool readsWithoutFieldReader() const { return pendingEditsStale_; }

    const std::optional<Records::InsertionSession>& openSession() const { return insertionSession_; }
    const TaskHolder<void>& insertionPollTask() const { return insertionPollTask_.held; }
    const std::optional<TaskHandle<void>>& pendingInsertionTask() const { return pendingInsertionTask_.held; }
    const std::optional<Records::PendingAcceptDisplay>& pendingAcceptDisplay() const { return pendingAcceptDisplay_; }
    const TaskHolder<void>& acceptDisplayFallbackTask() const { return acceptDisplayFallbackTask_.held; }
    const std::optional<std::string>& expectedTextWithSmartInsert() const { return expectedTextWithSmartInsert_; }
    const std::vector<IRC::EM>& pendingEdits() const { return pendingEdits_; }
    bool pendingEditsStale() const { return pendingEditsStale_; }
    const std::optional<KeysInFlight>& keysInFlight() const { return keysInFlight_; }

    friend bool operator==(const InsertionState&, const InsertionState&) = default;

private:
    friend struct SessionPartsTestAccess;

    std::optional<Records::InsertionSession> insertionSession_;
    KeptTask<TaskHolder<void>> insertionPollTask_;
    KeptTask<std::optional<TaskHandle<void>>> pendingInsertionTask_;
    std::optional<Records::PendingAcceptDisplay> pendingAcceptDisplay_;
    KeptTask<TaskHolder<void>> acceptDisplayFallbackTask_;
    std::optional<std::string> expectedTextWithSmartInsert_;
    std::vector<IRC::EM> pendingEdits_;  // committed to the field, not yet seen in a read
    bool pendingEditsStale_ = false;
    std::optional<KeysInFlight> keysInFlight_;
};

}  // namespace quillet
