// The earlier inputs a focused field's prompt may show, and the person's name beside them.
#include "accessibility/completion_accessibility_monitor.h"
#include "foundation/text/unicode.h"
#include "platform/system/locale.h"
#include "platform/system/user_name.h"

namespace quillet {

std::optional<std::string> CompletionAccessibilityMonitor::userFullName() {
    std::optional<std::string> full = NSFullUserName();
    if (full->empty()) full.reset();
    const std::string user = NSUserName();
    if (user.empty()) return full;
    if (!full) return user;
    if (unicode::localizedCaseInsensitiveContains(*full, user, Locale::current().identifier())) return full;
    return *full + " (" + user + ")";
}

}  // namespace quillet
