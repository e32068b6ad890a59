// The onboarding's settings: their keys and what links may do with them.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/outside_input.h"

namespace quillet {

struct OnboardingPreferenceKeys {
    // Int: how far the first-run onboarding came; kCompletedVersion once it is complete.
    static constexpr std::string_view onboardingVersion = "onboardingVersion";
    static constexpr std::int64_t kCompletedVersion = 100;
    // The version an older onboarding stored once its typing demonstration was done.
    static constexpr std::int64_t kAutocompleteDoneVersion = 50;
    // String list: the type names of the pages that were completed (the order means nothing).
    static constexpr std::string_view completedOnboardingSteps = "completedOnboardingSteps";
    // Bool: the form pages' validation popover animates in and out; unset counts as false.
    static constexpr std::string_view animatesValidationErrorPopover = "onboardingAnimatesValidationErrorPopover";

    // The launch bookkeeping of the What's New pages. Text: the decimal build number of the
    // last launch. Text: its short version. String list: one "<date>, <version>/<build>" entry
    // per launch that changed the build, oldest first. String dictionary: page type name to
    // the short version it was shown in.
    static constexpr std::string_view lastLaunchedBuildNumber = "WhatsNew_lastLaunchedBuildNumber";
    static constexpr std::string_view lastLaunchedVersion = "WhatsNew_lastLaunchedVersion";
    static constexpr std::string_view launchedVersionHistory = "WhatsNew_launchedVersionHistory";
    static constexpr std::string_view shownWhatsNewScreens = "WhatsNew_shownScreens";

    static constexpr OutsideInputKey outsideInput[] = {
        // A link storing the completed version would skip the permission pages.
        {onboardingVersion, OutsideInput::refused},
        // What the program did, not a setting: nothing outside has a reason to write it.
        {completedOnboardingSteps, OutsideInput::refused},
        // Only a look; the person still confirms the change.
        {animatesValidationErrorPopover, OutsideInput::confirmFirst},
        // Records of what happened. A link that lowered the last build would offer old pages
        // again and run the instructions' migration over the person's own text once more.
        {lastLaunchedBuildNumber, OutsideInput::refused},
        {lastLaunchedVersion, OutsideInput::refused},
        {launchedVersionHistory, OutsideInput::refused},
        {shownWhatsNewScreens, OutsideInput::refused},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

}  // namespace quillet
