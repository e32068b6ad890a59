/*
 * Produces next-token logits for a set of sequences in one step and keeps state that saves
 * decoding in later steps. A step asks the result cache first; the misses are brought forward by
 * copying key-value cells from parked entries, a shared prefix and other live sequences, and the
 * rest goes to the model in one batch. The passes work together through validCount, the number of
 * leading tokens whose cells are in place, which is raised once the cells are there. Parked
 * entries hold cells under further sequence ids, and their pinned result-cache keys must be
 * released with them.
 */
#include "generation/decode_step_state_machine.h"

#include <llama.h>

#include <algorithm>
#include <cassert>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>

#include "analytics/analytics_wrapper.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/generation_signposts.h"
#include "foundation/locked.h"
#include "generation/batch_fill.h"
#include "generation/generation_analytics_events.h"
#include "generation/generation_error.h"
#include "generation/generation_settings.h"
#include "generation/key_value_cache_manager.h"
#include "preferences/preference_observer.h"

namespace quillet {

namespace {

// One day in seconds, the unit of timeIntervalSince1970.
constexpr double kSharedPrefixEventInterval = 86'400;

bool resultCacheDebugLogging() { return GenerationSettings::resultCacheDebugLoggingSetting().value(); }

std::vector<TokenSequencePtr> makeSequences(int count) {
    assert(count >= 0 && count <= std::numeric_limits<std::int32_t>::max());
    std::vector<TokenSequencePtr> sequences;
    sequences.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) sequences.push_back(std::make_shared<TokenSequence>(static_cast<std::int32_t>(i)));
    return sequences;
}

// Live and parked sequences together are held to 256: with 20 live ones a request for 300 gives
// 236. Null stands for parking switched off, while 256 or more live sequences with a positive
// request give a store of capacity 0, which parkSequence turns away.
std::unique_ptr<PSS> makeStore(int sequenceCount, int parkedCapacity) {
    if (parkedCapacity < 1) return nullptr;
    const int capacity = std::max(0, std::min(256 - sequenceCount, parkedCapacity));
    return std::make_unique<PSS>(static_cast<std::int32_t>(sequenceCount), capacity);
}

// The process-wide date of the last shared-prefix event; empty until the first.
Locked<std::optional<Date>>& lastSharedPrefixEvent() {
    static Locked<std::optional<Date>> box;
    return box;
}

// Logs at most one event per interval for the whole process. The date is checked and set under one
// lock, so of two threads that arrive together just one logs, and the event goes out after the
// lock is released.
void reportSharedPrefix(int misses, int prefix, int decoded, int copied) {
    const Date now = Date::now();
    const bool due = lastSharedPrefixEvent().withLock([&](std::optional<Date>& last) {
        if (last && now.timeIntervalSince1970 - last->timeIntervalSince1970 < kSharedPrefixEventInterval) return false;
        last = now;
        return true;
    });
    if (!due) return;
    namespace E = GenerationAnalyticsEvents;
    const auto n = static_cast<std::int64_t>(misses);
    const auto t = static_cast<std::int64_t>(prefix);
    // Without sharing, each miss would decode the prefix itself, so the saving is the prefix times
    // the misses beyond the first: 3 misses with a prefix of 40 save 80.
    AnalyticsWrapper::logEvent(E::sharedPrefixDecode,
                               AnalyticsAttributes{{std::string(E::missCountKey), n},
                                                   {std::string(E::prefixLengthKey), t},
                                                   {std::string(E::tokensSavedKey), t * (n - 1)},
                                                   {std::string(E::prefixTokensDecodedKey), std::int64_t{decoded}},
                                                   {std::string(E::sequencesCopiedKey), std::int64_t{copied}}},
                               AnalyticsWrapper::Flags(), 1.0);
}

bool startsWith(std::span<const std::int32_t> tokens, std::span<const std::int32_t> prefix) {
    return tokens.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), tokens.begin());
}

}  // namespace

