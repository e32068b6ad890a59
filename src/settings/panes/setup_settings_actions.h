// What the Setup pane and the onboarding's permission pages do to help a person grant a
// permission, and the one sentence the program says about what happens to screen contents.
#pragma once

#include <string>

#include "settings/panes/setup_checklist.h"

namespace quillet {

class AnyView;
class ViewContext;

// Also the Setup pane's view: the checklist of what completions need (accessibility and a
// model) and of the optional steps, re-read from the system when it appears and each time the
// application becomes active again.
struct SetupSettingsPane {
    AnyView body(ViewContext& ctx) const;

    // The header's explanation of the first open step, as Markdown; the privacy phrase links to
    // the help page when the build has a web host.
    static std::string headerDescription(const SetupStates& states, const std::string& defaultModelName);
    // Row 2's description, the same way.
    static std::string screenRecordingRowDescription();
    // Starts the download of the default model; its progress shows through the repository.
    static void downloadDefaultModel();
    // Turns clipboard context on, reads the clipboard once (so the system lists the program as
    // a reader) and, on the next turn, tells the attention issues to look again.
    static void enableClipboardContext();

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
