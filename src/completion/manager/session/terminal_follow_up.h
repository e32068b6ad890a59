// TerminalFollowUp: the field session's follow-up of a terminal reading: the screenshot that
// confirms assumed trailing spaces and the override it found, and the retry of an ambiguous
// caret cell with the input it was made for.
#pragma once

#include <optional>
#include <string>

#include "completion/manager/session/kept_task.h"
#include "fieldcontext/terminal_support.h"
#include "foundation/concurrency/task_holder.h"

namespace quillet {

class TerminalFollowUp {
public:
    // Both tasks cancelled, the override and the retried input dropped.
    void cancel();

    TaskHolder<void>& terminalConfirmationTask() { return terminalConfirmationTask_.held; }
    const TaskHolder<void>& terminalConfirmationTask() const { return terminalConfirmationTask_.held; }
    std::optional<TS::ExtractionResult>& pendingTerminalConfirmationOverride() {
        return pendingTerminalConfirmationOverride_;
    }
    const std::optional<TS::ExtractionResult>& pendingTerminalConfirmationOverride() const {
        return pendingTerminalConfirmationOverride_;
    }
    TaskHolder<void>& terminalCursorRetryTask() { return terminalCursorRetryTask_.held; }
    const TaskHolder<void>& terminalCursorRetryTask() const { return terminalCursorRetryTask_.held; }
    std::optional<std::string>& terminalCursorRetryInput() { return terminalCursorRetryInput_; }
    const std::optional<std::string>& terminalCursorRetryInput() const { return terminalCursorRetryInput_; }

    friend bool operator==(const TerminalFollowUp&, const TerminalFollowUp&) = default;

private:
    KeptTask<TaskHolder<void>> terminalConfirmationTask_;
    std::optional<TS::ExtractionResult> pendingTerminalConfirmationOverride_;
    KeptTask<TaskHolder<void>> terminalCursorRetryTask_;
    std::optional<std::string> terminalCursorRetryInput_;
};

}  // namespace quillet
