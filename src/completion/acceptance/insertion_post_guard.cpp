#include "completion/acceptance/insertion_post_guard.h"

#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_workspace.h"

namespace quillet {

bool InsertionPostGuard::allows(EventTarget destination) {
    if (stopped_) return false;
    if (destination) return true;
    if (!frontmostIsTarget(pid_, bundle_)) stopped_ = true;
    return !stopped_;
}

bool InsertionPostGuard::frontmostIsTarget(std::optional<std::int32_t> pid, std::string_view bundleIdentifier) {
    if (!pid && bundleIdentifier.empty()) return true;
    const auto frontmost = NSWorkspace::shared().frontmostApplication();
    if (!frontmost) return false;
    if (pid) return frontmost->processIdentifier() == *pid;
    return frontmost->bundleIdentifier() && *frontmost->bundleIdentifier() == bundleIdentifier;
}

}  // namespace quillet
