#include "completion/cycle/candidate_scoring.h"

#include "generation/generation_manager.h"

namespace quillet {

// The engine's sequence extension is this very scoring (the mid-word probe calls it
// directly): one decode per depth for all candidates, split when a depth outgrows the batch,
// the context's cells copied from the matched sequence, every computed row cached.
std::optional<std::vector<double>> scoreCandidateTokens(
    const std::vector<std::int32_t>& contextTokens, const std::vector<std::vector<std::int32_t>>& candidateSequences,
    GenerationManager& manager) {
    if (contextTokens.empty() || candidateSequences.empty()) return std::nullopt;
    return manager.extendSequences(contextTokens, candidateSequences);
}

}  // namespace quillet
