// The content matcher of the prompt coordinator: reusable runs of cached tokens found by a
// hash index of 16-token windows, every candidate verified token by token.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <utility>
#include <vector>

#include "prompt/prompt_coordinator.h"

namespace quillet {

namespace {

// A run of kMinimumRun tokens holds at least one whole window, so the index can find each run
// worth moving by its first window. A window longer than the minimum run would miss the shortest
// ones.
constexpr int kWindow = 16;
// Bounds the work on repetitive text: of the positions sharing a hash, only the lowest 16 are
// tried.
constexpr std::size_t kCandidatesPerWindow = 16;
constexpr int kMinimumRun = 16;

// Any well-mixed hash serves: collisions only cost a verification.
std::uint64_t windowHash(const std::int32_t* tokens) {
    std::uint64_t h = 0x9E3779B97F4A7C15ULL;
    for (int k = 0; k < kWindow; ++k) {
        // The cast to 32 bits keeps a negative token from filling the upper half with sign bits.
        h ^= static_cast<std::uint32_t>(tokens[k]);
        h *= 0x100000001B3ULL;
        h ^= h >> 29;
    }
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ULL;
    h ^= h >> 32;
    return h;
}

}  // namespace

// Takes the common prefix first, then walks the rest of the target from left to right and greedily
// picks the longest unused cached run at each position. A segment holds source start, length and
// target start. Segments come out in target order and do not overlap there.
std::vector<KSU> PromptCoordinator::chunkContentIndex(std::span<const std::int32_t> target,
                                                      std::span<const std::int32_t> source, int sourceCount,
                                                      int targetLimit, int reuseLimit) {
    assert(sourceCount >= 0 && static_cast<std::size_t>(sourceCount) <= source.size());
    assert(targetLimit >= 0 && static_cast<std::size_t>(targetLimit) <= target.size());
    assert(reuseLimit >= 0 && reuseLimit <= targetLimit);

    std::vector<KSU> segments;
    const int targetCount = static_cast<int>(target.size());
    int p = 0;
    while (p < std::min(targetCount, sourceCount) &&
           target[static_cast<std::size_t>(p)] == source[static_cast<std::size_t>(p)]) {
        ++p;
    }
    // Capped by targetLimit alone; reuseLimit bounds only the moved runs below.
    const int prefix = std::min(targetLimit, p);
    if (prefix >= 1) segments.push_back(KSU{0, prefix, 0});

    const int limit = std::min(targetLimit, reuseLimit);
    // Also keeps the reserve size below positive: with at least 16 source tokens left, sourceCount
    // - kWindow - prefix + 1 is at least 1. A reuse limit inside the prefix makes the difference
    // negative and returns here too.
    if (sourceCount - prefix < kMinimumRun || limit - prefix < kMinimumRun) return segments;

    // The index: (hash, position) sorted, so that the positions of one hash come in
    // increasing order, as a dictionary of lists filled in order would give them.
    std::vector<std::pair<std::uint64_t, int>> index;
    index.reserve(static_cast<std::size_t>(sourceCount - kWindow - prefix + 1));
    // Starts after the prefix, whose cells already belong to the first segment and must not be
    // moved as well.
    for (int i = prefix; i <= sourceCount - kWindow; ++i)
        index.emplace_back(windowHash(&source[static_cast<std::size_t>(i)]), i);
    std::sort(index.begin(), index.end());

    std::vector<bool> used(static_cast<std::size_t>(sourceCount), false);
    int j = prefix;
    while (j + kWindow <= limit) {
        const std::uint64_t h = windowHash(&target[static_cast<std::size_t>(j)]);
        // Position -1 sorts before every real one, so the search lands on the lowest position with
        // this hash.
        auto first = std::lower_bound(index.begin(), index.end(), std::pair<std::uint64_t, int>{h, -1});
        int bestStart = -1;
        int bestLength = 0;
        std::size_t tried = 0;
        for (auto it = first; it != index.end() && it->first == h && tried < kCandidatesPerWindow; ++it, ++tried) {
            const int c = it->second;
            int length = 0;
            // Compares from the first token, so a hash collision ends as a run too short to be
            // taken. The run may grow past the window until the limit, the end of the cache, a
            // cell already taken or a differing token.
            while (length < limit - j && c + length < sourceCount && !used[static_cast<std::size_t>(c + length)] &&
                   target[static_cast<std::size_t>(j + length)] == source[static_cast<std::size_t>(c + length)]) {
                ++length;
            }
            // Strictly longer, so that of equal runs the one with the lowest source position
            // stays.
            if (length > bestLength) {
                bestLength = length;
                bestStart = c;
            }
        }
        if (bestLength >= kMinimumRun) {
            // A cached cell can move to one place only, so the taken cells are closed to later
            // runs.
            for (int k = 0; k < bestLength; ++k) used[static_cast<std::size_t>(bestStart + k)] = true;
            segments.push_back(KSU{bestStart, bestLength, j});
            j += bestLength;
        } else {
            // The token at j stays outside every segment, and the search tries again one token
            // further.
            ++j;
        }
    }
    return segments;
}

}  // namespace quillet
