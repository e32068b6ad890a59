/*
 * Creates one observer for each engine setting, tying a stored key to its fallback value. Each
 * accessor makes its observer on the first call, keeps it in a function-local static and returns
 * the same object from then on, so callers share it and see later changes through value(). Two
 * functions at either end go further and turn a raw 64-bit setting into a bounded int for the
 * engine.
 */
#include "generation/generation_settings.h"

#include <algorithm>
#include <limits>

#include "generation/generation_preference_keys.h"
#include "preferences/preference_keys.h"
#include "preferences/preference_observer.h"
#include "prompt/prompt_preference_keys.h"

namespace quillet::GenerationSettings {

PreferenceObserver<bool>& resultCacheDebugLoggingSetting() {
    // A local static is initialized once, even when several threads make the first call together.
    // The const applies to the handle, not to the observer, so callers can still set the value.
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
    // Clamps in 64 bits before narrowing. A stored -5 becomes 0 and 5000000000 becomes 2147483647,
    // where a bare cast could wrap to an unrelated number.
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<int>::max()));
}

PreferenceObserver<bool>& segmentPlanLoggingSetting() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(GenerationPreferenceKeys::segmentPlanLogging, false);
    return *observer;
}

// Each use defines a separate function with a static of its own, so two settings never share an
// observer. The macros are undefined again after the last accessor.
#define QUILLET_BOOL_SETTING(name, key, fallback)                                               \
    PreferenceObserver<bool>& name() {                                                          \
        static const auto observer = PreferenceObserver<bool>::makeBoolObserver(key, fallback); \
        return *observer;                                                                       \
    }
#define QUILLET_INT_SETTING(name, key, fallback)                                                       \
    PreferenceObserver<std::int64_t>& name() {                                                         \
        static const auto observer = PreferenceObserver<std::int64_t>::makeIntObserver(key, fallback); \
        return *observer;                                                                              \
    }

// The fallback applies when nothing is stored for the key. The defaults are also stated in the
// header's comments, so a change here has to be made there too.
QUILLET_BOOL_SETTING(chunkRegroupingEnabled, PreferenceKeys::kvShiftReuseEnabled, true)
QUILLET_BOOL_SETTING(contentIndexPlanningSetting, PreferenceKeys::contentIndexReuseEnabled, true)
QUILLET_INT_SETTING(minimumRegroupGainSetting, GenerationPreferenceKeys::minimumRegroupGain, 40)
QUILLET_BOOL_SETTING(sequenceForkLoggingSetting, GenerationPreferenceKeys::sequenceForkLogging, false)
QUILLET_BOOL_SETTING(generationDebugLogSetting, GenerationPreferenceKeys::generationDebugLog, false)
QUILLET_BOOL_SETTING(parkedSequencesEnabledSetting, GenerationPreferenceKeys::parkedSequencesEnabled, false)
QUILLET_INT_SETTING(parkedSequenceCapacitySetting, GenerationPreferenceKeys::parkedSequenceCapacity, 40)
QUILLET_INT_SETTING(parkedMaxDivergenceSetting, GenerationPreferenceKeys::parkedMaxDivergence, 0)
QUILLET_INT_SETTING(parkedPinCapSetting, GenerationPreferenceKeys::parkedPinCap, 128)
QUILLET_INT_SETTING(parkedGenerationLimitSetting, GenerationPreferenceKeys::parkedGenerationLimit, 3)
QUILLET_BOOL_SETTING(suppressInvalidUTF8TokensSetting, GenerationPreferenceKeys::suppressInvalidUTF8Tokens, false)
QUILLET_BOOL_SETTING(suppressInvisibleCharacterTokensSetting,
                     GenerationPreferenceKeys::suppressInvisibleCharacterTokens, true)
QUILLET_BOOL_SETTING(allowStandaloneSpaceTokenSetting, GenerationPreferenceKeys::allowStandaloneSpaceToken, true)
QUILLET_BOOL_SETTING(personalizationEnabledSetting, PromptPreferenceKeys::trainingDataEnabled, false)
QUILLET_BOOL_SETTING(generationTimelineLoggingSetting, GenerationPreferenceKeys::generationTimelineLogging, false)

PreferenceObserver<double>& lengthBonusFactorSetting() {
    // With the fallback of 0 the length bonus is 0 whatever the exponent. A factor of 0.5 with
    // exponent 1 gives 0.5 * 3 = 1.5 when two tokens are already there.
    static const auto observer =
        PreferenceObserver<double>::makeDoubleObserver(GenerationPreferenceKeys::lengthBonusFactor, 0.0);
    return *observer;
}

PreferenceObserver<double>& lengthBonusExponentSetting() {
    static const auto observer =
        PreferenceObserver<double>::makeDoubleObserver(GenerationPreferenceKeys::lengthBonusExponent, 1.0);
    return *observer;
}

#undef QUILLET_BOOL_SETTING
#undef QUILLET_INT_SETTING

// The switch comes first: with parking off the result is 0, whatever capacity is stored. With it
// on, 40 stays 40, 300 becomes 238 and -5 becomes 0, which again means no parked slots.
int parkedCapacity() {
    if (!parkedSequencesEnabledSetting().value()) return 0;
    return static_cast<int>(std::clamp<std::int64_t>(parkedSequenceCapacitySetting().value(), 0, 238));
}

}  // namespace quillet::GenerationSettings
