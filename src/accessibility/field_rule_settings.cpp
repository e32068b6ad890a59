#include "accessibility/field_rule_settings.h"

#include "accessibility/accessibility_preference_keys.h"
#include "preferences/preferences_holder.h"

namespace quillet {

namespace Keys = AccessibilityPreferenceKeys;

SizeThresholds SizeThresholds::read(const PreferencesHolder& preferences) {
    SizeThresholds t;
    t.minimumCharacters = preferences.storedInt(Keys::minimumCharacters).value_or(t.minimumCharacters);
    t.longTextCharacters = preferences.storedInt(Keys::longTextCharacters).value_or(t.longTextCharacters);
    t.minimumHeight = preferences.storedDouble(Keys::minimumHeight).value_or(t.minimumHeight);
    t.minimumLowFieldWidth = preferences.storedDouble(Keys::minimumLowFieldWidth).value_or(t.minimumLowFieldWidth);
    t.minimumArea = preferences.storedDouble(Keys::minimumArea).value_or(t.minimumArea);
    return t;
}

const SizeThresholds& SizeThresholds::current() {
    static const SizeThresholds thresholds = read(MainAppPreferences::sharedInstance());
    return thresholds;
}

PreferenceObserver<bool>& textAreaEditorRuleSetting() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::textAreaEditorRuleEnabled, false);
    return *observer;
}

PreferenceObserver<bool>& sizeThresholdsDebugLoggingSetting() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::sizeThresholdsDebugLogging, false);
    return *observer;
}

}  // namespace quillet
