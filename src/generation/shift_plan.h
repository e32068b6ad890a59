// KSP: the shift plan of a prompt load that reuses cached cells at new positions: which cached
// ranges to delete, which runs to shift and in which order (no shift lands on cells still to be
// shifted), and which new positions are left to decode. Callers delete every range of cellsToClear,
// then apply the moves in order, then decode the holes in order.
#pragma once

#include <vector>

#include "prompt/chunk_reuse_record.h"
#include "prompt/matched_segment.h"
#include "prompt/prompt_chunk.h"
#include "prompt/token_range.h"

namespace quillet {

struct KSP {
    // One shift of cached cells: [srcStart, srcStart + len) by delta (never 0).
    struct RL {
        int srcStart = 0;
        int len = 0;
        int delta = 0;

        friend constexpr bool operator==(const RL&, const RL&) = default;
    };

    std::vector<TokenRange> cellsToClear;  // cached positions, ascending, disjoint
    std::vector<RL> moves;                 // in the order they must be applied
    std::vector<TokenRange> holes;         // new positions no kept run fills, ascending, maximal
    int keptTokens = 0;

    friend bool operator==(const KSP&, const KSP&) = default;

    // Segments must have disjoint source ranges and disjoint target ranges; newCount ≥ 0.
    // When the moves form a cycle, the blocked run with the greatest target is dropped: its
    // cells are deleted and its target becomes a hole.
    static KSP make(const std::vector<KSU>& segments, int cachedCount, int newCount);

    // Segments of at least 16 tokens from the per-chunk reuse records: each chunk from its first
    // token, never past limit, never from cells at or past oldValid, each cached cell used once
    // (the earlier chunk wins).
    static std::vector<KSU> segmentsFromReuseRecords(const std::vector<PCH>& newChunks, const std::vector<CRR>& records,
                                                     int oldValid, int limit);
};

}  // namespace quillet
