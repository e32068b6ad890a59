/*
 * Hands out the preference observers behind the suggestion display, one accessor for each stored
 * setting. The first call to an accessor ties its key to a default; later calls return a reference
 * to that same observer, so callers share one per setting. The accessors do not depend on each
 * other and can be called in any order. The defaults passed here are repeated in the header's
 * notes, so the two have to change together.
 */
#include "completion/acceptance/suggestion_display_settings.h"

#include "preferences/preferences_holder.h"

namespace quillet {

using Keys = SuggestionDisplayPreferenceKeys;

// Function-local statics: each is built once, under the language's one-time initialisation.
PreferenceObserver<bool>& SuggestionDisplaySettings::secondaryOverlayWhenNotAtLineEnd() {
    // The const applies to the handle kept in the static, not to the observer, which callers
    // receive as a mutable reference.
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(Keys::secondaryOverlayWhenNotAtLineEnd, true);
    return *observer;
}

PreferenceObserver<bool>& SuggestionDisplaySettings::secondaryOverlayForMixedDirectionLines() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(Keys::secondaryOverlayForMixedDirectionLines, true);
    return *observer;
}

PreferenceObserver<bool>& SuggestionDisplaySettings::secondaryOverlayWhenCaretPrecedesParagraph() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(Keys::secondaryOverlayWhenCaretPrecedesParagraph, true);
    return *observer;
}

// The one switch here that defaults to false.
PreferenceObserver<bool>& SuggestionDisplaySettings::secondaryOverlayForAllRightToLeftFields() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(Keys::secondaryOverlayForAllRightToLeftFields, false);
    return *observer;
}

PreferenceObserver<bool>& SuggestionDisplaySettings::emojiSearchListEnabled() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::emojiSearchListEnabled, true);
    return *observer;
}

PreferenceObserver<bool>& SuggestionDisplaySettings::emojiSuggestionListEnabled() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::emojiSuggestionListEnabled, true);
    return *observer;
}

PreferenceObserver<bool>& SuggestionDisplaySettings::escapeShortcutEnabled() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::escapeShortcutEnabled, true);
    return *observer;
}

// Names its preference store explicitly, where the other accessors pass only a key and a default.
// The base set is empty, and "-" is the prefix that marks an entry as a removal.
SetPreferenceObserver<std::string>& SuggestionDisplaySettings::secondaryOverlayRightToLeftApplications() {
    static const auto observer = SetPreferenceObserver<std::string>::create(
        MainAppPreferences::sharedInstance(), Keys::secondaryOverlayRightToLeftApplications, {}, "-");
    return *observer;
}

PreferenceObserver<double>& SuggestionDisplaySettings::maximumListFontSize() {
    static const auto observer = PreferenceObserver<double>::makeDoubleObserver(Keys::maximumListFontSize, 16.0);
    return *observer;
}

}  // namespace quillet