DTSM::DTSM(int sequenceCount, int vocabulary, int parkedCapacity, int tailWindow)
    : allSequences(makeSequences(sequenceCount)),
      resultCache(vocabulary, 200, 30),
      vocabularySize(vocabulary),
      parkedStore(makeStore(sequenceCount, parkedCapacity)),
      parkedTailWindow(tailWindow) {}

// Picks the sequence whose cells can be reused for the most leading tokens. A sequence counts for
// the smaller of its valid cells and the shared tokens, so 8 shared tokens with 6 valid cells
// count as 6. Ties go to those with a chunkLayout, when the setting is on, then to the oldest
// lastUsedAt. allSequences must not be empty, since a candidate is dereferenced at the end.
std::pair<TokenSequencePtr, int> DTSM::bestMatchingSequence(std::span<const std::int32_t> tokens) const {
    std::vector<std::pair<TokenSequencePtr, int>> candidates;
    candidates.reserve(allSequences.size());
    int best = -1;
    for (const auto& s : allSequences) {
        const int usable = std::min(s->validCount, commonPrefixLength(s->cachedTokenIDs, tokens));
        if (usable > best) {
            best = usable;
            candidates.clear();
        }
        if (usable == best) candidates.emplace_back(s, usable);
    }
    // Filtering only when at least one candidate has a layout keeps the list from becoming empty.
    if (GenerationSettings::chunkRegroupingEnabled().value() &&
        std::any_of(candidates.begin(), candidates.end(), [](const auto& c) { return c.first->chunkLayout; })) {
        std::erase_if(candidates, [](const auto& c) { return !c.first->chunkLayout; });
    }
    // The earliest date; on equal dates the first in index order.
    auto chosen = candidates.begin();
    for (auto it = candidates.begin(); it != candidates.end(); ++it) {
        if (it->first->lastUsedAt < chosen->first->lastUsedAt) chosen = it;
    }
    return *chosen;
}

