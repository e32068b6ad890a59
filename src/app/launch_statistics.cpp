/*
 * Logs a batch of analytics events per call: three go out each time, and one with the module list
 * goes out only when the digest differs from the one kept in preferences. The size of the typing
 * history comes last, from a task on the main queue that is started and left alone. The function
 * returns without waiting for that task, so its event may come later or not at all.
 */
#include "app/launch_statistics.h"

#include <cstdint>
#include <optional>
#include <string>

#include "analytics/analytics_wrapper.h"
#include "app/shell_preferences.h"
#include "diagnostics/systemfacts/loaded_modules.h"
#include "diagnostics/systemfacts/system_properties.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "preferences/preferences_holder.h"

namespace quillet {

void reportLaunchStatistics() { reportLaunchStatistics(LoadedModules::shared()); }

void reportLaunchStatistics(const LoadedModules& modules) {
    AnalyticsAttributes facts = SystemProperties::systemFacts();
    facts.insert_or_assign(std::string(LaunchStatisticsKeys::modulesDigest), modules.digest());
    AnalyticsWrapper::logEvent("LaunchStatistics.systemProperties", facts);
    AnalyticsWrapper::logEvent("LaunchStatistics.userSettings", SystemProperties::userSettings());
    AnalyticsWrapper::logEvent("LaunchStatistics.keyboardAndShortcuts", SystemProperties::keyboardAndShortcuts());
    const auto& preferences = MainAppPreferences::sharedInstance();
    // With no digest stored yet, as on a first run, the two differ and the list is sent.
    if (preferences.storedString(ShellPreferences::lastReportedModulesDigest) != modules.digest()) {
        AnalyticsWrapper::logEvent(
            "LaunchStatistics.loadedModules",
            AnalyticsAttributes{
                {std::string(LaunchStatisticsKeys::modulesList), modules.joined()},
                {std::string(LaunchStatisticsKeys::modulesDigest), modules.digest()},
                {std::string(LaunchStatisticsKeys::moduleCount), static_cast<std::int64_t>(modules.count())}});
        // Stored only after the event is logged, so a run that ends in between sends the list
        // again rather than skipping it.
        preferences.setString(modules.digest(), ShellPreferences::lastReportedModulesDigest);
    }
    // Nobody waits for it; missing statistics send nothing.
    (void)Task<void>::spawn(mainQueue(), []() -> Task<void> {
        // The lambda captures nothing, so the task does not need the caller's modules to exist by
        // the time it resumes.
        const std::optional<AnalyticsAttributes> statistics = co_await SystemProperties::onMainActor();
        if (statistics) AnalyticsWrapper::logEvent("LaunchStatistics.trainingData", *statistics);
    });
}

}  // namespace quillet
