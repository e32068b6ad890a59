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
// Default on: chunk regrouping in prompt loads and the chunk-layout preference of the
// best-sequence choice. One setting with the chunk map switch of the executor.
PreferenceObserver<bool>& chunkRegroupingEnabled();
// Default on: prompt loads also plan with the chunk content index.
PreferenceObserver<bool>& contentIndexPlanningSetting();
// Default 40.
PreferenceObserver<std::int64_t>& minimumRegroupGainSetting();
// Default off: fork, extension and parking diagnostics.
PreferenceObserver<bool>& sequenceForkLoggingSetting();
// Default off: the engine's debug log lines.
PreferenceObserver<bool>& generationDebugLogSetting();
// The parked store's settings: enabled (off), capacity (40), divergence window (0), pin cap
// (128), generation limit (3).
PreferenceObserver<bool>& parkedSequencesEnabledSetting();
PreferenceObserver<std::int64_t>& parkedSequenceCapacitySetting();
PreferenceObserver<std::int64_t>& parkedMaxDivergenceSetting();
PreferenceObserver<std::int64_t>& parkedPinCapSetting();
PreferenceObserver<std::int64_t>& parkedGenerationLimitSetting();
// The sampler's bans, read at each construction: tokens whose text is not UTF-8 (off), tokens
// holding an invisible or reserved character (on).
PreferenceObserver<bool>& suppressInvalidUTF8TokensSetting();
PreferenceObserver<bool>& suppressInvisibleCharacterTokensSetting();
// Default on, read once per process: lone-space tokens stand in every after-space group.
PreferenceObserver<bool>& allowStandaloneSpaceTokenSetting();
// Default off: the typing history's switch, which also turns the personalisation on.
PreferenceObserver<bool>& personalizationEnabledSetting();
// The search's bonus per appended token: factor (0) × (tokens so far + 1) ^ exponent (1).
PreferenceObserver<double>& lengthBonusFactorSetting();
PreferenceObserver<double>& lengthBonusExponentSetting();
// Default off: a timeline line at every generation-manager construction.
PreferenceObserver<bool>& generationTimelineLoggingSetting();
// The store capacity a manager is built with: 0 when parking is off, else the setting clamped
// to 0 ... 238.
int parkedCapacity();

}  // namespace GenerationSettings

}  // namespace quillet