// Returns one result per sequence in the order given, but leaves a decoded sequence out when the
// vocabulary size differs from the result cache's. Each sequence needs at least one cached token,
// and the batch is overwritten from its first row. Throws GenerationManagerError when a decode
// fails or a logits row is missing.
std::vector<SL> DTSM::decodeActiveSequences(const std::vector<TokenSequencePtr>& sequences, llama_context* context,
                                            llama_batch& batch, KCM& kvCache, int maxBatchSize) {
    std::vector<SL> results;
    if (sequences.empty()) return results;
    assert(kvCache.hasMemory());
    batch.n_tokens = 0;

    // The tokens of every sequence as the step began.
    std::unordered_map<const TokenSequence*, std::vector<std::int32_t>> tokensOf;
    tokensOf.reserve(sequences.size());
    for (const auto& s : sequences) {
        assert(!s->cachedTokenIDs.empty());
        tokensOf.emplace(s.get(), s->cachedTokenIDs);
    }

    const bool diagnostics = Signposts::isActive();
    std::unordered_map<const TokenSequence*, SC::Hit> hits;
    std::vector<TokenSequence*> misses;
    for (const auto& s : sequences) {
        const auto& tokens = tokensOf.at(s.get());
        if (auto hit = resultCache.lookup(tokens, currentGeneration)) {
            // The two hit counters move only while signposts are active, whereas the miss counter
            // below moves regardless.
            if (diagnostics) ++(resultCache.isPinned(tokens) ? pinnedCacheHitCount : unpinnedCacheHitCount);
            hits.emplace(s.get(), std::move(*hit));
        } else {
            misses.push_back(s.get());
            ++cacheMissSequenceCount;
        }
    }
    // Ties in choosing a donor or a partner below go to the earlier miss, so sorting by index
    // makes the batch independent of the caller's order.
    std::stable_sort(misses.begin(), misses.end(), [](const TokenSequence* a, const TokenSequence* b) {
        return a->sequenceIndex < b->sequenceIndex;
    });

    if (misses.empty()) {
        ++zeroDecodeStepCount;
        if (resultCacheDebugLogging()) {
            Log::log(LogLevel::debug, [&] {
                return "decode step: all " + std::to_string(sequences.size()) + " sequences from the result cache";
            });
        }
    } else {
        // Parked cells copied forward instead of decoded again.
        if (parkedStore && !parkedStore->entries.empty()) {
            for (TokenSequence* m : misses) {
                const auto& tokens = tokensOf.at(m);
                const int n = static_cast<int>(tokens.size());
                if (n < 2 || m->validCount >= n - 1) continue;
                const auto found = parkedStore->lookupEntryByTokens(tokens, m->validCount);
                if (!found) continue;
                const auto& [entry, shared] = *found;
                const int length = std::min(n - 1, shared);
                if (m->validCount >= length) continue;
                const std::int32_t start = kvCache.posMin(entry.seqId);
                // Only an entry whose cells still reach back to position 0 can stand in for a
                // prefix. One that has lost its first cells is dropped from the store.
                if (start == 0) {
                    // With 10 valid tokens and 30 shared in a sequence of 50, positions 10 to 29
                    // are copied and 20 tokens are gained.
                    kvCache.seqCp(entry.seqId, m->sequenceIndex, m->validCount, length);
                    parkedStore->setEntryField(entry.seqId, currentGeneration);
                    const int gained = length - m->validCount;
                    fastForwardedTokenCount += gained;
                    Signposts::batchDecodeStep1(*m, entry, *this, gained, tokens, length);
                    m->validCount = length;
                } else {
                    Signposts::batchDecodeStep2(entry, m->sequenceIndex);
                    dropParkedEntries({entry.seqId}, kvCache);
                }
            }
        }

        // A fully valid miss decodes its last token again, so that its logits can be read.
        for (TokenSequence* m : misses) {
            const int n = static_cast<int>(tokensOf.at(m).size());
            if (m->validCount >= n) {
                // The old cell goes first, or its position would be held twice after the decode.
                // With 12 tokens all valid, position 11 is removed and validCount becomes 11.
                kvCache.seqRm(m->sequenceIndex, n - 1, -1);
                m->validCount = n - 1;
            }
        }

        // A prefix every miss still needs is decoded once and copied.
        if (misses.size() >= 2) {
            const auto& first = tokensOf.at(misses.front());
            int prefix = static_cast<int>(first.size());
            int minValid = std::numeric_limits<int>::max();
            std::size_t minLength = std::numeric_limits<std::size_t>::max();
            for (TokenSequence* m : misses) {
                prefix = std::min(prefix, commonPrefixLength(first, tokensOf.at(m)));
                minValid = std::min(minValid, m->validCount);
                minLength = std::min(minLength, m->tokenizedString.tokens.size());
            }
            if (prefix > 0 && minValid < prefix) {
                // When the prefix covers the whole of the shortest miss, its last token is left
                // for the main batch, where logits are read: for 8 tokens and a prefix of 8 the
                // target is 7.
                const int target = static_cast<std::size_t>(prefix) >= minLength ? prefix - 1 : prefix;
                TokenSequence* donor = misses.front();
                for (TokenSequence* m : misses) {
                    if (std::min(m->validCount, target) > std::min(donor->validCount, target)) donor = m;
                }
                int decoded = 0;
                if (donor->validCount < target) {
                    for (int i = donor->validCount; i < target; ++i)
                        appendToBatch(batch, maxBatchSize, first[static_cast<std::size_t>(i)], i, donor->sequenceIndex,
                                      false);
                    decoded = target - donor->validCount;
                    if (kvCache.decode(batch) != 0)
                        throw GenerationManagerError(GenerationManagerError::Case::llamaDecodeFailed);
                    // Without the reset these rows would be decoded again as part of the main
                    // batch.
                    batch.n_tokens = 0;
                    donor->validCount = target;
                }
                int copied = 0;
                for (TokenSequence* m : misses) {
                    if (m == donor || m->validCount >= target) continue;
                    // Everything the receiver held is cleared before the copy, including its own
                    // valid part, so that no older cell stays beside the copied ones.
                    kvCache.seqRm(m->sequenceIndex, 0, -1);
                    kvCache.seqCp(donor->sequenceIndex, m->sequenceIndex, 0, target);
                    m->validCount = target;
                    ++copied;
                }
                if (decoded > 0 || copied > 0)
                    reportSharedPrefix(static_cast<int>(misses.size()), target, decoded, copied);
            }
        }

        // Cells another live sequence holds for a miss's leading tokens are copied, not decoded
        // again: a fork of a parent served from the result cache lacks the parent's last cells,
        // which the parent or a sibling may hold. With a sliding window the library may reuse a
        // sequence's cells that fell out of its window, so only a holder's newest cells are taken.
        const bool slidingWindow = context && llama_model_n_swa(llama_get_model(context)) > 0;
        for (TokenSequence* m : misses) {
            const auto& tokens = tokensOf.at(m);
            const int last = static_cast<int>(tokens.size()) - 1;
            const TokenSequence* holder = nullptr;
            int reach = m->validCount;
            // Looks through all live sequences, including those with a cache hit and those not in
            // this step. A miss filled here has a higher validCount and can be the holder for a
            // later one.
            for (const auto& s : allSequences) {
                if (s.get() == m || std::min(s->validCount, last) <= reach) continue;
                const int usable = std::min({s->validCount, last, commonPrefixLength(s->cachedTokenIDs, tokens)});
                // A holder that has gone past the shared part, say with 30 valid cells and 20
                // shared, is passed over under a sliding window and used for its first 20
                // otherwise.
                if (slidingWindow && usable < s->validCount) continue;
                if (usable > reach) {
                    reach = usable;
                    holder = s.get();
                }
            }
            if (!holder) continue;
            kvCache.seqCp(holder->sequenceIndex, m->sequenceIndex, m->validCount, reach);
            m->validCount = reach;
        }

        // The main batch: every miss from its valid count on, logits for its last token. A token
        // that an earlier miss with as many cells also needs, after the same tokens, goes in once,
        // in one row carrying both sequence ids (siblings forked from a parent served from the
        // result cache all lack the parent's last cells). Rows whose logits are read stay single.
        std::unordered_map<const TokenSequence*, std::vector<int>> rowsOf;  // from validCount on
        rowsOf.reserve(misses.size());
        for (std::size_t k = 0; k < misses.size(); ++k) {
            TokenSequence* m = misses[k];
            const auto& tokens = tokensOf.at(m);
            const int n = static_cast<int>(tokens.size());
            const TokenSequence* partner = nullptr;
            int shared = m->validCount;
            for (std::size_t j = 0; j < k; ++j) {
                const TokenSequence* a = misses[j];
                // Row lists start at the validCount of their miss, so the rows of two misses line
                // up only when the counts are equal.
                if (a->validCount != m->validCount) continue;
                const auto& other = tokensOf.at(a);
                // Both limits keep a last token out of the shared rows. With 10 valid cells each,
                // lengths of 13 and 14 and 12 tokens in common, positions 10 and 11 are shared and
                // each miss has its own rows from 12 on.
                const int common =
                    std::min({commonPrefixLength(other, tokens), n - 1, static_cast<int>(other.size()) - 1});
                if (common > shared) {
                    shared = common;
                    partner = a;
                }
            }
            std::vector<int>& rows = rowsOf[m];
            rows.reserve(static_cast<std::size_t>(n - m->validCount));
            for (int i = m->validCount; i < shared; ++i) {
                // The partner came earlier in misses, so its rows are already listed. They may
                // themselves be shared with a third miss, in which case one more id is added. Each
                // row of the batch needs room for that many sequence ids.
                const int row = rowsOf.at(partner)[static_cast<std::size_t>(i - m->validCount)];
                batch.seq_id[row][batch.n_seq_id[row]++] = m->sequenceIndex;
                rows.push_back(row);
            }
            for (int i = shared; i < n; ++i) {
                appendToBatch(batch, maxBatchSize, tokens[static_cast<std::size_t>(i)], i, m->sequenceIndex,
                              i == n - 1);
                rows.push_back(batch.n_tokens - 1);
            }
            // The last row holds token n - 1, the one with logits, and the result loop reads them
            // by this index. This relies on validCount being below n by now, as rows would
            // otherwise be empty.
            m->indexOfNextTokenInBatch = rows.back();
        }
        if (resultCacheDebugLogging()) {
            Log::log(LogLevel::debug, [&] {
                const std::size_t hitCount = hits.size();
                return "decode step: " + std::to_string(hitCount) + " of " + std::to_string(sequences.size()) +
                       " cached (" + std::to_string(hitCount * 100 / sequences.size()) + "%), " +
                       std::to_string(misses.size()) + " decoded in a batch of " + std::to_string(batch.n_tokens);
            });
        }
        // The misses are marked fully valid only in the result loop further down, so a failed
        // decode does not leave validCount claiming cells that were never written.
        if (kvCache.decode(batch) != 0) throw GenerationManagerError(GenerationManagerError::Case::llamaDecodeFailed);
        if (diagnostics) {
            std::vector<std::int64_t> valid, counts;
            for (TokenSequence* m : misses) {
                valid.push_back(m->validCount);
                counts.push_back(static_cast<std::int64_t>(tokensOf.at(m).size()));
            }
            const std::int64_t tokensInBatch = batch.n_tokens;
            Signposts::batchDecodeStep4(
                static_cast<std::int64_t>(hits.size()), static_cast<std::int64_t>(sequences.size()),
                static_cast<std::int64_t>(misses.size()), batch.n_tokens, tokensInBatch, valid, counts);
        }
    }

    results.reserve(sequences.size());
    for (const auto& s : sequences) {
        if (const auto hit = hits.find(s.get()); hit != hits.end()) {
            // A hit leaves validCount alone, because no cells were written for its tokens in this
            // step.
            results.push_back(SL{s, hit->second.normalizedLogits, hit->second.maxLogit});
            continue;
        }
        s->validCount = static_cast<int>(s->tokenizedString.tokens.size());
        const float* logits = llama_get_logits_ith(context, *s->indexOfNextTokenInBatch);
        // The library answers null for a row it did not produce.
        if (!logits) throw GenerationManagerError(GenerationManagerError::Case::llamaDecodeFailed);
        if (vocabularySize != resultCache.vocabularySize()) {
            if (resultCacheDebugLogging()) {
                Log::log(LogLevel::debug, [&] {
                    return "decode step: vocabulary of " + std::to_string(vocabularySize) + ", result cache rows of " +
                           std::to_string(resultCache.vocabularySize());
                });
            }
            continue;
        }
        const auto& tokens = tokensOf.at(s.get());
        SC::Row row = resultCache.store(logits, static_cast<std::size_t>(vocabularySize), tokens, currentGeneration);
        const SC::Entry* entry = resultCache.entry(tokens);
        results.push_back(SL{s, std::move(row), entry ? entry->maxLogit : 0.0f});
    }
    return results;
}

