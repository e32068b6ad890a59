// CellLedger: the cells of a unified key-value cache as the library keeps them, so that their
// counts are known without exports the stock library lacks. A cell is a position with the set of
// sequences sharing it: a decoded token adds one, copying a sequence shares cells, removing and
// keeping free the cells no sequence holds any more, and a shift moves a cell for every sharer
// and frees it when its position falls below 0. Not thread-safe: its owner's executor only.
#pragma once

#include <bitset>
#include <cstdint>
#include <span>
#include <vector>

namespace quillet {

class CellLedger {
public:
    // Sequence ids the ledger tracks: the library's own limit.
    static constexpr int kMaxSequences = 256;

    // `cellsPerCache`: what one cache holds; `caches`: 2 with sliding-window attention (a base
    // and a window cache of the same size), where a cell counts once per cache.
    explicit CellLedger(std::uint32_t cellsPerCache = 0, std::uint32_t caches = 1);

    void clear();
    // One decoded token: its position and the sequences it belongs to.
    void add(std::int32_t pos, std::span<const std::int32_t> sequences);
    // The operations over positions [p0, p1); p0 < 0 means 0, p1 < 0 no end.
    void seqRm(std::int32_t seq, std::int32_t p0, std::int32_t p1);  // seq < 0: every sequence
    void seqCp(std::int32_t source, std::int32_t destination, std::int32_t p0, std::int32_t p1);
    void seqKeep(std::int32_t seq);
    void seqAdd(std::int32_t seq, std::int32_t p0, std::int32_t p1, std::int32_t delta);

    // -1 when the sequence holds no cell.
    std::int32_t posMin(std::int32_t seq) const;
    std::int32_t posMax(std::int32_t seq) const;

    // Counted once per cache.
    std::uint64_t usedCells() const { return static_cast<std::uint64_t>(cells_.size()) * caches_; }
    std::uint64_t countCells(std::span<const std::int32_t> sequences) const;
    // The positions of `seq` in [p0, p1) whose cell `other` holds too (one cache's count): a
    // shift of that range would move them for `other` as well.
    std::uint64_t countSharedCells(std::int32_t seq, std::int32_t p0, std::int32_t p1, std::int32_t other) const;
    // Cells one cache can still take.
    std::uint32_t freeCells() const;
    std::uint32_t cellsPerCache() const { return cellsPerCache_; }

    // After a decode that kept part of its batch the ledger no longer knows the cache; the next
    // clear makes it exact again.
    bool isKnown() const { return known_; }
    void markUnknown() { known_ = false; }

private:
    using Sequences = std::bitset<kMaxSequences>;
    struct Cell {
        std::int32_t pos;
        Sequences sequences;
    };
    static bool inRange(std::int32_t pos, std::int32_t p0, std::int32_t p1);
    static bool tracked(std::int32_t seq) { return seq >= 0 && seq < kMaxSequences; }
    void freeAt(std::size_t index);

    std::uint32_t cellsPerCache_;
    std::uint32_t caches_;
    std::vector<Cell> cells_;  // the used cells, in no order
    bool known_ = true;
};

}  // namespace quillet
