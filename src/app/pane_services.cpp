/*
 * Binds the settings and onboarding windows to the process's shared objects. Each service is a
 * small function that fetches its object when called, so building the table touches none of them
 * and a later call sees whatever is current then. Callers get a constant table under shared
 * ownership, and each call here makes a new one.
 */
#include "app/pane_services.h"

#include "completion/manager/shortcut_listener.h"
#include "foundation/environment/environment.h"
#include "history/training_data_collector.h"
#include "models/model_repository.h"
#include "platform/system/crash_reporter.h"
#include "preferences/system/autostart_helper.h"
#include "preferences/urlcommands/url_command_services.h"
#include "storage/overrides/app_overrides_manager.h"
#include "sync/cloud_sync_coordinator.h"
#include "telemetry/statistics/completion_stats_repository.h"

namespace quillet {

std::shared_ptr<const SettingsServices> processSettingsServices() {
    // The fields are named and must stay in the order the struct declares them. Getters that hand
    // out a reference spell out their return type, because a plain lambda would return a copy
    // instead.
    return std::make_shared<const SettingsServices>(SettingsServices{
        .modelRepository = []() -> ModelRepository& { return ModelRepository::shared(); },
        .overridesManager = []() -> AppOverridesManager& { return AppOverridesManager::shared(); },
        .autostartHelper = []() -> AutostartHelper& { return AutostartHelper::shared(); },
        .batteryPowerManager = [] { return BatteryPowerManager::shared(); },
        .batterySettings = []() -> const BatteryPowerManager::Settings& {
            return BatteryPowerManager::Settings::shared();
        },
        .syncCoordinator = [] { return CloudSyncCoordinator::shared(); },
        .trainingDataCollector = [] { return TrainingDataCollector::shared(); },
        .completionStats = [] { return CompletionStatsRepository::shared(); },
        .crashReporter = [] { return CrashReporter::shared(); },
        .appDelegate = [] { return AppDelegateCommands::current(); },
        .shortcutListener = [] { return ShortcutListener::current(); },
        .isPreReleaseVersion = [] { return Environment::shared().isPreReleaseVersion; },
    });
}

std::shared_ptr<const OnboardingServices> processOnboardingServices() {
    // Filled by position, so the repository getter has to remain the struct's first field.
    return std::make_shared<const OnboardingServices>(
        OnboardingServices{[]() -> ModelRepository& { return ModelRepository::shared(); }});
}

}  // namespace quillet
