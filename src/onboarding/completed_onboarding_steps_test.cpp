/*
 * Checks the completed-steps functions against the main app's preferences store: how the stored
 * list and the legacy progress number combine, what marking a page writes, and that links may
 * write neither of the two keys involved. The tests reach the store through the fixture's store()
 * and set the keys they depend on before calling the functions.
 */
#include "onboarding/completed_onboarding_steps.h"

#include <gtest/gtest.h>

#include "foundation/outside_input.h"
#include "onboarding/onboarding_preference_keys.h"
#include "onboarding/window/onboarding_test_pages.h"
#include "platform/sim/sim_test.h"
#include "preferences/preferences_holder.h"
#include "preferences/urlcommands/outside_preference_policy.h"

namespace quillet {
namespace {

class CompletedStepsTest : public sim::SimTest {
protected:
    PreferencesHolder& store() { return MainAppPreferences::sharedInstance(); }
};

TEST_F(CompletedStepsTest, TheStoredListWithTheLegacyProgressAdded) {
    using Steps = std::set<std::string>;
    struct Row {
        std::optional<std::int64_t> legacy;
        std::optional<std::vector<std::string>> stored;
        bool storeAnotherType;
        Steps steps;
    };
    // A legacy value of 50 adds the autocomplete step with or without a stored list, while 100
    // leaves the stored names as they are. The comparison is between sets, so the order of the
    // names plays no part.
    const std::vector<Row> rows = {
        {std::nullopt, std::nullopt, false, {}},
        {50, std::nullopt, false, {"AutocompleteOnboardingController"}},
        {50,
         std::vector<std::string>{"AccessibilityOnboardingController"},
         false,
         {"AccessibilityOnboardingController", "AutocompleteOnboardingController"}},
        {100, std::vector<std::string>{"NoSuchPage"}, false, {"NoSuchPage"}},  // kept, though no page has it
        {std::nullopt, std::nullopt, true, {}},                                // another type reads as empty
    };
    for (const Row& row : rows) {
        // Both keys are written for each row, absent values included, so that a row doesn't depend
        // on what the one before it left.
        store().setInt(row.legacy, OnboardingPreferenceKeys::onboardingVersion);
        store().setStringArray(row.stored, OnboardingPreferenceKeys::completedOnboardingSteps);
        // This comes after the array write to the same key, so the integer is what the read finds.
        if (row.storeAnotherType) store().setInt(7, OnboardingPreferenceKeys::completedOnboardingSteps);
        EXPECT_EQ(completedOnboardingSteps(store()), row.steps);
    }
}

TEST_F(CompletedStepsTest, MarkingAPageTwiceStoresItOnce) {
    const auto log = std::make_shared<std::vector<std::string>>();
    const testing::RecordingPage page("ScreenRecordingOnboardingController", log);
    store().setInt(50, OnboardingPreferenceKeys::onboardingVersion);
    markOnboardingStepCompleted(store(), page);
    // The first call already stored two names, the one implied by 50 and the page's own. This call
    // reads both back and adds neither again.
    markOnboardingStepCompleted(store(), page);
    // Compared as a vector, so the order counts too: the names pass through a std::set and come
    // out sorted, "Autocomplete..." before "ScreenRecording...".
    EXPECT_EQ(store().storedStringArray(OnboardingPreferenceKeys::completedOnboardingSteps),
              (std::vector<std::string>{"AutocompleteOnboardingController", "ScreenRecordingOnboardingController"}));
}

// A setPreference link asks this policy before it writes a key.
TEST_F(CompletedStepsTest, LinksMayWriteNeitherKey) {
    // Either key alone can make a step count as completed, so both have to be refused.
    for (const std::string_view key :
         {OnboardingPreferenceKeys::completedOnboardingSteps, OnboardingPreferenceKeys::onboardingVersion}) {
        EXPECT_EQ(OutsideInputRegistry::policy(key), OutsideInput::refused) << key;
        EXPECT_TRUE(OutsidePreferencePolicy::isRefused(key)) << key;
    }
}

}  // namespace
}  // namespace quillet
