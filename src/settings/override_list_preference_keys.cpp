/*
 * Builds the override editor's three shared Boolean observers, each a function-local static made
 * on the first call with false as its default; later calls return the same object, and C++ runs
 * the construction once even when calls race.
 */
#include "settings/override_list_preference_keys.h"

#include "preferences/preference_observer.h"

namespace quillet {

PreferenceObserver<bool>& OverrideListPreferenceKeys::showAllSettingsObserver() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(showAllSettings, false);
    return *observer;
}

PreferenceObserver<bool>& OverrideListPreferenceKeys::showDefaultOverrideEntryObserver() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(showDefaultOverrideEntry, false);
    return *observer;
}

PreferenceObserver<bool>& OverrideListPreferenceKeys::sortOverridesAlphabeticallyObserver() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(sortOverridesAlphabetically, false);
    return *observer;
}

}  // namespace quillet
