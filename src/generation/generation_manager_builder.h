// Builds a generation manager over a loaded model: the context sizes from the prompt budget,
// the search lengths and the parked store, the context with a unified F16 cache for the live
// sequences and the model's adapter attached, and the manager over it. The completion
// manager's construction uses it, and so do the engine's tests and benchmarks.
#pragma once

#include <llama.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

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

    // divergenceSetting ≤ 0 takes F + C. The sums saturate at the 64-bit bounds, which
    // fitsLibraryLimits refuses.
    static GenerationContextSizes make(std::int64_t promptTokens, std::int64_t prefixLength,
                                       std::int64_t completionLength, std::int64_t parkedCapacity,
                                       std::int64_t divergenceSetting, bool slidingWindow);

    // Whether the library's and the engine's fields can hold these sizes: a context size of 1
    // to 2^32 - 1, a batch of 1 to 2^31 - 1 tokens, lengths and the parked budget within 32-bit
    // signed fields, and no negative length.
    bool fitsLibraryLimits() const;
};

struct GenerationManagerBuilder {
    struct Options {
        std::int64_t promptTokens = 0;
        std::int64_t prefixLength = 20;
        std::int64_t completionLength = 4;
        std::int64_t parkedCapacity = 0;  // clamped to 0 ... 238
        std::int64_t parkedMaxDivergence = 0;
        // The decode threads, exactly; with adaptiveThreads the most there may be (0: no cap of
        // its own), chosen from the cores free before decode jobs. Must fit 32 bits.
        std::int64_t threads = 1;
        bool adaptiveThreads = false;
        std::uint32_t physicalBatch = 256;
        std::shared_ptr<const NB> adjustmentTable = nullptr;  // the sampler's personalisation table
        // The sampler's branch rule: the smallest probability of a second option, and the
        // relative cut-off under a hard constraint.
        float minBranchProbability = 0.05f;
        float relativeCutoff = 1e-10f;
    };

    static llama_context_params contextParams(const GenerationContextSizes& sizes, const Options& options);

    // Why a build gave no manager: sizes or a thread count the library's fields cannot hold,
    // no context from the library, or a context without key-value memory (a model the engine
    // cannot serve from its cache).
    enum class Failure { limits, context, memory };

    struct Result {
        std::unique_ptr<GenerationManager> manager;
        std::optional<Failure> failure;  // set exactly when there is no manager
        GenerationContextSizes sizes;
        bool slidingWindow = false;
    };

    static Result make(const std::shared_ptr<Model>& model, const Options& options);

    // The library calls that decide a build's context, for tests that need the library to
    // refuse a context, to give one without memory, or a model with sliding-window attention;
    // an empty call is the library's own. Returns the calls it replaces.
    struct LibraryCalls {
        std::function<llama_context*(llama_model*, llama_context_params)> initFromModel;
        std::function<llama_memory_t(const llama_context*)> getMemory;
        std::function<std::int32_t(const llama_model*)> modelSlidingWindow;
    };
    static LibraryCalls setLibraryCallsForTesting(LibraryCalls calls);
    // None on any failure.
    static std::unique_ptr<GenerationManager> build(const std::shared_ptr<Model>& model, const Options& options);
};

}  // namespace quillet
