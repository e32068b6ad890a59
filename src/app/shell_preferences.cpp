/*
 * Each function builds its preference observer on the first call and returns that same instance by
 * reference afterwards, so all callers share one; C++ runs such a static's initialiser once, even
 * when threads race.
 */
#include "app/shell_preferences.h"

#include "preferences/preference_observer.h"

namespace quillet {

PreferenceObserver<bool>& ShellPreferences::analyticsDisabledObserver() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(analyticsDisabled, false);
    return *observer;
}

PreferenceObserver<bool>& ShellPreferences::showStatusItemObserver() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(showStatusItem, true);
    return *observer;
}

PreferenceObserver<std::int64_t>& ShellPreferences::longPauseDurationObserver() {
    static const auto observer = PreferenceObserver<std::int64_t>::makeIntObserver(longPauseDuration, 900);
    return *observer;
}

}  // namespace quillet
