// The first-run page list: the pages the person has not completed yet, in their order, less
// the permission pages whose permission is already granted. Made fresh at each call (each page
// starts its own timers), so the application asks once per launch. Main thread only.
#pragma once

#include "onboarding/onboarding_services.h"
#include "onboarding/window/onboarding_window_controller_v2.h"

namespace quillet {

OnboardingPages firstRunPages(const OnboardingServices& services);

}  // namespace quillet
