/*
 * Mirrors cache operations on a flat list of cells, each a position with a bit per sequence.
 * Copying sets bits, removing and keeping clear them, and a cell whose last bit is cleared this
 * way leaves the list. The counts and position queries scan that list, so they follow directly
 * from the operations applied so far.
 */
#include "runtime/cell_ledger.h"

#include <algorithm>
#include <limits>

namespace quillet {

namespace {

void normalise(std::int32_t& p0, std::int32_t& p1) {
    if (p0 < 0) p0 = 0;
    // The end is exclusive, so the largest int32 position itself lies outside an open range.
    if (p1 < 0) p1 = std::numeric_limits<std::int32_t>::max();
}

}  // namespace

// At least one cache is assumed, since a factor of 0 would turn the counts into 0.
CellLedger::CellLedger(std::uint32_t cellsPerCache, std::uint32_t caches)
    : cellsPerCache_(cellsPerCache), caches_(std::max<std::uint32_t>(1, caches)) {}

void CellLedger::clear() {
    cells_.clear();
    known_ = true;
}

void CellLedger::add(std::int32_t pos, std::span<const std::int32_t> sequences) {
    Cell cell{pos, {}};
    for (const std::int32_t seq : sequences) {
        // The check comes first because bitset::set throws for an index past its size. The cell is
        // appended even if no id passes, and then counts as used.
        if (tracked(seq)) cell.sequences.set(static_cast<std::size_t>(seq));
    }
    cells_.push_back(cell);
}

bool CellLedger::inRange(std::int32_t pos, std::int32_t p0, std::int32_t p1) { return pos >= p0 && pos < p1; }

// Fills the gap with the last cell, which avoids moving the rest but changes the order. A loop
// that calls this must look at the same index again, and a reference to that cell no longer means
// the freed one.
void CellLedger::freeAt(std::size_t index) {
    cells_[index] = cells_.back();
    cells_.pop_back();
}

void CellLedger::seqRm(std::int32_t seq, std::int32_t p0, std::int32_t p1) {
    normalise(p0, p1);
    // A negative id passes, as it stands for every sequence; an id past the limit changes nothing.
    if (seq >= 0 && !tracked(seq)) return;
    for (std::size_t i = 0; i < cells_.size();) {
        Cell& cell = cells_[i];
        if (inRange(cell.pos, p0, p1)) {
            if (seq < 0) {
                cell.sequences.reset();
            } else {
                cell.sequences.reset(static_cast<std::size_t>(seq));
            }
            // A cell held by 0 and 1 survives the removal of 0 and is freed once 1 is removed too.
            if (cell.sequences.none()) {
                freeAt(i);
                continue;
            }
        }
        ++i;
    }
}

void CellLedger::seqCp(std::int32_t source, std::int32_t destination, std::int32_t p0, std::int32_t p1) {
    if (source == destination || !tracked(source) || !tracked(destination)) return;
    normalise(p0, p1);
    const auto from = static_cast<std::size_t>(source);
    const auto to = static_cast<std::size_t>(destination);
    for (Cell& cell : cells_) {
        // Sets a bit on the existing cell and appends none, so the used count stays the same.
        if (cell.sequences.test(from) && inRange(cell.pos, p0, p1)) cell.sequences.set(to);
    }
}

void CellLedger::seqKeep(std::int32_t seq) {
    Sequences only;
    // An untracked id leaves the mask empty, which frees all cells.
    if (tracked(seq)) only.set(static_cast<std::size_t>(seq));
    for (std::size_t i = 0; i < cells_.size();) {
        Cell& cell = cells_[i];
        cell.sequences &= only;
        if (cell.sequences.none()) {
            freeAt(i);
            continue;
        }
        ++i;
    }
}

// Moves each matching cell once. A cell swapped in by freeAt comes from the end of the list and
// has not been visited yet, so it is not shifted twice.
void CellLedger::seqAdd(std::int32_t seq, std::int32_t p0, std::int32_t p1, std::int32_t delta) {
    if (delta == 0 || !tracked(seq)) return;
    normalise(p0, p1);
    if (p0 == p1) return;
    const auto bit = static_cast<std::size_t>(seq);
    for (std::size_t i = 0; i < cells_.size();) {
        Cell& cell = cells_[i];
        if (cell.sequences.test(bit) && inRange(cell.pos, p0, p1)) {
            // The cell moves for every sequence sharing it.
            cell.pos += delta;
            if (cell.pos < 0) {
                freeAt(i);
                continue;
            }
        }
        ++i;
    }
}

std::int32_t CellLedger::posMin(std::int32_t seq) const {
    if (!tracked(seq)) return -1;
    std::int32_t best = -1;
    for (const Cell& cell : cells_) {
        // -1 also means that nothing was found yet, so the first match must replace it although it
        // is larger.
        if (cell.sequences.test(static_cast<std::size_t>(seq)) && (best < 0 || cell.pos < best)) best = cell.pos;
    }
    return best;
}

std::int32_t CellLedger::posMax(std::int32_t seq) const {
    if (!tracked(seq)) return -1;
    std::int32_t best = -1;
    for (const Cell& cell : cells_) {
        if (cell.sequences.test(static_cast<std::size_t>(seq))) best = std::max(best, cell.pos);
    }
    return best;
}

std::uint64_t CellLedger::countCells(std::span<const std::int32_t> sequences) const {
    // Merging the ids into one mask counts a cell once however many of them share it, and makes
    // duplicate ids harmless.
    Sequences wanted;
    for (const std::int32_t seq : sequences) {
        if (tracked(seq)) wanted.set(static_cast<std::size_t>(seq));
    }
    if (wanted.none()) return 0;
    std::uint64_t count = 0;
    for (const Cell& cell : cells_) count += (cell.sequences & wanted).any() ? 1 : 0;
    return count * caches_;
}

std::uint64_t CellLedger::countSharedCells(std::int32_t seq, std::int32_t p0, std::int32_t p1,
                                           std::int32_t other) const {
    // A sequence is not counted as sharing with itself.
    if (!tracked(seq) || !tracked(other) || seq == other) return 0;
    normalise(p0, p1);
    const auto a = static_cast<std::size_t>(seq);
    const auto b = static_cast<std::size_t>(other);
    const auto count = std::count_if(cells_.begin(), cells_.end(), [&](const Cell& cell) {
        return cell.sequences.test(a) && cell.sequences.test(b) && inRange(cell.pos, p0, p1);
    });
    return static_cast<std::uint64_t>(count);
}

std::uint32_t CellLedger::freeCells() const {
    // Capped so that the unsigned subtraction cannot wrap: 120 recorded cells in a cache of 100
    // leave 0 free.
    const auto used = static_cast<std::uint32_t>(std::min<std::size_t>(cells_.size(), cellsPerCache_));
    return cellsPerCache_ - used;
}

}  // namespace quillet
