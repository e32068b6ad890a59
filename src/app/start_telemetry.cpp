#include "app/start_telemetry.h"

#include <chrono>

#include "analytics/adapters/quillet_analytics_adapter.h"
#include "analytics/adapters/sentry_adapter.h"
#include "analytics/analytics_wrapper.h"
#include "analytics/device_identifier.h"
#include "analytics/retention_heartbeat.h"
#include "app/shell_preferences.h"
#include "diagnostics/logging/lazy_json_logging.h"
#include "foundation/codecs/hex.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"

namespace quillet {

namespace {

constexpr std::string_view kCrashOnExceptions = "NSApplicationCrashOnExceptions";
bool gStarted = false;

}  // namespace

TelemetryParts TelemetryParts::standard() {
    TelemetryParts parts;
    parts.adapters = {SentryAdapter::shared(), QuilletAnalyticsAdapter::shared()};
    parts.restarted = QuilletAnalyticsAdapter::shared();
    parts.startHeartbeat = [] { RetentionHeartbeat::shared().start(); };
    return parts;
}

void startTelemetry() { startTelemetry(TelemetryParts::standard()); }

void startTelemetry(const TelemetryParts& parts) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto& preferences = MainAppPreferences::sharedInstance();
    // Written for the platform's sake; nothing here reads it: the main queue's exception hook
    // reports and carries on.
    if (!preferences.storedObject(kCrashOnExceptions)) preferences.setBool(true, kCrashOnExceptions);
    if (ShellPreferences::analyticsDisabledObserver().value()) return;
    // Unreadable JSON text is logged and handed to the crash reporter.
    installLazyJSONErrorLogging();
    if (!gStarted) {
        const auto& identifier = deviceIdentifier();
        AnalyticsWrapper::setDeviceGUID(identifier ? std::optional(hexString(*identifier)) : std::nullopt);
        for (const auto& adapter : parts.adapters) AnalyticsWrapper::addAdapter(adapter);
        gStarted = true;
        if (parts.startHeartbeat) mainQueue().enqueueAfter(std::chrono::seconds(5), parts.startHeartbeat);
        return;
    }
    AnalyticsWrapper::setEnabled(true);
    if (parts.restarted) parts.restarted->start(AnalyticsWrapper::deviceGUID());
}

bool telemetryHasStarted() { return gStarted; }
void resetTelemetryForTesting() { gStarted = false; }

}  // namespace quillet