void DTSM::resetAllSequences(const TokenSequence* except) {
    for (const auto& s : allSequences) {
        if (except && s->sequenceIndex == except->sequenceIndex) continue;
        s->resetToEmpty();
    }
}

void DTSM::resetSequences(const std::vector<TokenSequencePtr>& sequences) {
    for (const auto& s : sequences) s->resetToEmpty();
}

std::optional<std::pair<SC::Row, float>> DTSM::cachedLogits(std::span<const std::int32_t> tokens) const {
    const SC::Entry* entry = resultCache.entry(tokens);
    if (!entry) return std::nullopt;
    return std::pair(entry->normalizedLogits, entry->maxLogit);
}

// Rows are counted at two bytes per vocabulary entry: a vocabulary of 32,000 makes 64,000 bytes a
// row, and 200 cached rows make 12,800,000.
DTSM::MemoryFootprint DTSM::memoryFootprint() const {
    MemoryFootprint f;
    f.cacheEntries = static_cast<int>(resultCache.count());
    f.pinnedKeys = static_cast<int>(resultCache.pinnedKeyCount());
    const auto entries = static_cast<std::size_t>(f.cacheEntries);
    const auto rowBytes = static_cast<std::size_t>(vocabularySize) * 2;
    if (rowBytes != 0 && entries > std::numeric_limits<std::size_t>::max() / rowBytes) std::abort();
    f.cacheBytes = entries * rowBytes;
    f.parkedEntries = parkedStore ? static_cast<int>(parkedStore->entries.size()) : 0;
    return f;
}

