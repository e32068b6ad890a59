/*
 * Each observer is built on the first call and shared by later callers as a reference to one
 * static object; the override gets no default, so it can be absent.
 */
#include "completion/cycle/preload_strategy_settings.h"

#include "completion/cycle/cycle_preference_keys.h"

namespace quillet {

PreferenceObserver<std::string>& PreloadStrategySettings::strategy() {
    static const auto observer =
        PreferenceObserver<std::string>::makeStringObserver(CyclePreferenceKeys::preloadStrategy, "staged");
    return *observer;
}

OptionalPreferenceObserver<std::string>& PreloadStrategySettings::strategyOverride() {
    static const auto observer =
        OptionalPreferenceObserver<std::string>::makeStringObserver(CyclePreferenceKeys::preloadStrategyOverride);
    return *observer;
}

}  // namespace quillet
