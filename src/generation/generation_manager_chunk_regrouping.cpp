// The chunk-identity planner of prompt loads.
#include <algorithm>
#include <cassert>
#include <optional>
#include <string>

#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/generation_signposts.h"
#include "generation/generation_manager.h"
#include "generation/generation_settings.h"
#include "generation/shift_plan.h"
#include "preferences/preference_observer.h"

namespace quillet {

namespace {

// Works in two ways: a same-id match below it opens the content search, and a match found by that
// search must reach it.
constexpr int kMinimumMatch = 16;

// Compares from the start of both ranges and stops at the first difference, so equal text that
// begins further inside a chunk is not found. An empty range gives 0.
int commonPrefixLength(std::span<const std::int32_t> tokens, TokenRange a, std::span<const std::int32_t> other,
                       TokenRange b) {
    assert(a.lowerBound >= 0 && static_cast<std::size_t>(a.upperBound) <= tokens.size());
    assert(b.lowerBound >= 0 && static_cast<std::size_t>(b.upperBound) <= other.size());
    const int n = std::min(a.count(), b.count());
    int p = 0;
    while (p < n &&
           tokens[static_cast<std::size_t>(a.lowerBound + p)] == other[static_cast<std::size_t>(b.lowerBound + p)]) {
        ++p;
    }
    return p;
}

}  // namespace

// Gives one record per new chunk, in the same order, because the segment planner pairs records
// with chunks by index.
std::vector<CRR> GenerationManager::chunkReuseRecords(const std::vector<PCH>& newChunks,
                                                      std::span<const std::int32_t> newTokens,
                                                      const std::vector<PCH>& oldChunks,
                                                      std::span<const std::int32_t> oldTokens) {
    std::vector<CRR> records;
    records.reserve(newChunks.size());
    for (const PCH& chunk : newChunks) {
        const TokenRange range = chunk.range;
        if (range.upperBound == range.lowerBound) {
            // An empty chunk still gets its record; skipping it would shift the later ones onto
            // the wrong chunks.
            records.push_back(CRR{chunk.id, 0, 0, 0});
            continue;
        }
        const PCH* match = nullptr;
        int matchLength = 0;
        // Takes the first non-empty old chunk with this id. Any further ones with the same id are
        // not considered, as the content search skips the id altogether.
        const auto sameId = std::find_if(oldChunks.begin(), oldChunks.end(),
                                         [&](const PCH& old) { return old.id == chunk.id && !old.range.isEmpty(); });
        if (sameId != oldChunks.end()) {
            match = &*sameId;
            matchLength = commonPrefixLength(newTokens, range, oldTokens, sameId->range);
        }
        if (matchLength < kMinimumMatch) {
            // Content search over the other chunks; the same-id candidate stays the one to beat.
            for (const PCH& old : oldChunks) {
                if (old.range.isEmpty() || old.id == chunk.id) continue;
                const int length = commonPrefixLength(newTokens, range, oldTokens, old.range);
                // The strict comparison makes the earliest old chunk win a tie. If nothing reaches
                // 16, a shorter same-id match stays: 10 tokens against another chunk's 15 are
                // recorded as 10.
                if (length >= kMinimumMatch && length > matchLength) {
                    match = &old;
                    matchLength = length;
                }
            }
        }
        // The offset is new start minus old start, so a chunk now at 4 that matched one at 15 gets
        // -11. A same-id candidate with no common token leaves match set, hence the test on the
        // length; offset 0 thus means either unmoved or unmatched, and the length tells which.
        const int offset = matchLength >= 1 && match ? range.lowerBound - match->range.lowerBound : 0;
        records.push_back(CRR{chunk.id, range.count(), matchLength, offset});
    }
    return records;
}

// Here oldValid bounds the cached cells that may serve as sources, and limit cuts the
// destinations.
std::vector<KSU> GenerationManager::planChunkRegrouping(const std::vector<PCH>& newChunks,
                                                        std::span<const std::int32_t> newTokens,
                                                        const std::vector<PCH>& oldChunks,
                                                        std::span<const std::int32_t> oldTokens, int oldValid,
                                                        int limit) {
    const std::vector<CRR> records = chunkReuseRecords(newChunks, newTokens, oldChunks, oldTokens);
    // Both conditions are needed, even for the debug log lines, so an ordinary load builds no
    // strings.
    if (GenerationSettings::segmentPlanLoggingSetting().value() && Signposts::isActive()) {
        std::vector<std::string> lines;
        lines.reserve(records.size());
        for (const CRR& r : records) {
            lines.push_back("chunk " + std::to_string(rawValue(r.id.section)) + " target " +
                            std::to_string(r.targetLength) + " reusable " + std::to_string(r.reusableTokens) +
                            " offset " + std::to_string(r.offset));
            Log::log(LogLevel::debug, lines.back());
        }
        Signposts::sequenceStateEvent(lines);
    }
    // The source is recovered as chunk start minus offset: 4 - (-11) = 15. Records under 16 tokens
    // are passed along too and give no segment.
    return KSP::segmentsFromReuseRecords(newChunks, records, oldValid, limit);
}

}  // namespace quillet
