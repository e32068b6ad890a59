#include "completion/acceptance/word_alternatives_mode.h"

namespace quillet {

std::string_view rawValue(WordAlternativesMode mode) {
    for (const auto& [value, raw] : UserDefaultsRawRepresentable<WordAlternativesMode>::rawValues) {
        if (value == mode) return raw;
    }
    return "off";
}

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

}  // namespace quillet
