/*
 * Passes decodes and cell counts on to one LlamaMemory, refreshing the thread choice first when
 * there is one to refresh.
 */
#include "generation/key_value_cache_manager.h"

#include "generation/decode_threads.h"

namespace quillet {

LKCM::LKCM(llama_context* context, DecodeThreads* threads) : context_(context), threads_(threads), memory_(context) {}

std::int32_t LKCM::decode(const llama_batch& batch) {
    if (threads_) threads_->refresh(context_);
    return memory_.decode(batch);
}

std::int64_t LKCM::countCells(std::span<const std::int32_t> first, std::span<const std::int32_t>) const {
    // The second span is ignored, and without memory the count is 0.
    if (!memory_.hasMemory() || first.empty()) return 0;
    return static_cast<std::int64_t>(memory_.countCells(first));
}

}  // namespace quillet
