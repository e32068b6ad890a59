// What the choice of earlier inputs for a prompt reads of the field matcher and of the
// model's prompt configuration. Their owners above storage hand these over as plain values.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/similarity/compression_based_similarity.h"

namespace quillet {

// The field matcher's text comparison: without a threshold no text is compared.
struct PreviousInputMatcher {
    std::optional<double> deepMatchThreshold;
    CBS deepAnalyzer;
};

// The prompt configuration's earlier-input counts.
struct PreviousInputCounts {
    std::uint64_t previousUserInputMinimumCharacters = 0;  // characters
    std::uint64_t previousUserInputLongestCount = 0;
    std::uint64_t previousUserInputMostRecentCount = 0;
};

}  // namespace quillet
