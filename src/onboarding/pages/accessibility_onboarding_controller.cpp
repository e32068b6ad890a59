#include "onboarding/pages/accessibility_onboarding_controller.h"

#include <utility>

#include "analytics/analytics_wrapper.h"
#include "onboarding/completed_onboarding_steps.h"
#include "onboarding/elements/stacked_element_kinds.h"
#include "onboarding/media/full_width_video_element.h"
#include "platform/accessibility/ax_trust.h"
#include "platform/appkit/media/av_player.h"
#include "platform/system/localized_string.h"
#include "preferences/preferences_holder.h"
#include "preferences/urlcommands/web_link.h"
#include "settings/setupactions/setup_actions.h"

namespace quillet {

namespace {

constexpr WebLinkCampaign kPrivacyCampaign{"app", "link", "accessibilityOnboarding"};

// The trust check that never makes the system ask.
bool trusted() { return AXIsProcessTrustedWithOptions(false); }

// The explanation with its bracketed phrase linked to the privacy page, or as plain text in a
// build without a web host.
std::string explanation() {
    return linkingBracketedPhrase(
        NSLocalizedString("To show completions, Quillet needs permission to use your Mac’s Accessibility features.\n\n"
                          "Quillet generates completions locally on your Mac, and [your writing stays private to you].",
                          "Onboarding. The bracketed phrase links to the privacy help page."),
        AccessibilityOnboardingController::kPrivacyHelpPath, kPrivacyCampaign);
}

StackedElements pageElements() {
    return {
        TextElement::title(NSLocalizedString("Permissions…", "Onboarding."), NSStackView::Gravity::top),
        std::make_shared<const SpacerElement>(24),
        TextElement::body(explanation(), NSStackView::Gravity::top),
    };
}

}  // namespace

AccessibilityOnboardingController::AccessibilityOnboardingController()
    : PermissionPageController(pageElements(), trusted) {
    // Below the title and the two paragraphs the page has about 300 points left: the video
    // shows at three eighths of its size (half would push it under the bottom bar).
    videoElement_ = std::make_shared<FullWidthVideoElement>(OnboardingVideo::accessibilityVentura(), CGSize{968, 768},
                                                            kVideoVisibleSize.width, kVideoVisibleSize.height,
                                                            kTextElementProperties);
    // The video keeps its visible width, centred in a row that spans the page.
    StackedElements all = elements();
    all.push_back(std::make_shared<const AlignedElement>(videoElement_, nullptr, AlignedElement::Alignment::center));
    setElements(std::move(all));
}

std::optional<std::string> AccessibilityOnboardingController::forwardButtonTitle() const {
    if (permissionAvailable()) return std::nullopt;
    return NSLocalizedString("Authorize", "Title of a button to open System Settings.");
}

bool AccessibilityOnboardingController::shouldGoForward() {
    if (permissionAvailable()) return true;
    SetupActions::openAccessibilitySettings();
    return false;
}

void AccessibilityOnboardingController::complete(bool skipping, std::function<void(bool)> completion) {
    if (completion) completion(true);
    AnalyticsWrapper::logEvent("AccessibilityOnboardingController.goForward",
                               AnalyticsAttributes{{"isSkipping", skipping}, {"accessibilityGranted", trusted()}},
                               AnalyticsWrapper::Flags(), 1.0);
    if (!skipping) markOnboardingStepCompleted(MainAppPreferences::sharedInstance(), *this);
}

void AccessibilityOnboardingController::onboardingWillAbort() {
    AnalyticsWrapper::logEvent("AccessibilityOnboardingController.aborting",
                               AnalyticsAttributes{{"accessibilityGranted", trusted()}}, AnalyticsWrapper::Flags(),
                               1.0);
}

void AccessibilityOnboardingController::didBecomeCurrent() {
    PermissionPageController::didBecomeCurrent();
    if (const auto& view = videoElement_->currentVideoPlayerView(); view && view->player()) {
        view->player()->seekToZero();
        view->player()->play();
    }
}

}  // namespace quillet
