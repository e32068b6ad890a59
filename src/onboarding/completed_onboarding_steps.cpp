/*
 * Reads and updates the set of finished onboarding steps in the preferences. Reading merges the
 * stored list with a step implied by the legacy progress number; marking starts from that merged
 * set and writes all of it back, so the implied step becomes part of the stored list.
 */
#include "onboarding/completed_onboarding_steps.h"

#include <vector>

#include "onboarding/onboarding_preference_keys.h"
#include "onboarding/window/onboarding_window_controller_v2_element.h"
#include "preferences/preferences_holder.h"

namespace quillet {

std::set<std::string> completedOnboardingSteps(const PreferencesHolder& preferences) {
    std::set<std::string> steps;
    if (const auto stored = preferences.storedStringArray(OnboardingPreferenceKeys::completedOnboardingSteps)) {
        steps.insert(stored->begin(), stored->end());
    }
    // Only the exact value counts: 50 adds the step, 100 doesn't.
    if (preferences.storedInt(OnboardingPreferenceKeys::onboardingVersion) ==
        OnboardingPreferenceKeys::kAutocompleteDoneVersion) {
        steps.insert("AutocompleteOnboardingController");
    }
    return steps;
}

void markOnboardingStepCompleted(const PreferencesHolder& preferences,
                                 const OnboardingWindowControllerV2Element& page) {
    std::set<std::string> steps = completedOnboardingSteps(preferences);
    steps.insert(page.typeName());
    // Coming from a set, the stored list is sorted and free of duplicates.
    preferences.setStringArray(std::vector<std::string>(steps.begin(), steps.end()),
                               OnboardingPreferenceKeys::completedOnboardingSteps);
}

}  // namespace quillet
