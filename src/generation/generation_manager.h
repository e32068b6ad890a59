// The generation manager: owns one model context and turns token prompts into ranked
// completions on it. For now it holds the chunk-identity planner of prompt loads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "prompt/crr.h"
#include "prompt/ksu.h"
#include "prompt/pch.h"

namespace quillet {

class GenerationManager {
public:
    // Runs of the cached sequence to keep, found by comparing the new prompt's chunk map with
    // the cached one: each new chunk is matched to the cached chunk of the same id when they
    // agree on at least 16 leading tokens, else to the cached chunk that agrees longest (at
    // least 16); the records then become segments (KSP::segmentsFromReuseRecords). Every
    // chunk range must lie inside its token array.
    static std::vector<KSU> planChunkRegrouping(const std::vector<PCH>& newChunks,
                                                std::span<const std::int32_t> newTokens,
                                                const std::vector<PCH>& oldChunks,
                                                std::span<const std::int32_t> oldTokens, int oldValid, int limit);

    // The per-chunk records of planChunkRegrouping, before they become segments.
    static std::vector<CRR> chunkReuseRecords(const std::vector<PCH>& newChunks,
                                              std::span<const std::int32_t> newTokens,
                                              const std::vector<PCH>& oldChunks,
                                              std::span<const std::int32_t> oldTokens);
};

}  // namespace quillet
