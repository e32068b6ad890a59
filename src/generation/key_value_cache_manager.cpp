#include "generation/key_value_cache_manager.h"

namespace quillet {

LKCM::LKCM(llama_context* context) : context_(context), memory_(context) {}

std::int64_t LKCM::countCells(std::span<const std::int32_t> first, std::span<const std::int32_t>) const {
    if (!memory_.hasMemory() || first.empty()) return 0;
    return static_cast<std::int64_t>(memory_.countCells(first));
}

}  // namespace quillet
