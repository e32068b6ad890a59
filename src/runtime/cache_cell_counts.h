// The cell counts of one context's key-value memory: how much of the cache a prompt or a
// sequence occupies, for the generation engine's bookkeeping, telemetry and signposts.
//
// Some builds of llama.cpp export them as llama_memory_get_used_cells and
// llama_memory_count_cells; the stock library does not, so the runtime implements this over
// what it does offer: the per-sequence position ranges (llama_memory_seq_pos_min/_max).
#pragma once

#include <cstdint>
#include <span>

namespace quillet {

class CacheCellCounts {
public:
    virtual ~CacheCellCounts() = default;

    // The cells in use in the memory (llama_memory_get_used_cells). Read before and after a
    // prompt load, the difference being the cells the load added.
    virtual std::uint32_t usedCells() const = 0;

    // The cells that hold at least one of the listed sequences (llama_memory_count_cells),
    // low 32 bits. 0 for an empty list, without asking the library.
    virtual std::uint32_t countCells(std::span<const std::int32_t> sequenceIds) const = 0;
};

// A context without key-value memory has no counts: both read as 0 without a library call.
inline std::uint32_t usedCells(const CacheCellCounts* cells) { return cells ? cells->usedCells() : 0; }
inline std::uint32_t countCells(const CacheCellCounts* cells, std::span<const std::int32_t> sequenceIds) {
    return cells && !sequenceIds.empty() ? cells->countCells(sequenceIds) : 0;
}

}  // namespace quillet
