// The crash-reporting SDK as the program sees it: one reporter per process, installed by
// whoever starts crash reporting. Until one is installed the reporter is not started: it is
// not enabled and records nothing.
#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "foundation/date.h"

namespace quillet {

// The scope every report carries: its tags.
struct CrashReporterScope {
    std::map<std::string, std::string> tags;
    void setTag(const std::string& key, const std::string& value) { tags[key] = value; }
};

// What the last run's crash report says about that crash.
struct CrashEvent {
    std::optional<Date> timestamp;
    std::string eventId;
};

// The options filled by the program before the reporter starts. Every option the program
// does not set keeps the default below.
struct CrashReporterOptions {
    std::string dsn;
    std::string environment = "production";
    bool enableAppHangTracking = true;
    double appHangTimeoutInterval = 2;
    double tracesSampleRate = 0;
    bool enableNetworkBreadcrumbs = true;
    std::vector<std::string> tracePropagationTargets;
    std::vector<std::string> failedRequestTargets;
    bool enableCoreDataTracing = true;
    std::function<void(const CrashEvent&)> onCrashedLastRun;
    std::function<CrashReporterScope(CrashReporterScope)> initialScope;
};

// A breadcrumb's data: plain JSON values by name.
using BreadcrumbData = std::map<std::string, nlohmann::json>;

enum class BreadcrumbLevel { debug, info, warning, error, fatal };

class CrashReporter {
public:
    virtual ~CrashReporter() = default;

    // Calls configure with the defaults, then starts reporting; a crash of the last run is
    // handed to the options' onCrashedLastRun within this call.
    virtual void start(const std::function<void(CrashReporterOptions&)>& /*configure*/) {}
    // Whether the reporter was started and not closed since.
    virtual bool isEnabled() const = 0;
    virtual void setUser(const std::string& /*userId*/) {}
    virtual void setTag(const std::string& /*key*/, const std::string& /*value*/) {}
    // Any thread.
    virtual void addBreadcrumb(BreadcrumbLevel /*level*/, const std::string& /*category*/,
                               const std::optional<BreadcrumbData>& /*data*/) {}

    // Records an exception that the program caught instead of letting it end the process.
    // Any thread.
    virtual void captureError(const std::exception& error) = 0;
    // Sends what is pending, waiting at most timeout seconds.
    virtual void flush(double /*timeout*/) {}
    virtual void close() {}

    // The installed reporter; never null.
    static std::shared_ptr<CrashReporter> shared();
    // Installs a reporter and returns the one it replaces (none for the one that is not
    // started); null puts back the one that is not started.
    static std::shared_ptr<CrashReporter> install(std::shared_ptr<CrashReporter> reporter);
};

}  // namespace quillet
