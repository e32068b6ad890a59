// Turning off the system's own inline predictions, which would otherwise show their
// suggestions beside ours. The onboarding's inline-prediction page, the custom-instructions
// page and the settings' Setup pane all go through this one function.
#pragma once

#include <string_view>

namespace quillet {

struct InlinePredictionSetting {
    // The global defaults key the system reads; true unless it holds false.
    static constexpr std::string_view key = "NSAutomaticInlinePredictionEnabled";

    // Writes false under the key in the global domain and synchronises it. False when the
    // write was refused or could not reach the file (logged by its kind).
    static bool disableSystemInlinePrediction();
};

}  // namespace quillet
