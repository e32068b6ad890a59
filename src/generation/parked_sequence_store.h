// PSS: the parked-sequence store: copies of cells that live sequences were about to lose, kept
// under extra sequence ids of the same context (after the live ones, up to 255) together with the
// tokens they hold, so that a prompt or a decode step that returns to them copies cells instead of
// decoding again. Parked ids appear only in cell operations, never in a batch.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quillet {

class KCM;

struct PSE {
    enum class Kind { finished, recycled };
    enum class Origin { triage, searchForkPrefix, searchForkCompletion, autocorrectBorrow };

    int id = 0;
    std::int32_t seqId = 0;  // its cells hold `tokens` at positions 0 ..< tokens.size()
    std::vector<std::int32_t> tokens;
    Kind kind = Kind::finished;
    Origin origin = Origin::triage;
    int tail = 0;  // trailing tokens that differ from the anchor at parking time
    std::int64_t generation = 0;
    std::int64_t lastMatchedGeneration = 0;

    friend bool operator==(const PSE&, const PSE&) = default;
};

class PSS {
public:
    // The highest id is baseSequenceIndex + capacity - 1, which must stay below 256.
    PSS(std::int32_t baseSequenceIndex, int capacity);

    const std::int32_t baseSequenceIndex;
    const int capacity;
    std::vector<PSE> entries;  // oldest first
    int nextEntryId = 0;

    // The lowest unused id; none when the store is full.
    std::optional<std::int32_t> freeSequenceId() const;
    // The entry sharing the longest common prefix (at least 1) with the tokens; the earlier
    // entry on equal lengths.
    std::optional<std::pair<PSE, int>> bestEntry(std::span<const std::int32_t> tokens) const;
    // The same, counting only lengths above minimumLength.
    std::optional<std::pair<PSE, int>> lookupEntryByTokens(std::span<const std::int32_t> tokens,
                                                           int minimumLength) const;
    void setEntryField(std::int32_t seqId, std::int64_t generation);
    // Removes the least recently matched entry (then the oldest) with its cells; pins are the
    // caller's.
    std::optional<PSE> evictOldest(KCM& kvCache);
    static std::vector<std::int32_t> parkedSequenceIds(const std::vector<PSE>& entries);
};

// The length of the longest common prefix.
int commonPrefixLength(std::span<const std::int32_t> a, std::span<const std::int32_t> b);

}  // namespace quillet
