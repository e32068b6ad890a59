/*
 * Checks which first-run pages come up for different mixes of completed steps and permissions, by
 * way of OnboardingWindowControllerV2::initialPages. Each row sets the preferences and the
 * simulated permissions, then compares the pages as text, which described produces. The counters
 * for system prompts are read once after the loop and so cover all rows together.
 */
#include "onboarding/window/first_run_pages.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "onboarding/onboarding_preference_keys.h"
#include "onboarding/onboarding_services_test_support.h"
#include "onboarding/pages/skippable_onboarding_view_controller.h"
#include "platform/sim/sim_test.h"
#include "preferences/preferences_holder.h"

namespace quillet {
namespace {

class FirstRunPagesTest : public sim::SimTest {
protected:
    PreferencesHolder& store() { return MainAppPreferences::sharedInstance(); }
    // Each page as its type name, a wrapped one with its skip delay: "Skip(15)<Name>".
    static std::vector<std::string> described(const OnboardingPages& pages) {
        std::vector<std::string> names;
        for (const auto& page : pages) {
            // The wrapper is looked for first, so that both its delay and the page inside it reach
            // the text. The delay is cut to whole seconds: 15.0 becomes "Skip(15)".
            if (const auto* skippable = dynamic_cast<const SkippableOnboardingViewController*>(page.get())) {
                const auto* inner =
                    dynamic_cast<const OnboardingWindowControllerV2Element*>(skippable->wrappedViewController().get());
                names.push_back("Skip(" + std::to_string(static_cast<int>(skippable->skippableAfter())) + ")" +
                                (inner ? inner->typeName() : "?"));
            } else {
                const auto* element = dynamic_cast<const OnboardingWindowControllerV2Element*>(page.get());
                // A page without a type name keeps its place as "?", so it shows up as a mismatch
                // in the comparison.
                names.push_back(element ? element->typeName() : "?");
            }
        }
        return names;
    }
};

TEST_F(FirstRunPagesTest, TheListLeavesOutCompletedPagesAndGrantedPermissions) {
    const std::string demo = "AutocompleteOnboardingController",
                      accessibility = "Skip(15)AccessibilityOnboardingController",
                      screen = "Skip(0)ScreenRecordingOnboardingController", model = "ModelSetupOnboardingController",
                      newsletter = "Skip(0)NewsletterOnboardingController", prompt = "CustomPromptOnboardingController";
    struct Row {
        const char* what;
        std::optional<std::vector<std::string>> completed;
        // Progress stored under a separate key. In the second row it alone keeps the demonstration
        // page out, as the list of completed steps does not name it.
        std::optional<std::int64_t> legacyProgress;
        bool accessibility;
        bool screenRecording;
        std::vector<std::string> pages;
    };
    const std::vector<Row> rows = {
        {"a new user",
         std::nullopt,
         std::nullopt,
         false,
         false,
         {demo, accessibility, screen, model, newsletter, prompt}},
        {"completed pages and the legacy demonstration value",
         std::vector<std::string>{"ModelSetupOnboardingController", "NewsletterOnboardingController"},
         OnboardingPreferenceKeys::kAutocompleteDoneVersion,
         false,
         false,
         {accessibility, screen, prompt}},
        {"both permissions granted though their pages were never completed",
         std::nullopt,
         std::nullopt,
         true,
         true,
         {demo, model, newsletter, prompt}},
        {"a completed permission page stays out while its permission is missing",
         std::vector<std::string>{"AccessibilityOnboardingController"},
         std::nullopt,
         false,
         true,
         {demo, model, newsletter, prompt}},
        {"everything completed and granted",
         std::vector<std::string>{"AutocompleteOnboardingController", "AccessibilityOnboardingController",
                                  "ScreenRecordingOnboardingController", "ModelSetupOnboardingController",
                                  "NewsletterOnboardingController", "CustomPromptOnboardingController"},
         std::nullopt,
         true,
         true,
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Both keys are written for every row, also when empty, so that nothing from the row
        // before remains.
        store().setStringArray(row.completed, OnboardingPreferenceKeys::completedOnboardingSteps);
        store().setInt(row.legacyProgress, OnboardingPreferenceKeys::onboardingVersion);
        // Set before the pages are requested, because the permissions are read while the list is
        // being built.
        sim.desktop().permissions().accessibility = row.accessibility;
        sim.desktop().permissions().screenRecording = row.screenRecording;
        const OnboardingPages pages = OnboardingWindowControllerV2::initialPages(testing::onboardingServices());
        EXPECT_EQ(described(pages), row.pages);
        // The set compares pointers, so a page object listed twice would make it smaller than the
        // list.
        EXPECT_EQ(std::set(pages.begin(), pages.end()).size(), pages.size()) << "each page made once";
    }
    // Rows with missing permissions are included in this count, and those are the ones where a
    // prompting check would show.
    EXPECT_EQ(sim.desktop().trustPrompts(), 0) << "the list never makes the system ask";
    EXPECT_EQ(sim.desktop().screenCaptureRequests(), 0);
}

}  // namespace
}  // namespace quillet
