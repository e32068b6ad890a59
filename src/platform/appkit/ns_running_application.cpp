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
    if (auto app = runningApplication(::getpid())) return app;
    return std::make_shared<NSRunningApplication>(
        RunningApplicationDescription{::getpid(), std::string(kBundleIdentifier), std::string("Quillet")});
}

}  // namespace quillet
