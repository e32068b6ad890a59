// The maximum completion length: how many steps a completion may take, an observed integer
// over the shared store (default 4), read from any thread.
#pragma once

#include <cstdint>

#include "preferences/preference_observer.h"

namespace quillet {

inline constexpr std::int64_t kDefaultMaxCompletionLength = 4;

PreferenceObserver<std::int64_t>& maxCompletionLengthSetting();

}  // namespace quillet
