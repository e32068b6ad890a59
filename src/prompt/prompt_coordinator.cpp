#include "prompt/prompt_coordinator.h"

namespace quillet {

std::optional<std::string> PromptCoordinator::hostDomain(std::string_view url) { return urlHostDomain(url); }

}  // namespace quillet
