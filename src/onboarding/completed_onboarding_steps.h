// The completed-steps bookkeeping: which onboarding pages were finished, by their type names,
// so that the first-run page list leaves them out. Main thread.
#pragma once

#include <set>
#include <string>

namespace quillet {

class OnboardingWindowControllerV2Element;
class PreferencesHolder;

// The stored list (a value of another type reads as empty), with
// "AutocompleteOnboardingController" when the legacy progress value is 50.
std::set<std::string> completedOnboardingSteps(const PreferencesHolder& preferences);
// Adds the page's type name and stores the list back.
void markOnboardingStepCompleted(const PreferencesHolder& preferences, const OnboardingWindowControllerV2Element& page);

}  // namespace quillet
