// LocalCrashReporter: the crash reporter of this platform. It keeps the trail of breadcrumbs
// in memory, and on a fatal signal writes a small record (signal, time, event identifier, the
// last breadcrumbs' categories) to a file of its process opened at start. Several processes
// run at once (each link the desktop opens starts one), so every process has its own record
// file, named by its process identifier and start time and locked while it runs; a start of
// any process reports the records of the processes that have ended, once each, and removes
// each only after reporting it. Nothing leaves the machine.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/system/crash_reporter.h"

namespace quillet {

class LocalCrashReporter final : public CrashReporter {
public:
    static constexpr std::size_t kBreadcrumbLimit = 100;
    static constexpr std::size_t kErrorLimit = 20;

    struct Breadcrumb {
        BreadcrumbLevel level;
        std::string category;
        std::optional<BreadcrumbData> data;
    };

    LocalCrashReporter() = default;
    ~LocalCrashReporter() override;

    // <Logs>/app.quillet.Quillet/crash: one record-<pid>-<start> file for each process.
    static std::filesystem::path recordsFolder();
    // This run's record file; none before start and in a reporter that does not hold the
    // handlers.
    std::optional<std::filesystem::path> recordPath() const;

    void start(const std::function<void(CrashReporterOptions&)>& configure) override;
    bool isEnabled() const override;
    void setUser(const std::string& userId) override;
    void setTag(const std::string& key, const std::string& value) override;
    void addBreadcrumb(BreadcrumbLevel level, const std::string& category,
                       const std::optional<BreadcrumbData>& data) override;
    void captureError(const std::exception& error) override;
    void flush(double) override {}
    void close() override;

    // What the program gave; for the settings and tests.
    CrashReporterOptions options() const;
    std::string user() const;
    std::map<std::string, std::string> tags() const;
    std::vector<Breadcrumb> breadcrumbs() const;
    std::vector<std::string> latestErrors() const;
    std::size_t capturedErrorCount() const;
    // This run's event identifier: 32 lower-case hex digits, made at start.
    std::string eventId() const;

private:
    mutable std::mutex mutex_;
    bool enabled_ = false;
    bool ownsHandlers_ = false;
    CrashReporterOptions options_;
    std::string user_;
    CrashReporterScope scope_;
    std::deque<Breadcrumb> breadcrumbs_;
    std::deque<std::string> errors_;
    std::size_t errorCount_ = 0;
    std::string eventId_;
    std::optional<std::filesystem::path> recordPath_;
};

}  // namespace quillet
