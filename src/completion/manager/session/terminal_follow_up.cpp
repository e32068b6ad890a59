#include "completion/manager/session/terminal_follow_up.h"

namespace quillet {

void TerminalFollowUp::cancel() {
    terminalConfirmationTask_.held.cancel();
    terminalCursorRetryTask_.held.cancel();
    terminalCursorRetryInput_.reset();
    pendingTerminalConfirmationOverride_.reset();
}

}  // namespace quillet
