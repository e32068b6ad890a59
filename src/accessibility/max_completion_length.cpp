#include "accessibility/max_completion_length.h"

#include "preferences/preference_keys.h"

namespace quillet {

PreferenceObserver<std::int64_t>& maxCompletionLengthSetting() {
    static const auto observer = PreferenceObserver<std::int64_t>::makeIntObserver(PreferenceKeys::maxCompletionLength,
                                                                                   kDefaultMaxCompletionLength);
    return *observer;
}

}  // namespace quillet
