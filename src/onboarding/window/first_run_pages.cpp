/*
 * Assembles the first-run pages from the stored set of completed steps and the current state of
 * two permissions. A page is added when its type name is not in the set; the two permission pages
 * also require their permission to be missing. The order of the checks is the order of the list.
 * Pages that can be passed over go in wrapped, together with their skip delay.
 */
#include "onboarding/window/first_run_pages.h"

#include <memory>
#include <set>
#include <string>

#include "onboarding/completed_onboarding_steps.h"
#include "onboarding/pages/accessibility_onboarding_controller.h"
#include "onboarding/pages/autocomplete_onboarding_controller.h"
#include "onboarding/pages/custom_prompt_onboarding_controller.h"
#include "onboarding/pages/model_setup_onboarding_controller.h"
#include "onboarding/pages/newsletter_onboarding_controller.h"
#include "onboarding/pages/screen_recording_onboarding_controller.h"
#include "onboarding/pages/skippable_onboarding_view_controller.h"
#include "platform/accessibility/ax_trust.h"
#include "platform/appkit/screen_capture_access.h"
#include "preferences/preferences_holder.h"

namespace quillet {

namespace {

// The accessibility page waits a while before it offers Skip: without the permission nothing
// else works.
constexpr double kAccessibilitySkippableAfter = 15.0;

}  // namespace

OnboardingPages firstRunPages(const OnboardingServices& services) {
    const std::set<std::string> completed = completedOnboardingSteps(MainAppPreferences::sharedInstance());
    // The name must match the stored step exactly. With a misspelt one the page would count as
    // open however often it was completed.
    const auto open = [&](const char* type) { return !completed.contains(type); };
    OnboardingPages pages;
    if (open("AutocompleteOnboardingController")) pages.push_back(std::make_shared<AutocompleteOnboardingController>());
    // Checked without the prompt: the page explains first, the system asks later.
    if (open("AccessibilityOnboardingController") && !AXIsProcessTrustedWithOptions(false)) {
        pages.push_back(std::make_shared<SkippableOnboardingViewController>(
            std::make_shared<AccessibilityOnboardingController>(), kAccessibilitySkippableAfter));
    }
    // The preflight call only reads the permission; it does not make the system ask for it. A
    // completed step keeps the page out even while the permission is missing.
    if (open("ScreenRecordingOnboardingController") && !CGPreflightScreenCaptureAccess()) {
        // A delay of zero offers Skip without the wait the accessibility page has.
        pages.push_back(std::make_shared<SkippableOnboardingViewController>(
            std::make_shared<ScreenRecordingOnboardingController>(), 0.0));
    }
    if (open("ModelSetupOnboardingController"))
        pages.push_back(std::make_shared<ModelSetupOnboardingController>(services));
    if (open("NewsletterOnboardingController")) {
        pages.push_back(std::make_shared<SkippableOnboardingViewController>(
            std::make_shared<NewsletterOnboardingController>(), 0.0));
    }
    if (open("CustomPromptOnboardingController")) pages.push_back(std::make_shared<CustomPromptOnboardingController>());
    return pages;
}

}  // namespace quillet
