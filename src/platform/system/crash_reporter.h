// The crash-reporting SDK as the program sees it: one reporter per process, installed by
// whoever starts crash reporting. Until one is installed the reporter is not started: it is
// not enabled and records nothing.
#pragma once

#include <exception>
#include <memory>

namespace quillet {

class CrashReporter {
public:
    virtual ~CrashReporter() = default;

    // Whether the reporter was started and not closed since.
    virtual bool isEnabled() const = 0;

    // Records an exception that the program caught instead of letting it end the process.
    // Any thread.
    virtual void captureError(const std::exception& error) = 0;

    // The installed reporter; never null.
    static std::shared_ptr<CrashReporter> shared();
    // Installs a reporter and returns the one it replaces (none for the one that is not
    // started); null puts back the one that is not started.
    static std::shared_ptr<CrashReporter> install(std::shared_ptr<CrashReporter> reporter);
};

}  // namespace quillet
