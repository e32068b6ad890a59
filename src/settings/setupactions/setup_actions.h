// What the Setup pane, the Context pane and the onboarding's permission pages do to help a
// person grant a permission, and the one sentence the program says about what happens to screen
// contents. Below both the settings and the onboarding, so neither includes the other for it.
#pragma once

#include <string>

namespace quillet {

struct SetupActions {
    // Shows the program in a Finder window, to drag onto the list, then opens the
    // Accessibility privacy pane.
    static void openAccessibilitySettings();
    // Shows the program in the Finder, asks the system for screen capture access, then opens
    // the Screen Recording privacy pane.
    static void openScreenRecordingSettings();

    // The privacy clause about screen contents, localised; the Setup and Context panes and
    // the onboarding show this text and no other wording of it.
    static std::string screenContentsPrivacyClause();

    static constexpr const char* kAccessibilitySettingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
    static constexpr const char* kScreenRecordingSettingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
};

}  // namespace quillet
