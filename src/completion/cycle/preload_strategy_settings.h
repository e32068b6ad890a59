// The preload strategy's settings: its name and an optional name that replaces it. Only the
// latency telemetry's envelope reads them, so that figures of two strategies stay apart.
#pragma once

#include <string>

#include "preferences/optional_preference_observer.h"
#include "preferences/preference_observer.h"

namespace quillet {

struct PreloadStrategySettings {
    static PreferenceObserver<std::string>& strategy();  // default "staged"
    static OptionalPreferenceObserver<std::string>& strategyOverride();
};

}  // namespace quillet
