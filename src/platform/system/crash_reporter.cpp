#include "platform/system/crash_reporter.h"

#include <mutex>
#include <utility>

namespace quillet {

namespace {

class NotStartedCrashReporter final : public CrashReporter {
public:
    bool isEnabled() const override { return false; }
    void captureError(const std::exception&) override {}
};

struct ReporterSlot {
    std::mutex mutex;
    std::shared_ptr<CrashReporter> fallback = std::make_shared<NotStartedCrashReporter>();
    std::shared_ptr<CrashReporter> reporter = fallback;
};

ReporterSlot& slot() {
    static ReporterSlot s;
    return s;
}

}  // namespace

std::shared_ptr<CrashReporter> CrashReporter::shared() {
    ReporterSlot& s = slot();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.reporter;
}

void CrashReporter::install(std::shared_ptr<CrashReporter> reporter) {
    ReporterSlot& s = slot();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.reporter = reporter ? std::move(reporter) : s.fallback;
}

}  // namespace quillet
