/*
 * Finds a free id, the best match for a prompt or a victim by scanning one vector of entries. An
 * id is taken exactly while an entry carries it, so erasing the entry frees the id. The one cell
 * operation here is the removal in evictOldest; whoever adds an entry must fill its cells as well.
 */
#include "generation/parked_sequence_store.h"

#include <algorithm>
#include <cassert>

#include "generation/key_value_cache_manager.h"

namespace quillet {

int commonPrefixLength(std::span<const std::int32_t> a, std::span<const std::int32_t> b) {
    const auto n = std::min(a.size(), b.size());
    // Ending the first range at the shorter length keeps the comparison inside both spans: {1, 2,
    // 3, 99} against 1 ... 10 stops at 3.
    const auto mismatch = std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
    return static_cast<int>(mismatch.first - a.begin());
}

PSS::PSS(std::int32_t base, int slots) : baseSequenceIndex(base), capacity(slots) {
    assert(base >= 0 && slots >= 0 && base + slots <= 256);
}

std::optional<std::int32_t> PSS::freeSequenceId() const {
    if (static_cast<int>(entries.size()) >= capacity) return std::nullopt;
    for (std::int32_t id = baseSequenceIndex; id < baseSequenceIndex + capacity; ++id) {
        const bool used = std::any_of(entries.begin(), entries.end(), [&](const PSE& e) { return e.seqId == id; });
        if (!used) return id;
    }
    return std::nullopt;
}

std::optional<std::pair<PSE, int>> PSS::bestEntry(std::span<const std::int32_t> tokens) const {
    return lookupEntryByTokens(tokens, 0);
}

std::optional<std::pair<PSE, int>> PSS::lookupEntryByTokens(std::span<const std::int32_t> tokens,
                                                            int minimumLength) const {
    const PSE* best = nullptr;
    int bestLength = minimumLength;
    for (const auto& entry : entries) {
        const int length = commonPrefixLength(entry.tokens, tokens);
        // Strictly longer, so a match of exactly minimumLength does not count and the first of two
        // equal matches stays.
        if (length > bestLength) {
            best = &entry;
            bestLength = length;
        }
    }
    if (!best) return std::nullopt;
    return std::pair<PSE, int>(*best, bestLength);
}

void PSS::setEntryField(std::int32_t seqId, std::int64_t generation) {
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const PSE& e) { return e.seqId == seqId; });
    if (it != entries.end()) it->lastMatchedGeneration = generation;
}

std::optional<PSE> PSS::evictOldest(KCM& kvCache) {
    if (entries.empty()) return std::nullopt;
    auto victim = entries.begin();
    for (auto it = entries.begin() + 1; it != entries.end(); ++it) {
        // Pairs compare by their first member, then the second: (2, 0) precedes (2, 2), which
        // precedes (5, 1). On a full tie the earlier entry is the victim.
        if (std::pair(it->lastMatchedGeneration, it->generation) <
            std::pair(victim->lastMatchedGeneration, victim->generation))
            victim = it;
    }
    // Copied first, because the erase invalidates the iterator and the id is still needed for the
    // cells.
    PSE evicted = *victim;
    std::erase_if(entries, [&](const PSE& e) { return e.seqId == evicted.seqId; });
    kvCache.seqRm(evicted.seqId, 0, -1);
    return evicted;
}

std::vector<std::int32_t> PSS::parkedSequenceIds(const std::vector<PSE>& entries) {
    std::vector<std::int32_t> ids;
    ids.reserve(entries.size());
    for (const auto& e : entries) ids.push_back(e.seqId);
    return ids;
}

}  // namespace quillet
