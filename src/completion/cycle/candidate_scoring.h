// The model's scores of spelling guesses: for each candidate token sequence, the sum of the
// natural-log probabilities of its tokens after a context that one live sequence holds whole.
// Distributions come from the result cache where they are cached; the rest are decoded on
// borrowed idle sequences, parked first and reset after, and cached for later probes. Run on
// GenerationExecutor, which serialises all work on the model context.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quillet {

class GenerationManager;

// One score per scored candidate, in order: the first (free sequences) candidates, the rest
// cut. None when either input is empty, no live sequence holds the whole context, or a decode
// fails. A candidate without tokens scores 0; a token the model gives no chance counts -100.
std::optional<std::vector<double>> scoreCandidateTokens(
    const std::vector<std::int32_t>& contextTokens, const std::vector<std::vector<std::int32_t>>& candidateSequences,
    GenerationManager& manager);

}  // namespace quillet
