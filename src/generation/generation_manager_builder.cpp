#include "generation/generation_manager_builder.h"

#include <algorithm>

#include "generation/generation_manager.h"

namespace quillet {

GenerationContextSizes GenerationContextSizes::make(std::int64_t promptTokens, std::int64_t prefixLength,
                                                    std::int64_t completionLength, std::int64_t parkedCapacity,
                                                    std::int64_t divergenceSetting, bool slidingWindow) {
    GenerationContextSizes s;
    s.promptTokens = promptTokens;
    s.prefixLength = prefixLength;
    s.completionLength = completionLength;
    s.parkedCapacity = std::clamp<std::int64_t>(parkedCapacity, 0, 238);
    s.parkedMaxDivergence = divergenceSetting > 0 ? divergenceSetting : prefixLength + completionLength;
    s.batchSize = promptTokens + GenerationManager::kSequenceCount;
    s.cellsPerParkedSequence = (completionLength + 1) / 2 + 1;
    s.contextSize = promptTokens + GenerationManager::kSequenceCount * (prefixLength + completionLength) +
                    s.parkedCapacity * s.cellsPerParkedSequence;
    s.parkedCellBudget = s.contextSize * (slidingWindow ? 2 : 1) * 85 / 100;
    return s;
}

llama_context_params GenerationManagerBuilder::contextParams(const GenerationContextSizes& sizes,
                                                             const Options& options) {
    llama_context_params params = llama_context_default_params();
    params.n_ctx = static_cast<std::uint32_t>(sizes.contextSize);
    params.n_batch = static_cast<std::uint32_t>(sizes.batchSize);
    params.n_ubatch = options.physicalBatch;
    params.n_seq_max = GenerationManager::kSequenceCount;
    params.n_threads = options.threads;
    params.n_threads_batch = options.threads;
    params.type_k = GGML_TYPE_F16;
    params.type_v = GGML_TYPE_F16;
    params.offload_kqv = true;
    params.swa_full = true;
    params.kv_unified = true;
    return params;
}

std::unique_ptr<GenerationManager> GenerationManagerBuilder::build(const std::shared_ptr<Model>& model,
                                                                   const Options& options) {
    if (!model) return nullptr;
    const bool slidingWindow = llama_model_n_swa(model->model()) > 0;
    const auto sizes =
        GenerationContextSizes::make(options.promptTokens, options.prefixLength, options.completionLength,
                                     options.parkedCapacity, options.parkedMaxDivergence, slidingWindow);
    const llama_context_params params = contextParams(sizes, options);
    llama_context* context = llama_init_from_model(model->model(), params);
    if (!context) return nullptr;
    GenerationManager::Parts parts;
    parts.model = model;
    parts.context = context;
    parts.kvUnified = params.kv_unified;
    parts.maxPromptTokens = static_cast<int>(sizes.promptTokens);
    parts.maxPrefixLength = static_cast<int>(sizes.prefixLength);
    parts.maxCompletionLength = static_cast<int>(sizes.completionLength);
    parts.parkedCapacity = static_cast<int>(sizes.parkedCapacity);
    parts.parkedMaxDivergence = static_cast<int>(sizes.parkedMaxDivergence);
    parts.parkedCellBudget = static_cast<int>(sizes.parkedCellBudget);
    parts.adjustmentTable = options.adjustmentTable;
    parts.samplerConfiguration = {options.minBranchProbability, options.relativeCutoff};
    return std::make_unique<GenerationManager>(std::move(parts));
}

}  // namespace quillet
