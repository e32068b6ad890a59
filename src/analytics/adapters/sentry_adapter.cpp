/*
 * Builds a crash reporter from injected dependencies and stored preferences, then forwards logged
 * events to it. start() makes the reporter, installs it as the shared one and passes
 * configureOptions to it as a callback. logEvent reaches the reporter through
 * CrashReporter::shared() and not through a member, so breadcrumbs land in the reporter made here
 * only after start(). The adapter itself keeps nothing but its dependencies.
 */
#include "analytics/adapters/sentry_adapter.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <random>
#include <utility>

#include "analytics/analytics_preference_keys.h"
#include "build_config.h"
#include "foundation/environment/environment.h"
#include "foundation/json/iso8601_date_formatter.h"
#include "platform/system/bundle.h"
#include "platform/system/local_crash_reporter.h"
#include "preferences/preferences_holder.h"

namespace quillet {

SentryAdapter::Dependencies SentryAdapter::Dependencies::standard() {
    Dependencies dependencies;
    dependencies.draw = [] {
        // One engine per thread, seeded on that thread's first draw, so concurrent draws share no
        // state and need no lock.
        static thread_local std::mt19937_64 engine{std::random_device{}()};
        return std::uniform_real_distribution<double>(0, 1)(engine);
    };
    dependencies.isPreReleaseVersion = Environment::shared().isPreReleaseVersion;
    dependencies.bundleIdentifier = Bundle::main().bundleIdentifier();
    dependencies.dsn = QUILLET_CRASH_DSN;
    dependencies.webHost = QUILLET_WEB_HOST;
    return dependencies;
}

SentryAdapter::SentryAdapter(Dependencies dependencies) : dependencies_(std::move(dependencies)) {
    // Filled in here and not in standard(), so hand-built dependencies without a factory get the
    // default too.
    if (!dependencies_.makeReporter) {
        dependencies_.makeReporter = [] { return std::make_shared<LocalCrashReporter>(); };
    }
}

const std::shared_ptr<SentryAdapter>& SentryAdapter::shared() {
    static const std::shared_ptr<SentryAdapter> adapter = std::make_shared<SentryAdapter>();
    return adapter;
}

void SentryAdapter::start(const std::optional<std::string>& deviceGUID) {
    auto reporter = dependencies_.makeReporter();
    CrashReporter::install(reporter);
    // The callback holds deviceGUID by reference, so the reporter has to run it before this call
    // returns.
    reporter->start([&](CrashReporterOptions& options) { configureOptions(options, deviceGUID); });
    if (deviceGUID) reporter->setUser("device:" + *deviceGUID);
}

void SentryAdapter::configureOptions(CrashReporterOptions& options,
                                     const std::optional<std::string>& deviceGUID) const {
    options.dsn = dependencies_.dsn;
    options.environment = dependencies_.isPreReleaseVersion ? "beta" : "production";

    const auto& preferences = MainAppPreferences::sharedInstance();
    // Presence is tested apart from the value, so a stored text is not mistaken for nothing
    // stored. With nothing stored the draw decides: 0.0999 is below the share of 0.1 and tracks
    // hangs with a timeout of 10, while 0.1 itself does not. A stored 2.5 gives 2.5 whatever the
    // draw.
    if (!preferences.storedObject(AnalyticsPreferenceKeys::appHangTimeout)) {
        options.enableAppHangTracking = dependencies_.draw() < kHangTrackingShare;
        if (options.enableAppHangTracking) options.appHangTimeoutInterval = kDefaultHangTimeout;
    } else if (auto timeout = preferences.storedDouble(AnalyticsPreferenceKeys::appHangTimeout);
               timeout && std::isfinite(*timeout) && *timeout > 0) {
        options.enableAppHangTracking = true;
        options.appHangTimeoutInterval = *timeout;
    } else {
        // 0, negative, not a number, or not a number at all.
        options.enableAppHangTracking = false;
    }

    options.tracesSampleRate = 0.01;
    options.enableNetworkBreadcrumbs = false;
    // Emptied first, so targets the options arrived with do not survive when there is no web host.
    options.tracePropagationTargets.clear();
    options.failedRequestTargets.clear();
    if (!dependencies_.webHost.empty()) {
        options.tracePropagationTargets = {dependencies_.webHost};
        options.failedRequestTargets = {dependencies_.webHost};
    }
    options.enableCoreDataTracing = false;
    options.onCrashedLastRun = &SentryAdapter::recordCrashedLastRun;
    if (!dependencies_.bundleIdentifier.empty()) {
        // Both values are captured as copies, because the reporter may keep the function after the
        // deviceGUID reference has ended.
        options.initialScope = [bundleIdentifier = dependencies_.bundleIdentifier,
                                deviceGUID](CrashReporterScope scope) {
            return configureInitialScope(std::move(scope), bundleIdentifier, deviceGUID);
        };
    }
}

CrashReporterScope SentryAdapter::configureInitialScope(CrashReporterScope scope, const std::string& bundleIdentifier,
                                                        const std::optional<std::string>& deviceGUID) {
    scope.setTag("bundle_identifier", bundleIdentifier);
    if (deviceGUID) scope.setTag("device_guid", *deviceGUID);
    return scope;
}

void SentryAdapter::recordCrashedLastRun(const CrashEvent& event) {
    // Each recorded crash replaces the one before it, as there is a single key. A crash without a
    // timestamp is still recorded.
    const std::string time = event.timestamp ? ISO8601DateFormatter().string(*event.timestamp) : "(nil)";
    MainAppPreferences::sharedInstance().setString(time + ", " + event.eventId, AnalyticsPreferenceKeys::crashRecord);
}

void SentryAdapter::logEvent(std::string_view name, const std::optional<AnalyticsAttributes>& attributes,
                             AnalyticsWrapper::Flags) {
    // An event without attributes leaves the data unset, whereas an empty attribute map gives data
    // that is present but empty.
    std::optional<BreadcrumbData> data;
    if (attributes) {
        data.emplace();
        for (const auto& [key, value] : *attributes) data->emplace(key, value.jsonValue().encode());
    }
    CrashReporter::shared()->addBreadcrumb(BreadcrumbLevel::info, std::string(name), data);
}

}  // namespace quillet
