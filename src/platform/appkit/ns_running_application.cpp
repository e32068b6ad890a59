/*
 * Describes application processes as the installed backend reports them. Each object keeps the
 * description it was made with, while questions about the present state ask the backend again by
 * process identifier.
 */
#include "platform/appkit/ns_running_application.h"

#include <unistd.h>

#include "platform/system/bundle.h"

namespace quillet {

std::shared_ptr<NSRunningApplication> NSRunningApplication::runningApplication(pid_t processIdentifier) {
    auto description = AppKitBackend::installed()->runningApplication(processIdentifier);
    if (!description) return nullptr;
    return std::make_shared<NSRunningApplication>(std::move(*description));
}

std::shared_ptr<NSRunningApplication> NSRunningApplication::current() {
    // When the backend does not list this process, a description is built from its own identifier,
    // bundle identifier and name, so the result is never null.
    if (auto app = runningApplication(::getpid())) return app;
    return std::make_shared<NSRunningApplication>(
        RunningApplicationDescription{::getpid(), std::string(kBundleIdentifier), std::string("Quillet")});
}

std::vector<std::shared_ptr<NSRunningApplication>> NSRunningApplication::runningApplications(
    std::string_view withBundleIdentifier) {
    std::vector<std::shared_ptr<NSRunningApplication>> out;
    for (auto& d : AppKitBackend::installed()->runningApplications()) {
        // Processes without a bundle identifier are passed over, even for an empty search string.
        if (d.bundleIdentifier && *d.bundleIdentifier == withBundleIdentifier) {
            out.push_back(std::make_shared<NSRunningApplication>(std::move(d)));
        }
    }
    return out;
}

bool NSRunningApplication::isTerminated() const {
    const auto now = AppKitBackend::installed()->runningApplication(description_.processIdentifier);
    // The system may give an ended process's identifier to a new one. A different launch date
    // reveals that, and this object then counts as terminated.
    return description_.isTerminated || !now ||
           now->launchDate.timeIntervalSince1970 != description_.launchDate.timeIntervalSince1970;
}

bool NSRunningApplication::isActive() const {
    return !isTerminated() &&
           AppKitBackend::installed()->frontmostApplication() == std::optional(description_.processIdentifier);
}

bool NSRunningApplication::isHidden() const {
    if (isTerminated()) return false;
    const auto now = AppKitBackend::installed()->runningApplication(description_.processIdentifier);
    // Checked again because the process may end between the two lookups.
    return now && now->isHidden;
}

bool NSRunningApplication::activate(unsigned) const {
    if (isTerminated()) return false;
    return AppKitBackend::installed()->activateApplication(description_.processIdentifier);
}

}  // namespace quillet
