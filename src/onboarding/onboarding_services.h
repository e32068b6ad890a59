// OnboardingServices: the services the onboarding pages work with. Whoever opens the
// onboarding window hands them in (the application the process's own, a test its own). Each is
// asked for when a page needs it, so none is made before.
#pragma once

#include <functional>

namespace quillet {

class ModelRepository;

struct OnboardingServices {
    std::function<ModelRepository&()> modelRepository;
};

}  // namespace quillet
