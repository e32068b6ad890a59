#include "completion/acceptance/insertion_settings.h"

#include "preferences/preferences_holder.h"

namespace quillet {

using Keys = InsertionPreferenceKeys;

// Function-local statics: each is built once, under the language's one-time initialisation.
PreferenceObserver<std::int64_t>& InsertionSettings::defaultStringInjectionChunkSize() {
    static const auto observer =
        PreferenceObserver<std::int64_t>::makeIntObserver(Keys::defaultStringInjectionChunkSize, 20);
    return *observer;
}

PreferenceObserver<double>& InsertionSettings::stringInjectionDelay() {
    static const auto observer = PreferenceObserver<double>::makeDoubleObserver(Keys::stringInjectionDelay, 0.001);
    return *observer;
}

SetPreferenceObserver<std::string>& InsertionSettings::hidTapBundleIdentifiers() {
    static const auto observer = SetPreferenceObserver<std::string>::create(MainAppPreferences::sharedInstance(),
                                                                            Keys::hidTapBundleIdentifiers, {}, "-");
    return *observer;
}

PreferenceObserver<double>& InsertionSettings::pendingEditTimeout() {
    static const auto observer = PreferenceObserver<double>::makeDoubleObserver(Keys::pendingEditTimeout, 1.0);
    return *observer;
}

bool InsertionSettings::postsKeyEventsToHIDTapForAllApps() {
    static const bool value =
        MainAppPreferences::sharedInstance().storedBool(Keys::postsKeyEventsToHIDTapForAllApps).value_or(false);
    return value;
}

std::optional<bool> InsertionSettings::pastesShortcutGlobally() {
    return MainAppPreferences::sharedInstance().storedBool(Keys::pastesShortcutGlobally);
}

}  // namespace quillet
