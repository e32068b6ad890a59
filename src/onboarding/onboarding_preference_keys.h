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

    static constexpr OutsideInputKey outsideInput[] = {
        // A link storing the completed version would skip the permission pages.
        {onboardingVersion, OutsideInput::refused},
    };
    static void registerOutsideInput() { OutsideInputRegistry::registerTable(outsideInput); }
};

}  // namespace quillet
