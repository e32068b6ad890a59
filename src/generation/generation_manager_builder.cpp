/*
 * Turns the caller's options into context sizes, a llama.cpp context and a generation manager over
 * it. The sizes are computed in saturating 64-bit arithmetic and checked against the 32-bit fields
 * before a context is requested, which is what makes the later narrowing casts lossless. The build
 * then runs in a fixed order: context, memory check, adapter, thread attachment, manager. A step
 * that fails records its reason in the result and leaves the manager empty. Three library calls go
 * through a shared, replaceable set of functions, which each build copies once at its start.
 */
#include "generation/generation_manager_builder.h"

#include <algorithm>
#include <limits>

#include "foundation/locked.h"
#include "generation/decode_threads.h"
#include "generation/generation_manager.h"

namespace quillet {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
// The 32-bit bounds are held in 64 bits so that range checks compare without narrowing or sign
// conversion.
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kUInt32Max = std::numeric_limits<std::uint32_t>::max();

// Settings can hold any 64-bit value; saturating keeps a huge one huge instead of wrapping it
// into a plausible size.
std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    // A sum overflows only when both operands have the same sign, so the sign of b alone picks the
    // bound.
    return b > 0 ? kInt64Max : kInt64Min;
}

std::int64_t multiply(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    // An overflowing product has no zero factor, so equal signs mean it was too large and
    // different signs too small.
    return (a < 0) == (b < 0) ? kInt64Max : kInt64Min;
}

bool fitsInt32(std::int64_t v) { return v >= kInt32Min && v <= kInt32Max; }

// Created on first use and shared by the whole process; the lock covers a test swapping the calls
// while a build reads them.
Locked<GenerationManagerBuilder::LibraryCalls>& libraryCalls() {
    static Locked<GenerationManagerBuilder::LibraryCalls> calls;
    return calls;
}

}  // namespace

// With P = 1000, F = 20, C = 4, K = 10 and 18 sequences, a parked sequence takes 5 / 2 + 1 = 3
// cells and the context 1000 + 18 * 24 + 10 * 3 = 1462.
GenerationContextSizes GenerationContextSizes::make(std::int64_t promptTokens, std::int64_t prefixLength,
                                                    std::int64_t completionLength, std::int64_t parkedCapacity,
                                                    std::int64_t divergenceSetting, bool slidingWindow) {
    GenerationContextSizes s;
    s.promptTokens = promptTokens;
    s.prefixLength = prefixLength;
    s.completionLength = completionLength;
    s.parkedCapacity = std::clamp<std::int64_t>(parkedCapacity, 0, 238);
    const std::int64_t searchLength = add(prefixLength, completionLength);
    s.parkedMaxDivergence = divergenceSetting > 0 ? divergenceSetting : searchLength;
    s.batchSize = add(promptTokens, GenerationManager::kSequenceCount);
    s.cellsPerParkedSequence = add(add(completionLength, 1) / 2, 1);
    s.contextSize = add(add(promptTokens, multiply(GenerationManager::kSequenceCount, searchLength)),
                        multiply(s.parkedCapacity, s.cellsPerParkedSequence));
    // The budget is 85 percent of the cells, counted twice under a sliding window: 1462 cells give
    // 1242, or 2485 when doubled. Multiplying before dividing keeps the precision, and a product
    // saturated at the 64-bit maximum is still far above 32 bits after the division, so the limit
    // check refuses it.
    s.parkedCellBudget = multiply(multiply(s.contextSize, slidingWindow ? 2 : 1), 85) / 100;
    return s;
}

bool GenerationContextSizes::fitsLibraryLimits() const {
    if (prefixLength < 0 || completionLength < 0 || promptTokens < 0) return false;
    if (contextSize < 1 || contextSize > kUInt32Max) return false;
    if (batchSize < 1 || batchSize > kInt32Max) return false;
    // The budget bound is tighter than the context bound: 85 percent of the cells must fit a
    // signed 32-bit field, which stops the context near 2.5 billion cells, or half that with a
    // sliding window.
    return fitsInt32(add(prefixLength, completionLength)) && fitsInt32(parkedMaxDivergence) &&
           fitsInt32(parkedCellBudget) && fitsInt32(cellsPerParkedSequence);
}

// Expects sizes that passed fitsLibraryLimits, since the casts here would silently wrap others.
llama_context_params GenerationManagerBuilder::contextParams(const GenerationContextSizes& sizes,
                                                             const Options& options) {
    llama_context_params params = llama_context_default_params();
    params.n_ctx = static_cast<std::uint32_t>(sizes.contextSize);
    params.n_batch = static_cast<std::uint32_t>(sizes.batchSize);
    params.n_ubatch = options.physicalBatch;
    params.n_seq_max = GenerationManager::kSequenceCount;
    params.n_threads = static_cast<std::int32_t>(options.threads);
    params.n_threads_batch = static_cast<std::int32_t>(options.threads);
    params.flash_attn_type = LLAMA_FLASH_ATTN_TYPE_ENABLED;
    params.type_k = GGML_TYPE_F16;
    params.type_v = GGML_TYPE_F16;
    params.offload_kqv = true;
    params.swa_full = true;
    // The context size is a total for all sequences. Without a unified cache llama.cpp would
    // divide it evenly among them, leaving too little for the one that holds the prompt.
    params.kv_unified = true;
    return params;
}

