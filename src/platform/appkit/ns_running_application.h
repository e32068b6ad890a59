// NSRunningApplication: an application process of the desktop, this one included. Any thread.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/appkit_backend.h"

namespace quillet {

class NSRunningApplication {
public:
    // The application with that process identifier; none when no application has it (a
    // process that is no application, or one that has ended).
    static std::shared_ptr<NSRunningApplication> runningApplication(pid_t processIdentifier);
    // This process.
    static std::shared_ptr<NSRunningApplication> current();

    pid_t processIdentifier() const { return description_.processIdentifier; }
    const std::optional<std::string>& bundleIdentifier() const { return description_.bundleIdentifier; }
    const std::optional<std::string>& localizedName() const { return description_.localizedName; }

    explicit NSRunningApplication(RunningApplicationDescription description) : description_(std::move(description)) {}

private:
    RunningApplicationDescription description_;
};

}  // namespace quillet
