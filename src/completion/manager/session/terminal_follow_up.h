// TerminalFollowUp: the field session's follow-up of a terminal reading: the screenshot that
// confirms assumed trailing spaces and the override it found, and the retry of an ambiguous
// caret cell with the input it was made for.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "completion/manager/session/kept_task.h"
#include "fieldcontext/terminal_support.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/task_holder.h"

namespace quillet {

class TerminalFollowUp {
public:
    // Both tasks cancelled, the override and the retried input dropped.
    void cancel();

    // The screenshot's confirmation: a new one replaces the one under way; the override it
    // found waits for the cycle it re-runs, which takes it.
    void startConfirmation(TaskHandle<void> task) { terminalConfirmationTask_.held.replace(std::move(task)); }
    void noteConfirmationOverride(TS::ExtractionResult override) {
        pendingTerminalConfirmationOverride_ = std::move(override);
    }
    std::optional<TS::ExtractionResult> takeConfirmationOverride() {
        return std::exchange(pendingTerminalConfirmationOverride_, std::nullopt);
    }
    // The caret cell's retry, one per input: its end forgets the input unless a later retry
    // took its place.
    bool retriesInput(const std::string& input) const { return terminalCursorRetryInput_ == input; }
    void startCursorRetry(std::string input, TaskHandle<void> task);
    void endCursorRetry(const std::string& input);

    const TaskHolder<void>& terminalConfirmationTask() const { return terminalConfirmationTask_.held; }
    const std::optional<TS::ExtractionResult>& pendingTerminalConfirmationOverride() const {
        return pendingTerminalConfirmationOverride_;
    }
    const TaskHolder<void>& terminalCursorRetryTask() const { return terminalCursorRetryTask_.held; }
    const std::optional<std::string>& terminalCursorRetryInput() const { return terminalCursorRetryInput_; }

    friend bool operator==(const TerminalFollowUp&, const TerminalFollowUp&) = default;

private:
    KeptTask<TaskHolder<void>> terminalConfirmationTask_;
    std::optional<TS::ExtractionResult> pendingTerminalConfirmationOverride_;
    KeptTask<TaskHolder<void>> terminalCursorRetryTask_;
    std::optional<std::string> terminalCursorRetryInput_;
};

}  // namespace quillet
