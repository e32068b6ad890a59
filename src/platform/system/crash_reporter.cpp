/*
 * Keeps the process-wide reporter behind shared() and install(), seeded with one that ignores
 * errors, so callers can report before anything has been installed.
 */
#include "platform/system/crash_reporter.h"

#include <utility>

#include "foundation/installed.h"

namespace quillet {

namespace {

class NotStartedCrashReporter final : public CrashReporter {
public:
    bool isEnabled() const override { return false; }
    void captureError(const std::exception&) override {}
};

// Built on first use, so code running during static initialisation can already reach it.
Installed<CrashReporter>& slot() {
    static Installed<CrashReporter> reporter(std::make_shared<NotStartedCrashReporter>());
    return reporter;
}

}  // namespace

std::shared_ptr<CrashReporter> CrashReporter::shared() { return slot().get(); }

std::shared_ptr<CrashReporter> CrashReporter::install(std::shared_ptr<CrashReporter> reporter) {
    return slot().install(std::move(reporter));
}

}  // namespace quillet
