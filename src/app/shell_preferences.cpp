#include "app/shell_preferences.h"

#include "preferences/preference_observer.h"

namespace quillet {

PreferenceObserver<std::int64_t>& ShellPreferences::longPauseDurationObserver() {
    static const auto observer = PreferenceObserver<std::int64_t>::makeIntObserver(longPauseDuration, 900);
    return *observer;
}

}  // namespace quillet
