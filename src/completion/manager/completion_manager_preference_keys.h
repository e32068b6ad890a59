// The user-defaults keys of the completion manager's own settings. Stored settings are found
// by their key, so a key never changes once it has shipped.
#pragma once

#include <string_view>

namespace quillet {

struct CompletionManagerPreferenceKeys {
    // Boolean, default on: the prefetch loads the prompt's beginning into the cache on focus.
    static constexpr std::string_view prefillEnabled = "CompletionManager_prefillEnabled";
};

}  // namespace quillet
