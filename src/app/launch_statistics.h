// reportLaunchStatistics: a few seconds after the telemetry's first start, the machine and
// system facts (with the loaded modules' digest), the user's settings, the keyboard and
// shortcuts, the loaded modules themselves when their digest changed since the last report,
// and the size of the typing history when it can be counted. Main queue.
#pragma once

#include <string_view>

namespace quillet {

class LoadedModules;

struct LaunchStatisticsKeys {
    // Attribute keys. Sent to the service: never rename one.
    static constexpr std::string_view modulesDigest = "loadedModulesDigest";
    static constexpr std::string_view modulesList = "loadedModules";
    static constexpr std::string_view moduleCount = "loadedModuleCount";
};

void reportLaunchStatistics();
// Over a given modules snapshot.
void reportLaunchStatistics(const LoadedModules& modules);

}  // namespace quillet