GenerationManagerBuilder::Result GenerationManagerBuilder::make(const std::shared_ptr<Model>& model,
                                                                const Options& options) {
    Result result;
    if (!model) {
        result.failure = Failure::context;
        return result;
    }
    // One local copy serves the whole build, so a swap made meanwhile cannot mix two sets of
    // calls.
    const LibraryCalls calls = libraryCalls().value();
    result.slidingWindow =
        (calls.modelSlidingWindow ? calls.modelSlidingWindow(model->model()) : llama_model_n_swa(model->model())) > 0;
    // The sizes are stored in the result before they are checked, so a caller can still read them
    // after a refusal.
    result.sizes =
        GenerationContextSizes::make(options.promptTokens, options.prefixLength, options.completionLength,
                                     options.parkedCapacity, options.parkedMaxDivergence, result.slidingWindow);
    const GenerationContextSizes& sizes = result.sizes;
    if (!sizes.fitsLibraryLimits() || !fitsInt32(options.threads)) {
        result.failure = Failure::limits;
        return result;
    }
    std::unique_ptr<DecodeThreads> threads =
        options.adaptiveThreads ? DecodeThreads::adaptive(options.threads) : DecodeThreads::fixed(options.threads);
    llama_context_params params = contextParams(sizes, options);
    // Replaces the counts from contextParams, which hold the raw option; in adaptive mode that is
    // only a cap and may be 0.
    params.n_threads = threads->current();
    params.n_threads_batch = threads->current();
    // Until it is handed to the parts, the context is a raw pointer that each failure return must
    // free. A replacement for initFromModel therefore has to return something llama_free accepts.
    llama_context* context = calls.initFromModel ? calls.initFromModel(model->model(), params)
                                                 : llama_init_from_model(model->model(), params);
    if (!context) {
        result.failure = Failure::context;
        return result;
    }
    // Without memory the engine's cell operations would do nothing and every distribution
    // would be computed without the prompt.
    if ((calls.getMemory ? calls.getMemory(context) : llama_get_memory(context)) == nullptr) {
        llama_free(context);
        result.failure = Failure::memory;
        return result;
    }
    // An adapter the model loaded does nothing until the context applies it.
    if (llama_adapter_lora* adapter = model->adapter()) {
        // The library takes parallel arrays of adapters and scales, so a single adapter at full
        // strength goes in as two arrays of length one.
        float scale = 1.0f;
        if (llama_set_adapters_lora(context, &adapter, 1, &scale) != 0) {
            llama_free(context);
            result.failure = Failure::context;
            return result;
        }
    }
    // Attached after the last failure return, so the threads are never attached to a context that
    // is then freed here.
    threads->attach(context);
    GenerationManager::Parts parts;
    parts.model = model;
    parts.context = context;
    parts.decodeThreads = std::move(threads);
    parts.kvUnified = params.kv_unified;
    // These casts lose nothing: the batch bound covers the prompt, the bound on F + C with neither
    // negative covers both lengths, and the capacity was clamped.
    parts.maxPromptTokens = static_cast<int>(sizes.promptTokens);
    parts.maxPrefixLength = static_cast<int>(sizes.prefixLength);
    parts.maxCompletionLength = static_cast<int>(sizes.completionLength);
    parts.parkedCapacity = static_cast<int>(sizes.parkedCapacity);
    parts.parkedMaxDivergence = static_cast<int>(sizes.parkedMaxDivergence);
    parts.parkedCellBudget = static_cast<int>(sizes.parkedCellBudget);
    parts.adjustmentTable = options.adjustmentTable;
    parts.samplerConfiguration = {options.minBranchProbability, options.relativeCutoff};
    result.manager = std::make_unique<GenerationManager>(std::move(parts));
    return result;
}

// Pass the returned set back in to restore the earlier calls; the replacement otherwise stays in
// force for later builds.
GenerationManagerBuilder::LibraryCalls GenerationManagerBuilder::setLibraryCallsForTesting(LibraryCalls calls) {
    return libraryCalls().exchange(std::move(calls));
}

// Drops the failure reason and the sizes; use make where they matter.
std::unique_ptr<GenerationManager> GenerationManagerBuilder::build(const std::shared_ptr<Model>& model,
                                                                   const Options& options) {
    return make(model, options).manager;
}

}  // namespace quillet
