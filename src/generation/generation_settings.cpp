#include "generation/generation_settings.h"

#include <algorithm>
#include <limits>

#include "generation/generation_preference_keys.h"
#include "preferences/preference_observer.h"

namespace quillet::GenerationSettings {

PreferenceObserver<bool>& resultCacheDebugLoggingSetting() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(GenerationPreferenceKeys::resultCacheDebugLogging, false);
    return *observer;
}

PreferenceObserver<std::int64_t>& resultCacheDivergedEntryQuotaSetting() {
    static const auto observer =
        PreferenceObserver<std::int64_t>::makeIntObserver(GenerationPreferenceKeys::resultCacheDivergedEntryQuota, 32);
    return *observer;
}

int resultCacheDivergedEntryQuota() {
    const std::int64_t value = resultCacheDivergedEntryQuotaSetting().value();
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<int>::max()));
}

PreferenceObserver<bool>& segmentPlanLoggingSetting() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(GenerationPreferenceKeys::segmentPlanLogging, false);
    return *observer;
}

}  // namespace quillet::GenerationSettings
