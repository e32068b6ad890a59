// DTSM: the decode step's state machine, the sequence manager: the fixed set of live token
// sequences of one context, the result cache of their next-token distributions and the optional
// parked store. It chooses the sequence a prompt is loaded into and runs the one decode step that
// advances every active sequence: served from the result cache where it can, parked cells, cells
// other live sequences hold and a shared prompt prefix copied instead of decoded, the rest in one
// library decode in which a token several siblings need is one row. No locks: the generation
// executor only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "generation/parked_sequence_store.h"
#include "generation/result_cache.h"
#include "generation/token_sequence.h"

struct llama_context;
struct llama_batch;

namespace quillet {

class KCM;

class DTSM {
public:
    // The outcome of one parking request.
    struct ParkAttempt {
        std::optional<PSE> entry;
        bool coveredByLive = false;
        bool slotEvicted = false;
        int dedupDropped = 0;
        int pinsAdded = 0;
        int pinsSkippedAtCap = 0;
    };

    struct MemoryFootprint {
        int cacheEntries = 0;
        int pinnedKeys = 0;
        std::size_t cacheBytes = 0;
        int parkedEntries = 0;
    };

    // The parked store exists when parkedCapacity ≥ 1; its slots follow the live ids.
    DTSM(int sequenceCount, int vocabularySize, int parkedCapacity, int parkedTailWindow);

    // The sequence to load these tokens into and how many leading tokens it keeps.
    std::pair<TokenSequencePtr, int> bestMatchingSequence(std::span<const std::int32_t> tokens) const;

    // One decode step; one result per sequence, in order. Every sequence holds a token and
    // appears once. On return the batch's n_tokens is the size of the last decode call.
    // Throws GenerationManagerError (maxBatchSizeExceeded, llamaDecodeFailed).
    std::vector<SL> decodeActiveSequences(const std::vector<TokenSequencePtr>& sequences, llama_context* context,
                                          llama_batch& batch, KCM& kvCache, int maxBatchSize);

    // Token state only; cells are the caller's.
    void resetAllSequences(const TokenSequence* except = nullptr);
    void resetSequences(const std::vector<TokenSequencePtr>& sequences);

    // A plain lookup: no usage data, no statistics.
    std::optional<std::pair<SC::Row, float>> cachedLogits(std::span<const std::int32_t> tokens) const;

    MemoryFootprint memoryFootprint() const;

    // Parking.
    ParkAttempt parkSequence(const TokenSequence& sequence, PSE::Kind kind, PSE::Origin origin,
                             std::span<const std::int32_t> anchor, KCM& kvCache);
    std::pair<int, int> pinParkedEntry(const PSE& entry);
    void releasePins(const std::vector<PSE>& entries);
    void dropParkedEntries(const std::set<std::int32_t>& seqIds, KCM& kvCache);
    int dropStaleParkedEntries(std::span<const std::int32_t> prompt, KCM& kvCache);
    // Empties the store after a keep that removed its cells already, releasing every pin; the
    // number of entries it held.
    std::size_t clearParkedStore();

    // The search resets the six counters at its start.
    void resetCounters();

    // The shared-prefix event's once-a-day gate is process-wide; tests start it empty.
    static void resetSharedPrefixGateForTesting();

    const std::vector<TokenSequencePtr> allSequences;
    SC resultCache;
    const int vocabularySize;
    std::int64_t currentGeneration = 0;
    const std::unique_ptr<PSS> parkedStore;
    const int parkedTailWindow;
    std::map<std::int32_t, std::vector<SC::Key>> pinnedKeysBySeqId;
    int fastForwardedTokenCount = 0;
    int zeroDecodeStepCount = 0;
    int pinnedCacheHitCount = 0;
    int unpinnedCacheHitCount = 0;
    int pinsSkippedAtCapCount = 0;
    int cacheMissSequenceCount = 0;

private:
    void removeEntries(const std::set<std::int32_t>& seqIds, KCM& kvCache);
};

}  // namespace quillet
