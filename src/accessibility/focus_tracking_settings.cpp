#include "accessibility/focus_tracking_settings.h"

#include "accessibility/accessibility_preference_keys.h"
#include "preferences/preferences_holder.h"

namespace quillet {

namespace Keys = AccessibilityPreferenceKeys;

PreferenceObserver<bool>& pollingOnlyFocusTrackingSetting() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::pollingOnlyFocusTracking, false);
    return *observer;
}

PreferenceObserver<double>& focusedElementPollingIntervalSetting() {
    static const auto observer =
        PreferenceObserver<double>::makeDoubleObserver(Keys::focusedElementPollingInterval, 1.0);
    return *observer;
}

PreferenceObserver<bool>& focusTraceLoggingSetting() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::focusTraceLoggingEnabled, false);
    return *observer;
}

SetPreferenceObserver<std::string>& enhancedUIExemptApplicationsSetting() {
    static const auto observer = SetPreferenceObserver<std::string>::create(
        MainAppPreferences::sharedInstance(), Keys::enhancedUIExemptApplications,
        {"com.apple.Safari", "com.apple.SafariTechnologyPreview"}, "-");
    return *observer;
}

PreferenceObserver<bool>& codeEditorEnhancedUISetting() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::codeEditorEnhancedUIEnabled, false);
    return *observer;
}

PreferenceObserver<bool>& googleDocsPromptDisabledSetting() {
    static const auto observer = PreferenceObserver<bool>::makeBoolObserver(Keys::googleDocsPromptDisabled, false);
    return *observer;
}

}  // namespace quillet
