// InsertionState: what the field session keeps of the program's own insertions: the open
// insertion session and its tasks, the accept display still owed and its fallback, the text a
// smart insert is expected to leave, the edits sent and not yet seen in a reading, and the
// person's keys the field may not show yet.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "completion/acceptance/insertion_reconciliation.h"
#include "completion/manager/completion_records.h"
#include "completion/manager/session/kept_task.h"
#include "foundation/date.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/task_holder.h"

namespace quillet {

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

    std::optional<Records::InsertionSession>& insertionSession() { return insertionSession_; }
    const std::optional<Records::InsertionSession>& insertionSession() const { return insertionSession_; }
    TaskHolder<void>& insertionPollTask() { return insertionPollTask_.held; }
    const TaskHolder<void>& insertionPollTask() const { return insertionPollTask_.held; }
    std::optional<TaskHandle<void>>& pendingInsertionTask() { return pendingInsertionTask_.held; }
    const std::optional<TaskHandle<void>>& pendingInsertionTask() const { return pendingInsertionTask_.held; }
    std::optional<Records::PendingAcceptDisplay>& pendingAcceptDisplay() { return pendingAcceptDisplay_; }
    const std::optional<Records::PendingAcceptDisplay>& pendingAcceptDisplay() const { return pendingAcceptDisplay_; }
    TaskHolder<void>& acceptDisplayFallbackTask() { return acceptDisplayFallbackTask_.held; }
    const TaskHolder<void>& acceptDisplayFallbackTask() const { return acceptDisplayFallbackTask_.held; }
    std::optional<std::string>& expectedTextWithSmartInsert() { return expectedTextWithSmartInsert_; }
    const std::optional<std::string>& expectedTextWithSmartInsert() const { return expectedTextWithSmartInsert_; }
    std::vector<IRC::EM>& pendingEdits() { return pendingEdits_; }
    const std::vector<IRC::EM>& pendingEdits() const { return pendingEdits_; }
    bool& pendingEditsStale() { return pendingEditsStale_; }
    bool pendingEditsStale() const { return pendingEditsStale_; }
    std::optional<KeysInFlight>& keysInFlight() { return keysInFlight_; }
    const std::optional<KeysInFlight>& keysInFlight() const { return keysInFlight_; }

    friend bool operator==(const InsertionState&, const InsertionState&) = default;

private:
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
