/*
 * Builds an ordered shift plan from cached runs and their new positions. It repeatedly takes a run
 * whose target is clear of the sources still pending, and gives one up when all of them are
 * blocked. The surviving runs decide the rest: cached cells outside their sources are cleared, and
 * new positions outside their targets become holes. segmentsFromReuseRecords produces such runs
 * from per-chunk records, filtering them by length, bounds and overlap.
 */
#include "generation/shift_plan.h"

#include <algorithm>
#include <cassert>

namespace quillet {

namespace {

constexpr int kMinimumSegment = 16;

// Ranges are half-open, so touching ones do not intersect: for [0, 16) and [16, 32) the second
// test is 16 < 16, which is false.
bool intersects(int aStart, int aLen, int bStart, int bLen) { return aStart < bStart + bLen && bStart < aStart + aLen; }

}  // namespace

KSP KSP::make(const std::vector<KSU>& segments, int cachedCount, int newCount) {
    assert(newCount >= 0);
    KSP plan;
    std::vector<KSU> pending = segments;
    std::vector<KSU> kept;
    kept.reserve(pending.size());

    while (!pending.empty()) {
        std::size_t chosen = pending.size();
        // The scan starts from the front again after each removal, because taking one run can
        // unblock an earlier one.
        for (std::size_t i = 0; i < pending.size() && chosen == pending.size(); ++i) {
            const KSU& s = pending[i];
            bool blocked = false;
            for (std::size_t j = 0; j < pending.size() && !blocked; ++j) {
                const KSU& other = pending[j];
                if (other.srcStart == s.srcStart) continue;  // itself
                blocked = intersects(s.tgtStart, s.len, other.srcStart, other.len);
            }
            if (!blocked) chosen = i;
        }
        if (chosen < pending.size()) {
            const KSU s = pending[chosen];
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(chosen));
            kept.push_back(s);
            if (s.tgtStart != s.srcStart) plan.moves.push_back(RL{s.srcStart, s.len, s.tgtStart - s.srcStart});
            continue;
        }
        // A cycle: drop the run with the greatest target, the first of equals.
        std::size_t drop = 0;
        for (std::size_t i = 1; i < pending.size(); ++i) {
            if (pending[i].tgtStart > pending[drop].tgtStart) drop = i;
        }
        // The dropped run never enters kept, which is what puts its source into cellsToClear and
        // its target into the holes.
        pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(drop));
    }

    std::vector<KSU> bySource = kept;
    std::stable_sort(bySource.begin(), bySource.end(),
                     [](const KSU& a, const KSU& b) { return a.srcStart < b.srcStart; });
    int cursor = 0;
    for (const KSU& k : bySource) {
        if (cursor < k.srcStart) plan.cellsToClear.push_back(TokenRange{cursor, k.srcStart});
        cursor = std::max(cursor, k.srcStart + k.len);
    }
    if (cursor < cachedCount) plan.cellsToClear.push_back(TokenRange{cursor, cachedCount});

    std::vector<bool> covered(static_cast<std::size_t>(newCount), false);
    for (const KSU& k : kept) {
        const int lo = std::max(k.tgtStart, 0);
        const int hi = std::min(k.tgtStart + k.len, newCount);
        for (int p = lo; p < hi; ++p) covered[static_cast<std::size_t>(p)] = true;
        // Counts the full run, even a part that was clipped off at newCount.
        plan.keptTokens += k.len;
    }
    int p = 0;
    while (p < newCount) {
        if (covered[static_cast<std::size_t>(p)]) {
            ++p;
            continue;
        }
        const int start = p;
        while (p < newCount && !covered[static_cast<std::size_t>(p)]) ++p;
        plan.holes.push_back(TokenRange{start, p});
    }
    return plan;
}

std::vector<KSU> KSP::segmentsFromReuseRecords(const std::vector<PCH>& newChunks, const std::vector<CRR>& records,
                                               int oldValid, int limit) {
    std::vector<TokenRange> accepted;
    std::vector<KSU> result;
    const std::size_t n = std::min(newChunks.size(), records.size());
    for (std::size_t i = 0; i < n; ++i) {
        const CRR& record = records[i];
        const int tgt = newChunks[i].range.lowerBound;
        if (record.reusableTokens < kMinimumSegment) continue;
        // The offset is target minus source: a chunk at 40 with offset 10 reads cells from 30,
        // which make turns into a delta of 10. With a limit of 50 only 10 tokens would fit, too
        // few to keep.
        const int src = tgt - record.offset;
        const int len = std::min(limit - tgt, record.reusableTokens);
        if (len < kMinimumSegment || src < 0 || src + len > oldValid) continue;
        const TokenRange range{src, src + len};
        // An overlap rejects the whole segment; it is not trimmed to the cells still free.
        if (std::any_of(accepted.begin(), accepted.end(), [&](const TokenRange& r) { return r.overlaps(range); })) {
            continue;
        }
        accepted.push_back(range);
        result.push_back(KSU{src, len, tgt});
    }
    return result;
}

}  // namespace quillet
