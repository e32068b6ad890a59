// The observed settings of the generation engine, each created on first use over the shared
// store and read at every use.
#pragma once

#include <cstdint>

#include "preferences/user_defaults_object_type.h"

namespace quillet {

template <ObservablePreferenceValue T>
class PreferenceObserver;

namespace GenerationSettings {

// Default off: the result cache's debug log lines.
PreferenceObserver<bool>& resultCacheDebugLoggingSetting();
// Default 32: the most diverged unpinned entries a pruning keeps.
PreferenceObserver<std::int64_t>& resultCacheDivergedEntryQuotaSetting();
// The quota as pruning uses it: a negative value counts as 0.
int resultCacheDivergedEntryQuota();
// Default off: per-segment diagnostic lines of the reuse planners.
PreferenceObserver<bool>& segmentPlanLoggingSetting();

}  // namespace GenerationSettings

}  // namespace quillet
