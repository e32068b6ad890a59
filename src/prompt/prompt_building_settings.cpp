/*
 * Defines the accessors through which prompt building reaches its preferences. Each call hands out
 * one shared observer, tied to a stored key and a fallback, so a value set through it is seen by
 * later callers in the process.
 */
#include "prompt/prompt_building_settings.h"

#include "preferences/preference_keys.h"
#include "prompt/prompt_preference_keys.h"

namespace quillet {

namespace {

using Keys = PromptPreferenceKeys;

}  // namespace

// The function-local static is initialised once, even when several threads make the first call
// together, and later calls return the same object. Callers may therefore keep the reference,
// which stays valid until the program's static objects are destroyed.
#define QUILLET_PROMPT_SETTING(name, type, maker, key, fallback)                     \
    PreferenceObserver<type>& PromptBuildingSettings::name() {                       \
        static const auto observer = PreferenceObserver<type>::maker(key, fallback); \
        return *observer;                                                            \
    }

QUILLET_PROMPT_SETTING(useFilteredEmojiSearch, bool, makeBoolObserver, Keys::useFilteredEmojiSearch, true)
QUILLET_PROMPT_SETTING(splitPromptEnabled, bool, makeBoolObserver, Keys::splitPromptEnabled, true)
QUILLET_PROMPT_SETTING(splitWithoutNearAfterText, bool, makeBoolObserver, Keys::splitWithoutNearAfterText, false)
QUILLET_PROMPT_SETTING(nearBeforeCursorWindowTokens, std::int64_t, makeIntObserver, Keys::nearBeforeCursorWindowTokens,
                       64)
QUILLET_PROMPT_SETTING(nearAfterCursorMaxTokens, std::int64_t, makeIntObserver, Keys::nearAfterCursorMaxTokens, 48)
// The same stored setting as the engine's switch, so that the two always agree.
QUILLET_PROMPT_SETTING(chunkRegroupingEnabled, bool, makeBoolObserver, PreferenceKeys::kvShiftReuseEnabled, true)
QUILLET_PROMPT_SETTING(promptDebugLoggingEnabled, bool, makeBoolObserver, Keys::promptDebugLoggingEnabled, false)

#undef QUILLET_PROMPT_SETTING

}  // namespace quillet
