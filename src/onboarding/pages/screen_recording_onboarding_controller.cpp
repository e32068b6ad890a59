#include "onboarding/pages/screen_recording_onboarding_controller.h"

#include <chrono>
#include <utility>

#include "analytics/analytics_wrapper.h"
#include "onboarding/completed_onboarding_steps.h"
#include "onboarding/elements/stacked_element_kinds.h"
#include "platform/appkit/screen_capture_access.h"
#include "platform/concurrency/executor.h"
#include "platform/system/localized_string.h"
#include "preferences/preferences_holder.h"
#include "preferences/urlcommands/web_link.h"

namespace quillet {

namespace {

constexpr WebLinkCampaign kPrivacyCampaign{"app", "link", "screenRecordingOnboarding"};

// The explanation with its bracketed phrase linked to the privacy page, or as plain text in a
// build without a web host.
std::string explanation() {
    std::string text = NSLocalizedString(
        "Quillet can make more relevant suggestions when it has permission to take screenshots.\n"
        "These [**screenshots are never sent to us**]; they are used only to give you better completions.\n"
        "If you are asked to quit and reopen Quillet while granting permission, please do that.",
        "Onboarding. The bracketed phrase links to the privacy help page.");
    const auto open = text.find('['), close = text.find(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return text;
    if (const auto link = productWebLink(ScreenRecordingOnboardingController::kPrivacyHelpPath, kPrivacyCampaign)) {
        return text.insert(close + 1, "(" + *link + ")");
    }
    text.erase(close, 1);
    return text.erase(open, 1);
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
    : StackedElementsViewController(pageElements(), false) {
    screenRecordingAvailable_ = CGPreflightScreenCaptureAccess();
    if (screenRecordingAvailable_) return;
    // The page invalidates the timer when it goes, so a tick never sees a released page.
    checkTimer_ =
        Timer::scheduled(mainQueue(), std::chrono::seconds(1), true, [this](Timer&) { checkScreenRecording(); });
}

ScreenRecordingOnboardingController::~ScreenRecordingOnboardingController() {
    if (checkTimer_) checkTimer_->invalidate();
}

void ScreenRecordingOnboardingController::checkScreenRecording() {
    const bool granted = CGPreflightScreenCaptureAccess();
    if (granted != screenRecordingAvailable_) {
        const auto window = delegate();
        if (window) window->willChangeForwardButtonTitle();
        screenRecordingAvailable_ = granted;
        if (window) window->didChangeForwardButtonTitle();
        // Only the page on screen moves the window on; another page keeps its own pace.
        if (granted && isCurrent_ && window) window->performForwardAction(this);
    }
    if (granted && checkTimer_) {
        checkTimer_->invalidate();
        checkTimer_.reset();
    }
}

std::optional<std::string> ScreenRecordingOnboardingController::forwardButtonTitle() const {
    if (screenRecordingAvailable_) return std::nullopt;
    return NSLocalizedString("Grant Permission", "Title of a button to open Screen Recording permission dialog.");
}

bool ScreenRecordingOnboardingController::shouldGoForward() {
    if (!screenRecordingAvailable_) CGRequestScreenCaptureAccess();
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

bool ScreenRecordingOnboardingController::shouldBeSkipped() {
    return screenRecordingAvailable_ || CGPreflightScreenCaptureAccess();
}

}  // namespace quillet
