#include "statusmenu/status_menu_preferences.h"

#include "completion/manager/shortcut_preference_keys.h"
#include "preferences/preference_observer.h"

namespace quillet {

PreferenceObserver<std::int64_t>& StatusMenuPreferences::longPauseDurationObserver() {
    static const auto observer =
        PreferenceObserver<std::int64_t>::makeIntObserver(ShortcutPreferenceKeys::pauseDurationLong, 900);
    return *observer;
}

}  // namespace quillet
