// NSRunningApplication: an application process of the desktop, this one included. Any thread.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/appkit_backend.h"

namespace quillet {

class NSRunningApplication {
public:
    // The application with that process identifier; none when no application has it (a
    // process that is no application, or one that has ended).
    static std::shared_ptr<NSRunningApplication> runningApplication(pid_t processIdentifier);
    // This process.
    static std::shared_ptr<NSRunningApplication> current();
    // The running applications with that bundle identifier, in launch order.
    static std::vector<std::shared_ptr<NSRunningApplication>> runningApplications(
        std::string_view withBundleIdentifier);

    pid_t processIdentifier() const { return description_.processIdentifier; }
    const std::optional<std::string>& bundleIdentifier() const { return description_.bundleIdentifier; }
    const std::optional<std::string>& localizedName() const { return description_.localizedName; }
    Date launchDate() const { return description_.launchDate; }
    int activationPolicy() const { return description_.activationPolicy; }
    const std::optional<std::string>& bundleURL() const { return description_.bundleURL; }
    // Read afresh: the process may have ended since this object was made.
    bool isTerminated() const;
    // Read afresh too: whether it is frontmost, whether its windows are hidden.
    bool isActive() const;
    bool isHidden() const;
    // Brings it to the front (the options of the platform are accepted and ignored); false
    // when it has ended.
    bool activate(unsigned options = 0) const;

    explicit NSRunningApplication(RunningApplicationDescription description) : description_(std::move(description)) {}

private:
    RunningApplicationDescription description_;
};

}  // namespace quillet
