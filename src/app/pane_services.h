// The services the settings panes and the onboarding pages work with, as the process has them:
// the application hands these to the window managers.
#pragma once

#include <memory>

#include "onboarding/onboarding_services.h"
#include "settings/settings_services.h"

namespace quillet {

std::shared_ptr<const SettingsServices> processSettingsServices();
std::shared_ptr<const OnboardingServices> processOnboardingServices();

}  // namespace quillet
