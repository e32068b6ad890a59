#include "platform/appkit/ns_workspace.h"

#include "platform/appkit/appkit_backend.h"
#include "platform/appkit/ns_running_application.h"

namespace quillet {

NSWorkspace& NSWorkspace::shared() {
    static NSWorkspace workspace;
    return workspace;
}

bool NSWorkspace::openURL(const URL& url) { return AppKitBackend::installed()->openURL(url); }

std::shared_ptr<NSRunningApplication> NSWorkspace::frontmostApplication() {
    const auto pid = AppKitBackend::installed()->frontmostApplication();
    return pid ? NSRunningApplication::runningApplication(*pid) : nullptr;
}

std::vector<std::shared_ptr<NSRunningApplication>> NSWorkspace::runningApplications() {
    std::vector<std::shared_ptr<NSRunningApplication>> out;
    for (auto& description : AppKitBackend::installed()->runningApplications()) {
        out.push_back(std::make_shared<NSRunningApplication>(std::move(description)));
    }
    return out;
}

}  // namespace quillet
