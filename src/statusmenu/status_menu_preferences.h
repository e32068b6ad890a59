// The status menu's own settings.
#pragma once

#include <cstdint>

#include "preferences/preference_observer.h"

namespace quillet {

struct StatusMenuPreferences {
    // The status menu's second pause duration (ShortcutPreferenceKeys::pauseDurationLong,
    // default 900), created on first use, which comes after the preferences are installed.
    static PreferenceObserver<std::int64_t>& longPauseDurationObserver();
};

}  // namespace quillet
