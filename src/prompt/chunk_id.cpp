/*
 * Folds a token sequence into one 64-bit value, where each step builds on the last, so the order
 * of the tokens counts, and the unsigned product simply wraps.
 */
#include "prompt/chunk_id.h"

namespace quillet {

std::uint64_t CHID::instanceHash(std::span<const std::int32_t> tokens) {
    std::uint64_t hash = kFNVOffsetBasis;
    for (const std::int32_t token : tokens) {
        hash ^= static_cast<std::uint64_t>(static_cast<std::int64_t>(token));
        hash *= kFNVPrime;
    }
    return hash;
}

}  // namespace quillet
