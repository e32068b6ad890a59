// The cycle's hand-over to the display and the text mirror's per-cycle update.
#include "completion/manager/completion_manager.h"

namespace quillet {

int CompletionManager::dispatchCompletionDisplay(const CompletionResult& /*result*/, const TZS& /*completion*/,
                                                 const CursorAttributes& /*cursorAttributes*/,
                                                 const AXUIElement& /*element*/, const std::string& /*wordsAfterCaret*/,
                                                 std::uint64_t /*cycleNumber*/, const CGRect& /*visibleFieldFrame*/) {
    record("dispatchCompletionDisplay");
    return 1;
}

void CompletionManager::updateTextMirror(const CGRect& /*fieldFrame*/, const std::optional<CGRect>& /*windowFrame*/,
                                         const CursorAttributes& /*cursorAttributes*/,
                                         const std::optional<std::string>& /*remainder*/) {
    record("updateTextMirror");
}

}  // namespace quillet
