/*
 * Runs the telemetry start in stages: it writes two preferences whatever the user chose, stops if
 * analytics is disabled, then adds the adapters or switches them back on, and last queues two
 * delayed callbacks. Two process-wide flags without a lock, which is why the call checks for the
 * main thread, decide what happens once per process, while the preferences hold what has to
 * outlast it. The adapters and callbacks come in as parts, so a caller can pass its own.
 */
#include "app/start_telemetry.h"

#include <chrono>

#include "analytics/adapters/quillet_analytics_adapter.h"
#include "analytics/adapters/sentry_adapter.h"
#include "analytics/analytics_preference_keys.h"
#include "analytics/analytics_wrapper.h"
#include "analytics/device_identifier.h"
#include "analytics/retention_heartbeat.h"
#include "app/launch_statistics.h"
#include "app/shell_preferences.h"
#include "diagnostics/logging/lazy_json_logging.h"
#include "foundation/codecs/hex.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/system/process_info.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"

namespace quillet {

namespace {

constexpr std::string_view kCrashOnExceptions = "NSApplicationCrashOnExceptions";
bool gStarted = false;
bool gStatisticsScheduled = false;

// The first time only: a version text that differs from the stored one dates the change.
void noteOperatingSystemVersion() {
    const auto& preferences = MainAppPreferences::sharedInstance();
    const std::string version = ProcessInfo::processInfo().operatingSystemVersionString();
    const std::optional<std::string> stored = preferences.storedString(ShellPreferences::lastOperatingSystemVersion);
    // With nothing stored the optional compares unequal, so a first start goes on to store the
    // version but writes no date.
    if (stored == version) return;
    if (stored) preferences.setDate(Date::now(), ShellPreferences::operatingSystemChangeDate);
    preferences.setString(version, ShellPreferences::lastOperatingSystemVersion);
}

}  // namespace

TelemetryParts TelemetryParts::standard() {
    TelemetryParts parts;
    parts.adapters = {SentryAdapter::shared(), QuilletAnalyticsAdapter::shared()};
    parts.restarted = QuilletAnalyticsAdapter::shared();
    parts.startHeartbeat = [] { RetentionHeartbeat::shared().start(); };
    parts.reportStatistics = [] { reportLaunchStatistics(); };
    return parts;
}

void startTelemetry() { startTelemetry(TelemetryParts::standard()); }

void startTelemetry(const TelemetryParts& parts) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto& preferences = MainAppPreferences::sharedInstance();
    // Written for the platform's sake; nothing here reads it: the main queue's exception hook
    // reports and carries on.
    if (!preferences.storedObject(kCrashOnExceptions)) preferences.setBool(true, kCrashOnExceptions);
    // Storing only when no date is found keeps the first run's date through all later calls and
    // processes.
    if (!preferences.storedDate(ShellPreferences::analyticsStartDate)) {
        preferences.setDate(Date::now(), ShellPreferences::analyticsStartDate);
    }
    // Returning before either flag is set lets a later call in the same process, after an opt-in,
    // still do the complete first-time start.
    if (AnalyticsPreferenceKeys::analyticsDisabledObserver().value()) return;
    // Unreadable JSON text is logged and handed to the crash reporter.
    installLazyJSONErrorLogging();
    if (!gStarted) {
        const auto& identifier = deviceIdentifier();
        // Set before the adapters are added, because their first start already carries this
        // identifier; without one they get nullopt.
        AnalyticsWrapper::setDeviceGUID(identifier ? std::optional(hexString(*identifier)) : std::nullopt);
        for (const auto& adapter : parts.adapters) AnalyticsWrapper::addAdapter(adapter);
        gStarted = true;
        noteOperatingSystemVersion();
    } else {
        AnalyticsWrapper::setEnabled(true);
        if (parts.restarted) parts.restarted->start(AnalyticsWrapper::deviceGUID());
    }
    // This block runs on the first call that gets past the opt-out, and both delays count from
    // that call. An empty callback is left out, but the flag is set all the same, so a later call
    // cannot supply it.
    if (!gStatisticsScheduled) {
        gStatisticsScheduled = true;
        if (parts.reportStatistics) mainQueue().enqueueAfter(std::chrono::seconds(3), parts.reportStatistics);
        if (parts.startHeartbeat) mainQueue().enqueueAfter(std::chrono::seconds(5), parts.startHeartbeat);
    }
}

std::optional<Date> lastOperatingSystemChange() {
    return MainAppPreferences::sharedInstance().storedDate(ShellPreferences::operatingSystemChangeDate);
}

bool telemetryHasStarted() { return gStarted; }
void resetTelemetryForTesting() {
    gStarted = false;
    gStatisticsScheduled = false;
}

}  // namespace quillet
