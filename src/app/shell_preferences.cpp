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

}  // namespace quillet
