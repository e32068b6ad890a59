// Builds a generation manager over a loaded model: the context sizes from the prompt budget,
// the search lengths and the parked store, the context with a unified F16 cache for the live
// sequences, and the manager over it. The completion manager's construction uses it, and so
// do the engine's tests and benchmarks.
#pragma once

#include <llama.h>

#include <cstdint>
#include <memory>

#include "runtime/model.h"

namespace quillet {

class GenerationManager;
class NB;

struct GenerationContextSizes {
    std::int64_t promptTokens = 0;      // P
    std::int64_t prefixLength = 20;     // F
    std::int64_t completionLength = 0;  // C
    std::int64_t parkedCapacity = 0;    // K, already clamped
    std::int64_t parkedMaxDivergence = 0;
    std::int64_t batchSize = 0;    // P + 18
    std::int64_t contextSize = 0;  // P + 18 (F + C) + K ((C + 1) / 2 + 1)
    std::int64_t parkedCellBudget = 0;
    std::int64_t cellsPerParkedSequence = 0;

    // divergenceSetting ≤ 0 takes F + C.
    static GenerationContextSizes make(std::int64_t promptTokens, std::int64_t prefixLength,
                                       std::int64_t completionLength, std::int64_t parkedCapacity,
                                       std::int64_t divergenceSetting, bool slidingWindow);
};

struct GenerationManagerBuilder {
    struct Options {
        std::int64_t promptTokens = 0;
        std::int64_t prefixLength = 20;
        std::int64_t completionLength = 4;
        std::int64_t parkedCapacity = 0;  // clamped to 0 ... 238
        std::int64_t parkedMaxDivergence = 0;
        std::int32_t threads = 1;
        std::uint32_t physicalBatch = 256;
        std::shared_ptr<const NB> adjustmentTable = nullptr;  // the sampler's personalisation table
        // The sampler's branch rule: the smallest probability of a second option, and the
        // relative cut-off under a hard constraint.
        float minBranchProbability = 0.05f;
        float relativeCutoff = 1e-10f;
    };

    static llama_context_params contextParams(const GenerationContextSizes& sizes, const Options& options);

    // None when the library gives no context.
    static std::unique_ptr<GenerationManager> build(const std::shared_ptr<Model>& model, const Options& options);
};

}  // namespace quillet
