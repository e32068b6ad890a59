// The services an onboarding test hands to its pages and windows: the process's own.
#pragma once

#include "models/model_repository.h"
#include "onboarding/onboarding_services.h"

namespace quillet::testing {

inline OnboardingServices onboardingServices() {
    return OnboardingServices{[]() -> ModelRepository& { return ModelRepository::shared(); }};
}

}  // namespace quillet::testing