void DTSM::resetSharedPrefixGateForTesting() {
    lastSharedPrefixEvent().withLock([](std::optional<Date>& last) { last.reset(); });
}

void DTSM::resetCounters() {
    fastForwardedTokenCount = 0;
    zeroDecodeStepCount = 0;
    pinnedCacheHitCount = 0;
    unpinnedCacheHitCount = 0;
    pinsSkippedAtCapCount = 0;
    cacheMissSequenceCount = 0;
}

// Copies the valid cells of a live sequence to a parked id and pins result-cache keys near its
// end. attempt.entry is set only when the entry was stored; an earlier return leaves it empty,
// with coveredByLive telling that a live sequence was the reason.
DTSM::ParkAttempt DTSM::parkSequence(const TokenSequence& sequence, PSE::Kind kind, PSE::Origin origin,
                                     std::span<const std::int32_t> anchor, KCM& kvCache) {
    ParkAttempt attempt;
    if (!parkedStore || sequence.validCount < 1) return attempt;
    PSS& store = *parkedStore;
    const std::span<const std::int32_t> held(sequence.cachedTokenIDs.data(),
                                             static_cast<std::size_t>(sequence.validCount));

    for (const auto& other : allSequences) {
        if (other.get() == &sequence) continue;
        if (other->validCount > static_cast<int>(held.size()) && startsWith(other->cachedTokenIDs, held)) {
            attempt.coveredByLive = true;
            return attempt;
        }
    }
    // The tail is what lies past the part shared with anchor: 100 held tokens with 92 in common
    // leave 8.
    const int tail = static_cast<int>(held.size()) - commonPrefixLength(held, anchor);
    // An entry that equals held or goes on from it already offers the same prefix, so a second
    // copy would add nothing.
    if (store.capacity < 1 || std::any_of(store.entries.begin(), store.entries.end(),
                                          [&](const PSE& e) { return startsWith(e.tokens, held); }))
        return attempt;

    std::vector<PSE> dropped;
    // The opposite case: entries that held extends are replaced by the new one. Their cells go at
    // once, which frees their ids for it, and copies of the entries are kept so that their pins
    // can be released below.
    std::erase_if(store.entries, [&](const PSE& e) {
        if (!startsWith(held, e.tokens)) return false;
        kvCache.seqRm(e.seqId, 0, -1);
        dropped.push_back(e);
        return true;
    });
    attempt.dedupDropped = static_cast<int>(dropped.size());

    std::optional<std::int32_t> slot = store.freeSequenceId();
    if (!slot) {
        auto victim = store.evictOldest(kvCache);
        if (!victim) return attempt;
        attempt.slotEvicted = true;
        slot = victim->seqId;
        dropped.push_back(std::move(*victim));
    }
    assert(held.size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()));
    kvCache.seqRm(*slot, 0, -1);
    kvCache.seqCp(sequence.sequenceIndex, *slot, 0, static_cast<std::int32_t>(held.size()));
    PSE entry{store.nextEntryId++,
              *slot,
              std::vector<std::int32_t>(held.begin(), held.end()),
              kind,
              origin,
              tail,
              currentGeneration,
              currentGeneration};
    store.entries.push_back(entry);
    // Must come before the new pins. The new entry may have taken over a dropped entry's id, and
    // pinParkedEntry does nothing for an id that still has keys. Releasing first can also make
    // room under the cap.
    releasePins(dropped);
    const auto [added, skipped] = pinParkedEntry(entry);
    attempt.pinsAdded = added;
    attempt.pinsSkippedAtCap = skipped;
    attempt.entry = std::move(entry);
    return attempt;
}

