// PromptTemplates: a model's prompt templates. For now only the configuration of the earlier
// inputs a prompt carries; the templates themselves come with the model catalogue.
#pragma once

#include <cstdint>

#include "storage/previous_input_values.h"

namespace quillet {

struct PromptTemplates {
    struct Config {
        std::uint64_t previousUserInputFetchSize = 0;
        std::uint64_t previousUserInputMinimumCharacters = 0;
        std::uint64_t previousUserInputLongestCount = 0;
        std::uint64_t previousUserInputMostRecentCount = 0;
        std::uint64_t previousUserInputAcrossAppsRecentCount = 0;
        std::uint64_t previousUserInputTokenBudget = 0;
        bool useSameAppOnly = false;

        // The counts the choice of earlier inputs reads.
        PreviousInputCounts previousInputCounts() const {
            return {previousUserInputMinimumCharacters, previousUserInputLongestCount,
                    previousUserInputMostRecentCount};
        }

        friend bool operator==(const Config&, const Config&) = default;
    };
};

}  // namespace quillet
