/*
 * Checks KSP::make by simulating the cache: a plan is applied to a map from position to original
 * position, so a lost, misplaced or leftover cell shows up as a mismatch. Random layouts test the
 * general rules through that simulation, while the hand-worked cases pin exact ranges, move order
 * and the handling of cycles. The simulation clears first and then moves in plan order, because a
 * plan is valid only when applied that way.
 */
#include "generation/shift_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace quillet {
namespace {

// The cells of one sequence as the cache would hold them: position → the cached position the
// cell came from. Applies a plan the way prompt loading does and reports the first breach.
std::string applyAndCheck(const std::vector<KSU>& segments, int cachedCount, int newCount, const KSP& plan) {
    std::map<int, int> cells;
    // Each value starts equal to its key and travels with the cell, so a position later tells
    // which cell it holds.
    for (int p = 0; p < cachedCount; ++p) cells[p] = p;

    for (const TokenRange& r : plan.cellsToClear) {
        if (r.isEmpty()) return "an empty range to clear";
        for (int p = r.lowerBound; p < r.upperBound; ++p) cells.erase(p);
    }
    for (std::size_t i = 1; i < plan.cellsToClear.size(); ++i) {
        if (plan.cellsToClear[i].lowerBound < plan.cellsToClear[i - 1].upperBound) return "ranges to clear overlap";
    }

    for (const KSP::RL& move : plan.moves) {
        if (move.delta == 0) return "a move by 0";
        // Nothing may sit on the target but the moved run itself.
        for (int p = move.srcStart + move.delta; p < move.srcStart + move.delta + move.len; ++p) {
            const auto it = cells.find(p);
            // A target may overlap the run's own source: moving [10, 30) by -5 lands on 10 to 24,
            // which the same move vacates.
            if (it != cells.end() && (p < move.srcStart || p >= move.srcStart + move.len)) {
                return "move from " + std::to_string(move.srcStart) + " lands on a cell still in place at " +
                       std::to_string(p);
            }
        }
        // The moved cells are gathered apart, because with a positive delta shorter than the run,
        // writing straight into cells would hit cells of the run that are not yet read.
        std::map<int, int> moved;
        for (int p = move.srcStart; p < move.srcStart + move.len; ++p) {
            const auto it = cells.find(p);
            if (it == cells.end()) return "a move of a missing cell";
            moved[p + move.delta] = it->second;
            cells.erase(it);
        }
        cells.insert(moved.begin(), moved.end());
    }

    // Every position below newCount is a hole or holds its source's cell.
    std::vector<bool> inHole(static_cast<std::size_t>(newCount), false);
    for (const TokenRange& h : plan.holes) {
        if (h.isEmpty() || h.lowerBound < 0 || h.upperBound > newCount) return "a hole out of range";
        for (int p = h.lowerBound; p < h.upperBound; ++p) inHole[static_cast<std::size_t>(p)] = true;
    }
    for (std::size_t i = 1; i < plan.holes.size(); ++i) {
        // Equality fails too: touching holes such as [0, 5) and [5, 8) should have been the single
        // hole [0, 8).
        if (plan.holes[i].lowerBound <= plan.holes[i - 1].upperBound) return "holes not maximal or not ascending";
    }
    int kept = 0;
    for (const KSU& s : segments) {
        // Original positions are unique, so finding the run's first source position at its target
        // start proves that the run was kept. A dropped run had its cells cleared and fails this
        // test.
        const bool keptRun = cells.contains(s.tgtStart) && cells.at(s.tgtStart) == s.srcStart;
        if (!keptRun) continue;
        kept += s.len;
        for (int k = 0; k < s.len; ++k) {
            const auto it = cells.find(s.tgtStart + k);
            if (it == cells.end() || it->second != s.srcStart + k) return "a kept run lost a cell";
            // The bound is tested first because a kept run may reach past newCount, where inHole
            // has no entry.
            if (s.tgtStart + k < newCount && inHole[static_cast<std::size_t>(s.tgtStart + k)]) {
                return "a kept position is a hole";
            }
        }
    }
    if (kept != plan.keptTokens)
        return "keptTokens " + std::to_string(plan.keptTokens) + ", runs hold " + std::to_string(kept);
    for (int p = 0; p < newCount; ++p) {
        if (!inHole[static_cast<std::size_t>(p)] && !cells.contains(p)) return "an uncovered position is no hole";
    }
    // Nothing is left of the dropped runs or of the cells no run keeps.
    if (static_cast<int>(cells.size()) != kept) return "cells left that no kept run holds";
    return "";
}

// Runs with disjoint sources and disjoint targets, the targets a random permutation of the
// sources' order, some reaching past newCount.
std::vector<KSU> randomSegments(std::mt19937& rng, int& cachedCount, int& newCount) {
    std::uniform_int_distribution<int> count(0, 8);
    std::uniform_int_distribution<int> length(1, 24);
    std::uniform_int_distribution<int> gap(0, 6);
    const int n = count(rng);
    std::vector<int> lengths(static_cast<std::size_t>(n));
    for (int& l : lengths) l = length(rng);

    std::vector<KSU> segments(static_cast<std::size_t>(n));
    int at = gap(rng);
    for (int i = 0; i < n; ++i) {
        segments[static_cast<std::size_t>(i)].len = lengths[static_cast<std::size_t>(i)];
        segments[static_cast<std::size_t>(i)].srcStart = at;
        // A gap of 0 makes neighbouring sources touch, which covers the case with nothing to clear
        // between them.
        at += lengths[static_cast<std::size_t>(i)] + gap(rng);
    }
    cachedCount = at + gap(rng);
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    at = gap(rng);
    // Targets are laid out left to right in shuffled order. They stay disjoint for any
    // permutation, while runs that change places can block one another.
    for (const int i : order) {
        segments[static_cast<std::size_t>(i)].tgtStart = at;
        at += segments[static_cast<std::size_t>(i)].len + gap(rng);
    }
    // Cutting up to 20 positions off the end lets the last targets pass newCount. The clamp keeps
    // the count from going negative, which make asserts against.
    newCount = std::max(0, at - std::uniform_int_distribution<int>(0, 20)(rng));
    return segments;
}

TEST(KSP, RandomPlansApplyCleanly) {
    // The fixed seed lets a failing round be repeated with the same standard library.
    std::mt19937 rng(20240607);
    int withCycles = 0;
    int withMoves = 0;
    for (int round = 0; round < 5000; ++round) {
        int cachedCount = 0;
        int newCount = 0;
        const auto segments = randomSegments(rng, cachedCount, newCount);
        const KSP plan = KSP::make(segments, cachedCount, newCount);
        const std::string breach = applyAndCheck(segments, cachedCount, newCount, plan);
        ASSERT_EQ(breach, "") << "round " << round;
        int total = 0;
        for (const KSU& s : segments) total += s.len;
        // Each kept run adds its full length, so a smaller total means that at least one run was
        // dropped to break a cycle.
        withCycles += plan.keptTokens < total ? 1 : 0;
        withMoves += plan.moves.size() > 1 ? 1 : 0;
    }
    // The generator does reach the interesting plans.
    EXPECT_GT(withCycles, 500);
    EXPECT_GT(withMoves, 500);
}

TEST(KSP, NoSegments) {
    // With no runs the cached cells form one range to clear and the new positions one hole; a
    // count of 0 yields no range at all, not an empty one.
    EXPECT_EQ(KSP::make({}, 7, 5), (KSP{{{0, 7}}, {}, {{0, 5}}, 0}));
    EXPECT_EQ(KSP::make({}, 0, 0), (KSP{{}, {}, {}, 0}));
    EXPECT_EQ(KSP::make({}, 3, 0), (KSP{{{0, 3}}, {}, {}, 0}));
}

TEST(KSP, SingleSegmentIsNeverBlocked) {
    // Its target overlaps its own source.
    const KSP plan = KSP::make({{10, 20, 5}}, 40, 30);
    EXPECT_EQ(plan.moves, (std::vector<KSP::RL>{{10, 20, -5}}));
    EXPECT_EQ(plan.cellsToClear, (std::vector<TokenRange>{{0, 10}, {30, 40}}));
    // The run now ends at 25, so positions 25 to 29 have lost their cells and must be decoded.
    EXPECT_EQ(plan.holes, (std::vector<TokenRange>{{0, 5}, {25, 30}}));
    EXPECT_EQ(plan.keptTokens, 20);
}

TEST(KSP, SwapCycleDropsTheRunWithTheGreaterTarget) {
    // Each run targets the other's source, so neither can go first. Targets are 100 and 0, so the
    // first run is dropped, which frees [0, 100) for the second.
    const KSP plan = KSP::make({{0, 100, 100}, {100, 100, 0}}, 200, 200);
    EXPECT_EQ(plan.moves, (std::vector<KSP::RL>{{100, 100, -100}}));
    EXPECT_EQ(plan.cellsToClear, (std::vector<TokenRange>{{0, 100}}));
    EXPECT_EQ(plan.holes, (std::vector<TokenRange>{{100, 200}}));
    EXPECT_EQ(plan.keptTokens, 100);
}

TEST(KSP, ARunMovingOntoTheOldPlaceOfAnotherWaitsForIt) {
    // A goes to B's old place, B moves on further: B's move comes first whatever the order.
    const std::vector<KSU> segments{{0, 10, 20}, {20, 10, 40}};
    for (const auto& input : {segments, std::vector<KSU>{segments[1], segments[0]}}) {
        const KSP plan = KSP::make(input, 30, 50);
        // A's target [20, 30) is B's source, so A is blocked until B has left for [40, 50).
        EXPECT_EQ(plan.moves, (std::vector<KSP::RL>{{20, 10, 20}, {0, 10, 20}}));
        EXPECT_EQ(plan.cellsToClear, (std::vector<TokenRange>{{10, 20}}));
        EXPECT_EQ(plan.holes, (std::vector<TokenRange>{{0, 20}, {30, 40}}));
    }
}

TEST(KSP, TouchingSourcesLeaveNoEmptyRangeToClear) {
    const KSP plan = KSP::make({{16, 16, 0}, {0, 16, 40}}, 32, 56);
    EXPECT_TRUE(plan.cellsToClear.empty());
    // The run listed first targets [0, 16), the other's source, so the second run moves ahead of
    // it.
    EXPECT_EQ(plan.moves, (std::vector<KSP::RL>{{0, 16, 40}, {16, 16, -16}}));
    EXPECT_EQ(plan.holes, (std::vector<TokenRange>{{16, 40}}));
    EXPECT_EQ(plan.keptTokens, 32);
}

TEST(KSP, RunsPastNewCountMarkOnlyPositionsBelowIt) {
    const KSP plan = KSP::make({{0, 20, 10}}, 20, 15);
    // The target [10, 30) is clipped to [10, 15) when positions are marked, yet all 20 tokens
    // count as kept.
    EXPECT_EQ(plan.holes, (std::vector<TokenRange>{{0, 10}}));
    EXPECT_TRUE(plan.cellsToClear.empty()) << "kept sources reach cachedCount";
    EXPECT_EQ(plan.keptTokens, 20);
    // A run in place counts as kept without a move.
    const KSP inPlace = KSP::make({{0, 8, 0}}, 10, 0);
    EXPECT_TRUE(inPlace.moves.empty());
    // A newCount of 0 leaves no position to decode, while the run's 8 cells still stay in the
    // cache.
    EXPECT_TRUE(inPlace.holes.empty());
    EXPECT_EQ(inPlace.cellsToClear, (std::vector<TokenRange>{{8, 10}}));
    EXPECT_EQ(inPlace.keptTokens, 8);
}

}  // namespace
}  // namespace quillet