// Tries to pin the entry's prefixes from the start of its tail on, at most parkedTailWindow + 1 of
// them. With 100 tokens, a tail of 8 and a window of 4, these are the lengths 92 to 96. Returns
// how many were added and how many the cap kept out.
std::pair<int, int> DTSM::pinParkedEntry(const PSE& entry) {
    if (pinnedKeysBySeqId.contains(entry.seqId)) return {0, 0};
    const auto cap =
        static_cast<std::size_t>(std::max<std::int64_t>(0, GenerationSettings::parkedPinCapSetting().value()));
    const int n = static_cast<int>(entry.tokens.size());
    const int start = std::max(n - entry.tail, 1);
    const int end = std::min(start + parkedTailWindow, n);
    std::vector<SC::Key> pinned;
    int skipped = 0;
    const std::span<const std::int32_t> tokens(entry.tokens);
    for (int length = start; length <= end; ++length) {
        const auto key = tokens.first(static_cast<std::size_t>(length));
        if (!resultCache.isPinned(key) && resultCache.pinnedKeyCount() >= cap) {
            ++skipped;
            continue;
        }
        if (auto pinnedKey = resultCache.pin(key)) pinned.push_back(std::move(*pinnedKey));
    }
    const int added = static_cast<int>(pinned.size());
    if (!pinned.empty()) pinnedKeysBySeqId.emplace(entry.seqId, std::move(pinned));
    pinsSkippedAtCapCount += skipped;
    return {added, skipped};
}

