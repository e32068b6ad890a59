/*
 * Turns the mode to and from its stored text and hands out the observers through which the
 * word-alternatives settings are read. Both conversions walk the one table in the header, so a new
 * mode needs a row there. Each observer is a function-local static, built on the first call and
 * shared by later callers.
 */
#include "completion/acceptance/word_alternatives_mode.h"

#include <algorithm>

namespace quillet {

// The fallback is reached only by a value with no row in the table, and it reads as the default
// mode.
std::string_view rawValue(WordAlternativesMode mode) {
    for (const auto& [value, raw] : UserDefaultsRawRepresentable<WordAlternativesMode>::rawValues) {
        if (value == mode) return raw;
    }
    return "off";
}

// Compares contents exactly, with no trimming or case folding; no match gives none, which leaves
// the default to the caller.
std::optional<WordAlternativesMode> wordAlternativesModeFromRawValue(std::string_view raw) {
    for (const auto& [value, text] : UserDefaultsRawRepresentable<WordAlternativesMode>::rawValues) {
        if (raw == text) return value;
    }
    return std::nullopt;
}

PreferenceObserver<WordAlternativesMode>& wordAlternativesModeSetting() {
    static const auto observer = PreferenceObserver<WordAlternativesMode>::create(
        MainAppPreferences::sharedInstance(), kWordAlternativesModeKey, WordAlternativesMode::off);
    return *observer;
}

PreferenceObserver<double>& WordAlternativesSettings::pauseDelay() {
    static const auto observer =
        PreferenceObserver<double>::makeDoubleObserver(WordAlternativesPreferenceKeys::pauseDelay, 2.0);
    return *observer;
}

PreferenceObserver<bool>& WordAlternativesSettings::leadWithSuggestedWord() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(WordAlternativesPreferenceKeys::leadWithSuggestedWord, true);
    return *observer;
}

// Returns a plain number instead of the observer, so callers cannot get round the clamp. The clamp
// is done in 64 bits before the cast: a stored 2^40 becomes 9, not whatever its low bits hold.
int WordAlternativesSettings::searchWidth() {
    static const auto observer =
        PreferenceObserver<std::int64_t>::makeIntObserver(WordAlternativesPreferenceKeys::searchWidth, 8);
    return static_cast<int>(std::clamp<std::int64_t>(observer->value(), 1, 9));
}

PreferenceObserver<std::int64_t>& WordAlternativesSettings::maxCompletionLength() {
    static const auto observer =
        PreferenceObserver<std::int64_t>::makeIntObserver(WordAlternativesPreferenceKeys::maxCompletionLength, 16);
    return *observer;
}

}  // namespace quillet
