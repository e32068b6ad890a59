// SentryAdapter: the analytics back end that starts the crash reporter and leaves every event
// in its trail of breadcrumbs, so that a crash report shows what led to the crash. It is the
// program's one contact with the crash reporter; the reporter holds the state.
//
//   AnalyticsWrapper::addAdapter(SentryAdapter::shared());   // starts the crash reporter
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "analytics/analytics_adapter.h"
#include "platform/system/crash_reporter.h"

namespace quillet {

class SentryAdapter final : public AnalyticsAdapter {
public:
    struct Dependencies {
        // A uniform draw in [0, 1): whether a launch without a stored hang timeout tracks hangs.
        std::function<double()> draw;
        // The reporter that start() installs and starts; none: a LocalCrashReporter.
        std::function<std::shared_ptr<CrashReporter>()> makeReporter;
        bool isPreReleaseVersion = false;
        // Empty: the reports carry no tags.
        std::string bundleIdentifier;
        std::string dsn;
        // Empty: both request-target lists stay empty.
        std::string webHost;

        // The build's, the main bundle's and the environment's.
        static Dependencies standard();
    };

    static constexpr double kDefaultHangTimeout = 10;
    static constexpr double kHangTrackingShare = 0.1;

    explicit SentryAdapter(Dependencies dependencies = Dependencies::standard());

    static const std::shared_ptr<SentryAdapter>& shared();

    std::string identifier() const override { return "sentry"; }
    void start(const std::optional<std::string>& deviceGUID) override;
    void logEvent(std::string_view name, const std::optional<AnalyticsAttributes>& attributes,
                  AnalyticsWrapper::Flags flags) override;

    void configureOptions(CrashReporterOptions& options, const std::optional<std::string>& deviceGUID) const;
    static CrashReporterScope configureInitialScope(CrashReporterScope scope, const std::string& bundleIdentifier,
                                                    const std::optional<std::string>& deviceGUID);
    // Writes "<ISO 8601 time or (nil)>, <event identifier>" under the crash-record key.
    static void recordCrashedLastRun(const CrashEvent& event);

private:
    Dependencies dependencies_;
};

}  // namespace quillet