// The record for an id is erased so that a later entry under the same id can be pinned. An entry
// without pins is passed over.
void DTSM::releasePins(const std::vector<PSE>& entries) {
    for (const auto& entry : entries) {
        const auto it = pinnedKeysBySeqId.find(entry.seqId);
        if (it == pinnedKeysBySeqId.end()) continue;
        const std::vector<SC::Key> keys = std::move(it->second);
        pinnedKeysBySeqId.erase(it);
        resultCache.unpin(keys);
    }
}

// Cells are removed for each id given, whether or not the store has an entry for it, so only
// parked ids may be passed: a live sequence would lose its cells.
void DTSM::removeEntries(const std::set<std::int32_t>& seqIds, KCM& kvCache) {
    if (!parkedStore || seqIds.empty()) return;
    std::vector<PSE> removed;
    std::erase_if(parkedStore->entries, [&](const PSE& e) {
        if (!seqIds.contains(e.seqId)) return false;
        removed.push_back(e);
        return true;
    });
    for (const std::int32_t id : seqIds) kvCache.seqRm(id, 0, -1);
    releasePins(removed);
}

void DTSM::dropParkedEntries(const std::set<std::int32_t>& seqIds, KCM& kvCache) { removeEntries(seqIds, kvCache); }

int DTSM::dropStaleParkedEntries(std::span<const std::int32_t> prompt, KCM& kvCache) {
    if (!parkedStore) return 0;
    const std::int64_t limit = GenerationSettings::parkedGenerationLimitSetting().value();
    std::set<std::int32_t> stale;
    int count = 0;
    for (const auto& e : parkedStore->entries) {
        const int shared = commonPrefixLength(e.tokens, prompt);
        const auto promptLength = static_cast<int>(prompt.size());
        // With a prompt of 200 tokens, 150 of them shared, and a window of 16, the 50 tokens past
        // the shared part are too many and the entry goes.
        const bool farAway = promptLength - shared > parkedTailWindow;
        // An entry that is a strict prefix of the prompt holds nothing beyond it. One equal to the
        // prompt is not caught by this test.
        const bool inside = shared == static_cast<int>(e.tokens.size()) && shared < promptLength;
        const bool old = currentGeneration - e.generation > limit;
        if (farAway || inside || old) {
            stale.insert(e.seqId);
            ++count;
        }
    }
    removeEntries(stale, kvCache);
    return count;
}

// Takes no key-value cache and so leaves the cells of the former entries in place; parkSequence
// clears an id before it copies to it.
std::size_t DTSM::clearParkedStore() {
    if (!parkedStore) return 0;
    const std::vector<PSE> former = std::move(parkedStore->entries);
    parkedStore->entries.clear();
    releasePins(former);
    return former.size();
}

}  // namespace quillet
