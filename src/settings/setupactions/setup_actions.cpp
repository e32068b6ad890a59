#include "settings/setupactions/setup_actions.h"

#include "platform/appkit/ns_workspace.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/net/url.h"
#include "platform/system/bundle.h"
#include "platform/system/localized_string.h"

namespace quillet {

namespace {

void revealApplicationInFinder() {
    NSWorkspace::shared().activateFileViewerSelectingURLs({URL::fileURL(Bundle::main().bundlePath())});
}

void open(const char* address) {
    if (const auto url = URL::string(address)) NSWorkspace::shared().openURL(*url);
}

}  // namespace

void SetupActions::openAccessibilitySettings() {
    revealApplicationInFinder();
    open(kAccessibilitySettingsURL);
}

void SetupActions::openScreenRecordingSettings() {
    revealApplicationInFinder();
    CGRequestScreenCaptureAccess();
    open(kScreenRecordingSettingsURL);
}

std::string SetupActions::screenContentsPrivacyClause() {
    return NSLocalizedString(
        "Screen contents are processed locally on your Mac and never sent to us; while Quillet records your "
        "writing, the text it read from the screen is kept with it, encrypted.",
        "Settings and onboarding: what happens to screen contents.");
}

}  // namespace quillet
