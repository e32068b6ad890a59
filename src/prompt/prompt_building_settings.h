// The settings prompt building reads at every build, each an observed preference made on first
// use.
#pragma once

#include <cstdint>

#include "preferences/preference_observer.h"

namespace quillet {

struct PromptBuildingSettings {
    static PreferenceObserver<bool>& useFilteredEmojiSearch();     // true
    static PreferenceObserver<bool>& splitPromptEnabled();         // true
    static PreferenceObserver<bool>& splitWithoutNearAfterText();  // false
    // The near windows in tokens of 6 characters: 64 before the caret, 48 after it.
    static PreferenceObserver<std::int64_t>& nearBeforeCursorWindowTokens();
    static PreferenceObserver<std::int64_t>& nearAfterCursorMaxTokens();
    // The engine's chunk-regrouping switch: without it prompts carry no chunk map.
    static PreferenceObserver<bool>& chunkRegroupingEnabled();     // true
    static PreferenceObserver<bool>& promptDebugLoggingEnabled();  // false
};

}  // namespace quillet
