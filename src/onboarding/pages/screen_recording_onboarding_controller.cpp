#include "onboarding/pages/screen_recording_onboarding_controller.h"

#include <utility>

#include "analytics/analytics_wrapper.h"
#include "onboarding/completed_onboarding_steps.h"
#include "onboarding/elements/stacked_element_kinds.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/system/localized_string.h"
#include "preferences/preferences_holder.h"
#include "preferences/urlcommands/web_link.h"

namespace quillet {

namespace {

constexpr WebLinkCampaign kPrivacyCampaign{"app", "link", "screenRecordingOnboarding"};

// The explanation with its bracketed phrase linked to the privacy page, or as plain text in a
// build without a web host.
std::string explanation() {
    return linkingBracketedPhrase(
        NSLocalizedString(
            "Quillet can make more relevant suggestions when it has permission to take screenshots.\n"
            "These [**screenshots are never sent to us**]; they are used only to give you better completions.\n"
            "If you are asked to quit and reopen Quillet while granting permission, please do that.",
            "Onboarding. The bracketed phrase links to the privacy help page."),
        ScreenRecordingOnboardingController::kPrivacyHelpPath, kPrivacyCampaign);
}

StackedElements pageElements() {
    return {
        TextElement::title(NSLocalizedString("Screenshots?", "Onboarding."), NSStackView::Gravity::top),
        std::make_shared<const SpacerElement>(24),
        TextElement::body(explanation(), NSStackView::Gravity::top),
    };
}

}  // namespace

ScreenRecordingOnboardingController::ScreenRecordingOnboardingController()
    : PermissionPageController(pageElements(), CGPreflightScreenCaptureAccess) {}

std::optional<std::string> ScreenRecordingOnboardingController::forwardButtonTitle() const {
    if (permissionAvailable()) return std::nullopt;
    return NSLocalizedString("Grant Permission", "Title of a button to open Screen Recording permission dialog.");
}

bool ScreenRecordingOnboardingController::shouldGoForward() {
    if (!permissionAvailable()) CGRequestScreenCaptureAccess();
    return true;
}

void ScreenRecordingOnboardingController::complete(bool skipping, std::function<void(bool)> completion) {
    if (completion) completion(true);
    AnalyticsWrapper::logEvent(
        "ScreenRecordingOnboardingController.goForward",
        AnalyticsAttributes{{"isSkipping", skipping}, {"screenRecordingGranted", CGPreflightScreenCaptureAccess()}},
        AnalyticsWrapper::Flags(), 1.0);
    if (!skipping) markOnboardingStepCompleted(MainAppPreferences::sharedInstance(), *this);
}

void ScreenRecordingOnboardingController::onboardingWillAbort() {
    AnalyticsWrapper::logEvent("ScreenRecordingOnboardingController.aborting",
                               AnalyticsAttributes{{"screenRecordingGranted", CGPreflightScreenCaptureAccess()}},
                               AnalyticsWrapper::Flags(), 1.0);
}

}  // namespace quillet
