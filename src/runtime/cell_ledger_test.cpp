/*
 * Runs the ledger through sequences of copies, removals and shifts and checks the counts after
 * them. Most tests start from withSequence, which gives sequence 0 a run of positions from 0 in a
 * cache of 100 cells. The first test builds each step on the state left by the one before, so its
 * order matters, while the edge cases each get a fresh ledger.
 */
#include "runtime/cell_ledger.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillet {
namespace {

// Sequence 0 holds positions 0..n-1.
CellLedger withSequence(int n, std::uint32_t caches = 1) {
    CellLedger ledger(100, caches);
    const std::int32_t zero = 0;
    for (int p = 0; p < n; ++p) ledger.add(p, std::span<const std::int32_t>(&zero, 1));
    return ledger;
}

// Takes a vector so that the tests can pass the ids as a braced list.
std::uint64_t count(const CellLedger& ledger, std::vector<std::int32_t> ids) { return ledger.countCells(ids); }

TEST(CellLedgerTest, SharingFreeingAndShifting) {
    CellLedger ledger = withSequence(10);
    EXPECT_EQ(ledger.usedCells(), 10u);
    EXPECT_EQ(ledger.freeCells(), 90u);

    ledger.seqCp(0, 1, 0, 4);  // shares 0..3
    EXPECT_EQ(ledger.usedCells(), 10u);
    EXPECT_EQ(count(ledger, {1}), 4u);
    // Sequence 1 shares four of the ten cells of sequence 0, and shared cells count once, so this
    // is 10 and not 14.
    EXPECT_EQ(count(ledger, {0, 1}), 10u);
    EXPECT_EQ(ledger.posMax(1), 3);

    ledger.seqRm(0, 2, -1);  // 2..3 still held by 1
    // Positions 4 to 9 had no other holder and are freed, which leaves 0 to 3.
    EXPECT_EQ(ledger.usedCells(), 4u);
    EXPECT_EQ(ledger.posMax(0), 1);

    ledger.seqAdd(1, 0, -1, -3);  // every sharer moves; below 0 frees
    // Positions 0 to 3 become -3 to 0, so just the last one stays.
    EXPECT_EQ(ledger.usedCells(), 1u);
    EXPECT_EQ(ledger.posMin(1), 0);
    // Sequence 0 held positions 0 and 1, and both cells were freed by the shift made for sequence
    // 1.
    EXPECT_EQ(ledger.posMax(0), -1);

    ledger.seqCp(1, 5, -1, -1);
    // The copy put 5 on the one remaining cell, so keeping 5 clears bit 1 without freeing the
    // cell.
    ledger.seqKeep(5);
    EXPECT_EQ(count(ledger, {1}), 0u);
    EXPECT_EQ(count(ledger, {5}), 1u);
    ledger.seqRm(-1, -1, -1);
    EXPECT_EQ(ledger.usedCells(), 0u);
}

// Each row applies one operation to positions 0 to 4 of sequence 0. Shifting from position 2 by 10
// moves 2, 3 and 4 to 12, 13 and 14, so the highest is 14 with five cells still used.
TEST(CellLedgerTest, EdgesOfTheOperations) {
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to a plain function pointer.
        void (*op)(CellLedger&);
        std::uint64_t used;
        std::int32_t posMax0;
    } cases[] = {
        {"copy onto itself", [](CellLedger& l) { l.seqCp(0, 0, -1, -1); }, 5, 4},
        {"empty range", [](CellLedger& l) { l.seqRm(0, 3, 3); }, 5, 4},
        {"shift by 0", [](CellLedger& l) { l.seqAdd(0, 0, -1, 0); }, 5, 4},
        {"shift forward", [](CellLedger& l) { l.seqAdd(0, 2, -1, 10); }, 5, 14},
        {"remove another sequence", [](CellLedger& l) { l.seqRm(3, -1, -1); }, 5, 4},
        {"keep another sequence", [](CellLedger& l) { l.seqKeep(3); }, 0, -1},
        {"an id beyond the library's limit", [](CellLedger& l) { l.seqCp(0, 300, -1, -1); }, 5, 4},
        {"clear", [](CellLedger& l) { l.clear(); }, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CellLedger ledger = withSequence(5);
        c.op(ledger);
        EXPECT_EQ(ledger.usedCells(), c.used);
        EXPECT_EQ(ledger.posMax(0), c.posMax0);
    }
}

TEST(CellLedgerTest, SharedCellsInARange) {
    // Sequence 1 shares 2..5 with 0, then 0 gives up 4..5: 2..3 stay shared.
    CellLedger ledger = withSequence(10);
    ledger.seqCp(0, 1, 2, 6);
    ledger.seqRm(0, 4, 6);
    // The range [3, 4) contains one of the shared positions 2 and 3, hence 1. Ids 7 and 300 both
    // give 0, the first for holding no cell and the second for being past the limit.
    struct Case {
        std::int32_t seq, p0, p1, other;
        std::uint64_t shared;
    } cases[] = {
        {0, -1, -1, 1, 2}, {1, -1, -1, 0, 2}, {0, 0, 2, 1, 0},   {0, 3, 4, 1, 1},   {0, 4, 6, 1, 0},
        {1, 4, -1, 0, 0},  {0, 6, -1, 1, 0},  {0, -1, -1, 0, 0}, {0, -1, -1, 7, 0}, {0, -1, -1, 300, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ledger.countSharedCells(c.seq, c.p0, c.p1, c.other), c.shared)
            << c.seq << " [" << c.p0 << ", " << c.p1 << ") with " << c.other;
    }
    // A shift of a shared cell moves it for both: still shared, at its new position.
    ledger.seqAdd(1, 3, 4, 20);
    EXPECT_EQ(ledger.countSharedCells(0, 3, 4, 1), 0u);
    EXPECT_EQ(ledger.countSharedCells(0, 23, 24, 1), 1u);
    // Positions, not cells of both caches.
    CellLedger twice = withSequence(4, 2);
    twice.seqCp(0, 1, 1, 3);
    // Positions 1 and 2 are shared; counting both caches would give 4.
    EXPECT_EQ(twice.countSharedCells(1, -1, -1, 0), 2u);
}

TEST(CellLedgerTest, SlidingWindowCountsEachCellInBothCaches) {
    CellLedger ledger = withSequence(6, 2);
    EXPECT_EQ(ledger.usedCells(), 12u);
    EXPECT_EQ(count(ledger, {0}), 12u);
    // Six of 100 cells are taken in each cache, so the doubled used count must not enter here.
    EXPECT_EQ(ledger.freeCells(), 94u);  // per cache
    EXPECT_EQ(count(ledger, {}), 0u);
}

TEST(CellLedgerTest, UnknownUntilTheNextClear) {
    CellLedger ledger = withSequence(3);
    ledger.markUnknown();
    EXPECT_FALSE(ledger.isKnown());
    ledger.clear();
    EXPECT_TRUE(ledger.isKnown());
}

}  // namespace
}  // namespace quillet
