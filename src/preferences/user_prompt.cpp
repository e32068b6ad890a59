#include "preferences/user_prompt.h"

#include "foundation/text/text_normalization.h"
#include "preferences/preference_keys.h"

namespace quillet {

std::optional<std::string> userPrompt(const PreferencesHolder& preferences) {
    const auto stored = preferences.storedString(PreferenceKeys::userPrompt);
    if (!stored) return std::nullopt;
    return nonEmptyTrimmed(*stored);
}

PreferencesHolder::WriteProblem setUserPrompt(const PreferencesHolder& preferences,
                                              std::optional<std::string_view> text) {
    const auto trimmed = text ? nonEmptyTrimmed(*text) : std::nullopt;
    if (!trimmed) return preferences.removeValue(PreferenceKeys::userPrompt);
    return preferences.setString(*trimmed, PreferenceKeys::userPrompt);
}

}  // namespace quillet
