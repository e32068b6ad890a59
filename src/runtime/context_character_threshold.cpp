/*
 * Looks the threshold up in the preference store and falls back to a default when no integer is
 * there.
 */
#include "runtime/context_character_threshold.h"

#include "preferences/preferences_holder.h"
#include "runtime/runtime_preference_keys.h"

namespace quillet {

namespace {
constexpr std::int64_t kDefaultThreshold = 200;
}  // namespace

std::int64_t contextCharacterThreshold() {
    // Being static, it ignores a preference changed after the first call until the process
    // restarts.
    static const std::int64_t threshold = MainAppPreferences::sharedInstance()
                                              .storedInt(RuntimePreferenceKeys::contextCharacterThreshold)
                                              .value_or(kDefaultThreshold);
    return threshold;
}

}  // namespace quillet
