/*
 * Supplies the autocorrection settings as shared observers and converts the drawing style to and
 * from its stored name. Each accessor returns a reference to one object, so all callers see the
 * same setting. The on/off switches and the score margin use the typed helpers, while the two
 * enums pass the preferences store and their default to create. The defaults are also written in
 * the header's key comments, so change both together.
 */
#include "completion/acceptance/autocorrect_settings.h"

namespace quillet {

// These names must equal the ones in the header's rawValues table, which adsFromRawValue searches.
// A style other than fullWord comes out as "partialDiff", so a new style needs a branch here and a
// table entry.
std::string_view rawValue(ADS style) { return style == ADS::fullWord ? "fullWord" : "partialDiff"; }

std::optional<ADS> adsFromRawValue(std::string_view raw) {
    // The match is exact and case-sensitive.
    for (const auto& [value, text] : UserDefaultsRawRepresentable<ADS>::rawValues) {
        if (raw == text) return value;
    }
    // An unknown name gives no value instead of a default, which leaves the fallback to the
    // caller.
    return std::nullopt;
}

using Keys = AutocorrectPreferenceKeys;

// Function-local statics: each is built once, under the language's one-time initialisation.
PreferenceObserver<bool>& AutocorrectSettings::autocorrectEnabled() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::autocorrectEnabled, true);
    return *observer;
}
PreferenceObserver<bool>& AutocorrectSettings::autocorrectLogging() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::autocorrectLogging, false);
    return *observer;
}
PreferenceObserver<bool>& AutocorrectSettings::autocorrectLanguageGateEnabled() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::languageGateEnabled, true);
    return *observer;
}
PreferenceObserver<bool>& AutocorrectSettings::autocorrectIsolatedRecheckEnabled() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::isolatedRecheckEnabled, true);
    return *observer;
}
PreferenceObserver<double>& AutocorrectSettings::autocorrectScoreMargin() {
    // The margin is in natural log, so 0.5 asks for a guess about 1.65 times as probable as the
    // typed word (e to the power 0.5).
    static const auto observer = PreferenceObserver<double>::makeDoubleObserver(Keys::scoreMargin, 0.5);
    return *observer;
}
PreferenceObserver<bool>& AutocorrectSettings::autocorrectDisplayEnabled() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::displayEnabled, true);
    return *observer;
}
PreferenceObserver<bool>& AutocorrectSettings::previousWordCheckAfterPunctuation() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(Keys::previousWordCheckAfterPunctuation, true);
    return *observer;
}
PreferenceObserver<ADS>& AutocorrectSettings::autocorrectDisplayStyle() {
    // The default is the enum value itself, not its stored name.
    static const auto observer =
        PreferenceObserver<ADS>::create(MainAppPreferences::sharedInstance(), Keys::displayStyle, ADS::partialDiff);
    return *observer;
}
PreferenceObserver<ARM>& AutocorrectSettings::autocorrectRenderingMode() {
    static const auto observer =
        PreferenceObserver<ARM>::create(MainAppPreferences::sharedInstance(), Keys::renderingMode, ARM::strikethrough);
    return *observer;
}
PreferenceObserver<bool>& AutocorrectSettings::autocorrectTailAsContinuation() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::tailAsContinuation, true);
    return *observer;
}

}  // namespace quillet
