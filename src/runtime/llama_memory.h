// LlamaMemory: the one way the program touches a context's key-value memory and decodes. It
// forwards each operation to the library and keeps a CellLedger beside it, so that the cell
// counts (CacheCellCounts) are exact, and it measures the time spent inside llama_decode.
// Not thread-safe: the context's owner only.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "runtime/cache_cell_counts.h"
#include "runtime/cell_ledger.h"

struct llama_context;
struct llama_batch;
struct llama_memory_i;

namespace quillet {

class LlamaMemory final : public CacheCellCounts {
public:
    // The context's memory (none for a context without one); the ledger is sized from the
    // context, doubled with sliding-window attention.
    explicit LlamaMemory(llama_context* context);

    bool hasMemory() const { return memory_ != nullptr; }

    void clear(bool data = true);
    bool seqRm(std::int32_t seq, std::int32_t p0, std::int32_t p1);
    void seqCp(std::int32_t source, std::int32_t destination, std::int32_t p0, std::int32_t p1);
    void seqKeep(std::int32_t seq);
    void seqAdd(std::int32_t seq, std::int32_t p0, std::int32_t p1, std::int32_t delta);
    std::int32_t posMin(std::int32_t seq) const;
    std::int32_t posMax(std::int32_t seq) const;
    bool canShift() const;

    // llama_decode's answer. 1 (no room) and -1 (a bad batch) change nothing; 2 and below -1
    // leave part of the batch in the cache, so the ledger is unknown until the next clear.
    std::int32_t decode(const llama_batch& batch);

    std::uint32_t usedCells() const override;
    std::uint32_t countCells(std::span<const std::int32_t> sequenceIds) const override;
    // What one cache can still take; 0 without memory.
    std::uint32_t freeCells() const;
    const CellLedger& ledger() const { return ledger_; }

    struct DecodeStats {
        std::uint64_t calls = 0;
        std::uint64_t tokens = 0;
        std::chrono::nanoseconds wallTime{0};
        std::chrono::nanoseconds cpuTime{0};  // of the whole process, every thread
    };
    const DecodeStats& decodeStats() const { return stats_; }

private:
    void record(const llama_batch& batch);

    llama_context* context_;
    llama_memory_i* memory_;
    CellLedger ledger_;
    DecodeStats stats_;
};

}  // namespace quillet
