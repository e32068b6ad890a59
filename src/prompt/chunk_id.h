// CHID: the chunk id of a prompt chunk: its section and, for a previous-input example, the hash of
// the example's tokens, so that the same example is recognised wherever it sits next time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "prompt/prompt_chunk_section_id.h"

namespace quillet {

struct CHID {
    PCID section = PCID::promptPrefix;
    std::optional<std::uint64_t> instance;  // previousUserInput chunks only

    // A previous-input example's chunk (the example and its separator).
    static CHID previousUserInput(std::span<const std::int32_t> chunkTokens) {
        return CHID{PCID::previousUserInput, instanceHash(chunkTokens)};
    }

    // 64-bit FNV-1a over whole tokens: each token sign-extended to 64 bits, xor-ed in, then
    // multiplied by the FNV prime. No tokens give the offset basis.
    static std::uint64_t instanceHash(std::span<const std::int32_t> tokens);

    static constexpr std::uint64_t kFNVOffsetBasis = 0xCBF29CE484222325ULL;
    static constexpr std::uint64_t kFNVPrime = 0x100000001B3ULL;

    friend bool operator==(const CHID&, const CHID&) = default;
};

}  // namespace quillet
