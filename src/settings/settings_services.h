// SettingsServices: the services the settings panes work with. Whoever opens the settings
// window hands them in (the application the process's own, a test its own). Each is asked for
// at each use, so a pane reaches a service when and as it would through the service's own
// accessor: none is made or read before a pane needs it, and one installed or replaced while
// the window is open is the one the panes reach.
#pragma once

#include <functional>
#include <memory>

#include "preferences/system/battery_power_manager.h"

namespace quillet {

class AppDelegateCommands;
class AppOverridesManager;
class AutostartHelper;
class CloudSyncCoordinator;
class CompletionStatsRepository;
class CrashReporter;
class ModelRepository;
class ShortcutListener;
class TrainingDataCollector;

struct SettingsServices {
    template <class T>
    using Reference = std::function<T&()>;
    // Each answers none while its service is not installed.
    template <class T>
    using Source = std::function<std::shared_ptr<T>()>;

    Reference<ModelRepository> modelRepository;
    Reference<AppOverridesManager> overridesManager;
    Reference<AutostartHelper> autostartHelper;
    Source<BatteryPowerManager> batteryPowerManager;
    Reference<const BatteryPowerManager::Settings> batterySettings;
    Source<CloudSyncCoordinator> syncCoordinator;
    Source<TrainingDataCollector> trainingDataCollector;
    Source<CompletionStatsRepository> completionStats;
    Source<CrashReporter> crashReporter;
    Source<AppDelegateCommands> appDelegate;
    Source<ShortcutListener> shortcutListener;
    // This build is a pre-release (the About pane's channel line).
    std::function<bool()> isPreReleaseVersion;
};

using SharedSettingsServices = std::shared_ptr<const SettingsServices>;

}  // namespace quillet
