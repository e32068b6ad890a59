#include "completion/manager/escape_behavior.h"

#include "completion/manager/shortcut_preference_keys.h"

namespace quillet {

namespace {

struct Texts {
    EscapeBehavior behavior;
    std::string_view title;
    std::string_view comment;
};

constexpr Texts kTexts[] = {
    {EscapeBehavior::pauseBriefly, "Pause completions for a few seconds",
     "Escape-key picker: a single Escape briefly pauses completions, which then resume on their own."},
    {EscapeBehavior::offUntilAppSwitch, "Turn completions off until I switch apps",
     "Escape-key picker: a single Escape turns completions off in the current app until the user switches apps."},
    {EscapeBehavior::passToApp, "Do nothing (always send Escape to the app)",
     "Escape-key picker: Quillet never intercepts Escape; every press reaches the app."},
};

const Texts& textsOf(EscapeBehavior behavior) {
    for (const auto& texts : kTexts) {
        if (texts.behavior == behavior) return texts;
    }
    return kTexts[0];
}

}  // namespace

std::string_view rawValue(EscapeBehavior behavior) {
    for (const auto& [value, raw] : UserDefaultsRawRepresentable<EscapeBehavior>::rawValues) {
        if (value == behavior) return raw;
    }
    return "pauseBriefly";
}

std::optional<EscapeBehavior> escapeBehaviorFromRawValue(std::string_view raw) {
    for (const auto& [value, text] : UserDefaultsRawRepresentable<EscapeBehavior>::rawValues) {
        if (raw == text) return value;
    }
    return std::nullopt;
}

// No translation table exists yet: the English title is the lookup's fallback.
std::string_view description(EscapeBehavior behavior) { return textsOf(behavior).title; }

std::string_view translatorComment(EscapeBehavior behavior) { return textsOf(behavior).comment; }

PreferenceObserver<EscapeBehavior>& escapeBehaviorSetting() {
    static const auto observer = PreferenceObserver<EscapeBehavior>::create(
        MainAppPreferences::sharedInstance(), ShortcutPreferenceKeys::escapeBehavior, EscapeBehavior::pauseBriefly);
    return *observer;
}

PreferenceObserver<std::int64_t>& escapePauseDurationSetting() {
    static const auto observer =
        PreferenceObserver<std::int64_t>::makeIntObserver(ShortcutPreferenceKeys::escapePauseDuration, 5);
    return *observer;
}

PreferenceObserver<bool>& escapeOnlyWhileSuggestionShownSetting() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(ShortcutPreferenceKeys::escapeOnlyWhileSuggestionShown, true);
    return *observer;
}

}  // namespace quillet
