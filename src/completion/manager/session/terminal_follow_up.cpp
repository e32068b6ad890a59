#include "completion/manager/session/terminal_follow_up.h"

#include <string>
#include <utility>

namespace quillet {

void TerminalFollowUp::cancel() {
    terminalConfirmationTask_.held.cancel();
    terminalCursorRetryTask_.held.cancel();
    terminalCursorRetryInput_.reset();
    pendingTerminalConfirmationOverride_.reset();
}

void TerminalFollowUp::startCursorRetry(std::string input, TaskHandle<void> task) {
    terminalCursorRetryInput_ = std::move(input);
    terminalCursorRetryTask_.held.replace(std::move(task));
}

void TerminalFollowUp::endCursorRetry(const std::string& input) {
    if (terminalCursorRetryInput_ == input) terminalCursorRetryInput_.reset();
}

}  // namespace quillet
