/*
 * Builds and tears down the engine around one llama context, resets its memory, seeds a live
 * sequence from the parked store and scores given continuations after a cached prefix. The
 * key-value cells and the sequences' token records describe the same state twice, so clearing one
 * goes together with clearing the other. Logits rows decoded while scoring go into the sequence
 * manager's result cache, keyed by the tokens that lead to them, and are looked up there before
 * anything is decoded. The single batch is shared, so each use starts by setting its token count
 * to 0.
 */
#include "generation/generation_manager.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/generation_signposts.h"
#include "generation/batch_fill.h"
#include "generation/generation_settings.h"
#include "platform/concurrency/executor.h"
#include "preferences/preference_observer.h"

namespace quillet {

namespace {

bool debugLogging() { return GenerationSettings::generationDebugLogSetting().value(); }

// Takes the message as a callable that is handed on only while the setting is on, so the text
// costs nothing otherwise.
template <class F>
void debugLog(F&& message) {
    if (debugLogging()) Log::log(LogLevel::debug, std::forward<F>(message));
}

// A term of a score: a value that is not finite counts as -100.
double term(float value) { return std::isfinite(value) ? static_cast<double>(value) : -100.0; }

std::string replacingLineFeeds(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\n') {
            out += "⏎";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

// Only adds buffers, so a call with a smaller count changes nothing. With a capacity of 9 and 4
// buffers present, a count of 12 is cut to 9 and adds 5.
void GenerationManager::SBP::ensureBuffers(int count) {
    const int wanted = std::min(count, capacity);
    while (static_cast<int>(buffers.size()) < wanted) buffers.push_back(std::make_shared<Buffer>(vocabularySize));
}

// Members initialise in the order the header declares them, and the list relies on it: the
// tokenizer reads the model member after parts.model was moved from, and the cache manager takes
// its pointer from decodeThreads once that owns the pool. The batch has room for a full prompt
// plus one token for each of the 18 sequences.
GenerationManager::GenerationManager(Parts parts)
    : model(std::move(parts.model)),
      tokenizer(model),
      context(parts.context),
      batch(llama_batch_init(parts.maxPromptTokens + kSequenceCount, 0, kSequenceCount)),
      decodeThreads(std::move(parts.decodeThreads)),
      kvCache(std::make_unique<LKCM>(parts.context, decodeThreads.get())),
      sequenceManager(kSequenceCount, tokenizer.vocabularySize(), parts.parkedCapacity, parts.parkedMaxDivergence),
      maxPromptTokens(parts.maxPromptTokens),
      maxPrefixLength(parts.maxPrefixLength),
      maxCompletionLength(parts.maxCompletionLength),
      maxBatchSize(parts.maxPromptTokens + kSequenceCount),
      parkedMaxDivergence(parts.parkedMaxDivergence),
      parkedCellBudget(parts.parkedCellBudget),
      bufferPool(kMaxWidth, tokenizer.vocabularySize()),
      sampler(tokenizer, model->modelSpec().customProperties.biases, std::move(parts.adjustmentTable),
              parts.samplerConfiguration),
      regroupPrefixSequenceId([this]() -> std::optional<std::int32_t> {
          // With a parked capacity of 40 the id is 18 + 40 = 58. Without a store it is 18. An id
          // the ledger cannot track gives none.
          const int id = kSequenceCount + (sequenceManager.parkedStore ? sequenceManager.parkedStore->capacity : 0);
          if (id >= CellLedger::kMaxSequences) return std::nullopt;
          return static_cast<std::int32_t>(id);
      }()) {
    assert(context != nullptr);
    // Parked ids beyond the context's sequence count are legal only in a unified cache.
    assert(parts.kvUnified);
    // Contexts are always built with memory; the engine keeps no bookkeeping for absent cells.
    assert(kvCache->hasMemory());
    (void)parts.kvUnified;
}

GenerationManager::~GenerationManager() {
    debugLog([] { return std::string("generation manager torn down"); });
    llama_batch_free(batch);
    // Before the pool it decodes on, which goes with the members.
    llama_free(context);
}

// Touches nothing but the locked state, so it may run while a generation is under way on the
// generation executor.
void GenerationManager::beginFieldSession() {
    fieldSessionState.withLock([](FieldSessionFreshness& state) {
        state.epoch += 1;
        state.isFresh = true;
    });
}

std::uint64_t GenerationManager::fieldSessionEpoch() const {
    return fieldSessionState.withLock([](const FieldSessionFreshness& state) { return state.epoch; });
}

void GenerationManager::finishGeneration(std::uint64_t epochTaken, GenerationWorkTelemetry telemetry) {
    lastGenerationTelemetry = std::move(telemetry);
    isFirstGenerationOfFieldSession = false;
    fieldSessionState.withLock([&](FieldSessionFreshness& state) {
        // A generation that took epoch 4 and ends after a new session made it 5 leaves the new
        // session fresh.
        if (state.epoch == epochTaken) state.isFresh = false;
    });
    completedGenerationCount += 1;
}

// Parked entries and the regroup prefix refer to cells by sequence id, so they must go together
// with the cells. One left behind would offer a later load tokens whose cells no longer exist.
void GenerationManager::resetMemory(std::string_view reason) {
    // Comes before the clear, while the cell counts and sequences still show the state being
    // discarded.
    Signposts::memoryResetStep1(reason, kvCache->cellCounts(), sequenceManager);
    kvCache->clear();
    regroupPrefix.reset();
    for (const auto& s : sequenceManager.allSequences) s->resetToEmpty();
    int dropped = 0;
    if (auto& store = sequenceManager.parkedStore) {
        dropped = static_cast<int>(store->entries.size());
        sequenceManager.clearParkedStore();
    }
    Signposts::memoryResetStep2(reason, dropped);
}

void GenerationManager::reportLoadTelemetry(const std::string& label, int holes, int keptTokens) {
    auto collector = LatencyTelemetryCollector::shared();
    if (!collector || currentLoadIsDecisionSilent) return;
    // The first-of-session flag also asks for an earlier completed generation, so loads before the
    // manager's very first generation finishes do not carry it.
    LatencyTelemetry::PromptLoadWork work{label, holes, keptTokens,
                                          isFirstGenerationOfFieldSession && completedGenerationCount > 0,
                                          currentLoadIsPrefill};
    // The task owns the collector and the finished record and reads nothing from this manager,
    // which may be gone by the time it runs.
    globalExecutor().enqueue(
        [collector = std::move(collector), work = std::move(work)] { collector->recordPromptLoadWork(work); });
}

std::string GenerationManager::debugTokenText(std::span<const std::int32_t> tokens, int suffixCount) {
    assert(suffixCount >= 0 && static_cast<std::size_t>(suffixCount) <= tokens.size());
    // With 10 tokens and a suffix of 3 the split is 7: token 6 is the head, tokens 7 to 9 are the
    // tail. A suffix of all tokens leaves no head.
    const int split = static_cast<int>(tokens.size()) - suffixCount;
    std::vector<std::int32_t> head;
    if (split >= 1) head.push_back(tokens[static_cast<std::size_t>(split - 1)]);
    const std::vector<std::int32_t> tail(tokens.begin() + split, tokens.end());
    const std::string headText = head.empty() ? std::string() : tokenizer.detokenize(head, false, true).value_or("");
    const std::string tailText = tail.empty() ? std::string() : tokenizer.detokenize(tail, false, true).value_or("");
    return "…" + replacingLineFeeds(headText + "⟂" + tailText);
}

// The order of the stages matters. Live sequences are offered to the store before their cells are
// cleared, and the store's limits are applied last, so that the entry used for seeding has been
// copied before it can be evicted.
std::pair<TokenSequencePtr, int> GenerationManager::seedFromParkedSequence(std::span<const std::int32_t> prompt,
                                                                           const TokenSequencePtr& target,
                                                                           int keepLength) {
    DTSM& manager = sequenceManager;
    assert(manager.parkedStore);
    PSS& store = *manager.parkedStore;
    KCM& cache = *kvCache;
    const bool diagnostics = Signposts::isActive();

    // Triage: park what the prompt does not share, longest first.
    std::vector<TokenSequencePtr> holders;
    for (const auto& s : manager.allSequences)
        if (s->validCount >= 1) holders.push_back(s);
    std::stable_sort(holders.begin(), holders.end(),
                     [](const auto& a, const auto& b) { return a->validCount > b->validCount; });
    int parked = 0, covered = 0, slotEvictions = 0, deduplicated = 0;
    for (const auto& x : holders) {
        const int shared = commonPrefixLength(x->cachedTokenIDs, prompt);
        // Skips a sequence the prompt contains whole, since clearing it loses nothing the prompt
        // lacks, and one the prompt has left too far behind. With a limit of 64, a sequence of 100
        // tokens sharing 90 with a prompt of 120 is offered, as 120 - 90 = 30; with a prompt of
        // 200 it is skipped, as 110 exceeds 64.
        if (shared >= x->validCount || static_cast<int>(prompt.size()) - shared > parkedMaxDivergence) continue;
        const auto attempt = manager.parkSequence(*x, PSE::Kind::finished, PSE::Origin::triage, prompt, cache);
        covered += attempt.coveredByLive ? 1 : 0;
        slotEvictions += attempt.slotEvicted ? 1 : 0;
        deduplicated += attempt.dedupDropped;
        // The counters above are updated even without an entry, so the summary event can tell why
        // fewer were parked.
        if (!attempt.entry) continue;
        ++parked;
        if (diagnostics) {
            Signposts::sequenceForkStep1(*attempt.entry, static_cast<std::int64_t>(attempt.entry->tokens.size()),
                                         attempt);
            if (GenerationSettings::sequenceForkLoggingSetting().value()) {
                Signposts::sequenceForkStep2(
                    *attempt.entry, [&] { return debugTokenText(attempt.entry->tokens, attempt.entry->tail); });
            }
        }
    }

    // The best intact entry seeds the target when it gives more than the target keeps.
    int result = keepLength;
    bool seeded = false;
    // Repeats only after dropping a damaged entry, which is what lets the next call offer another.
    // The first intact entry ends the loop, used or not.
    while (auto best = store.bestEntry(prompt)) {
        const auto& [entry, shared] = *best;
        // A first position other than 0 means the front cells are gone, so the entry cannot serve
        // as a prefix.
        const std::int32_t start = cache.hasMemory() ? cache.posMin(entry.seqId) : -1;
        if (start != 0) {
            Signposts::event([&, id = entry.id] {
                return "parked entry " + std::to_string(id) + " not intact, first position " + std::to_string(start);
            });
            manager.dropParkedEntries({entry.seqId}, cache);
            continue;
        }
        // On a tie the target's own cells serve equally well, and the copy is spared.
        if (keepLength < shared) {
            // The target is emptied too, so that the copy does not land on positions it already
            // holds. The entry keeps its cells because it holds them under its own id.
            for (const auto& s : manager.allSequences) cache.seqRm(s->sequenceIndex, 0, -1);
            manager.resetAllSequences(nullptr);
            cache.seqCp(entry.seqId, target->sequenceIndex, 0, shared);
            store.setEntryField(entry.seqId, manager.currentGeneration);
            result = shared;
            seeded = true;
        }
        break;
    }
    // The target keeps its first keepLength cells and loses the rest, while the other live
    // sequences are emptied. A keepLength of 0 empties the target as well.
    if (!seeded) {
        for (const auto& s : manager.allSequences)
            if (s.get() != target.get()) cache.seqRm(s->sequenceIndex, 0, -1);
        manager.resetAllSequences(target.get());
        assert(keepLength >= 0 && keepLength <= std::numeric_limits<std::int32_t>::max());
        cache.seqRm(target->sequenceIndex, keepLength, -1);
    }

    // Housekeeping: stale entries, then the cell budget.
    const int stale = manager.dropStaleParkedEntries(prompt, cache);
    int evicted = 0;
    // Evicts one entry at a time and measures again. The live sequences' cells count too and may
    // exceed the budget alone, so the loop also ends when the store yields no victim.
    while (cache.hasMemory() && static_cast<std::int64_t>(cache.usedCells()) > parkedCellBudget) {
        auto victim = store.evictOldest(cache);
        if (!victim) break;
        ++evicted;
        manager.releasePins({*victim});
    }

    Signposts::event([&] {
        return "parked seed: parked " + std::to_string(parked) + ", stale " + std::to_string(stale) + ", evicted " +
               std::to_string(evicted) + ", entries " + std::to_string(store.entries.size()) + ", length " +
               std::to_string(result) + ", used cells " + std::to_string(cache.usedCells()) + ", slot evictions " +
               std::to_string(slotEvictions) + ", deduplicated " + std::to_string(deduplicated) + ", covered " +
               std::to_string(covered);
    });
    // The length speaks of cells; the prompt's tokens have not been written to the target's record
    // here.
    return {target, result};
}

// Works depth by depth: the token at depth d is scored from the logits after the prefix and the
// continuation's first d tokens. Rows come from the result cache or from a batch shared by the
// continuations that lack one. The result may be shorter than the input, with scores in input
// order, and an empty continuation among longer ones scores 0.
std::optional<std::vector<double>> GenerationManager::extendSequences(
    std::span<const std::int32_t> prefixTokens, const std::vector<std::vector<std::int32_t>>& continuations) {
    if (prefixTokens.empty() || continuations.empty()) return std::nullopt;
    DTSM& manager = sequenceManager;
    SC& cache = manager.resultCache;
    KCM& cells = *kvCache;
    const auto prefixCount = static_cast<int>(prefixTokens.size());

    const auto [best, covered] = manager.bestMatchingSequence(prefixTokens);
    // The forks below copy their cells from this one sequence, so holding 19 of 20 prefix tokens
    // is not enough.
    if (covered < prefixCount) {
        debugLog([&, held = covered] {
            return "extension: " + std::to_string(held) + " of " + std::to_string(prefixCount) + " prefix tokens held";
        });
        cache.prune(prefixTokens);
        return std::nullopt;
    }
    std::vector<TokenSequencePtr> freeSequences;
    for (const auto& s : manager.allSequences)
        if (s.get() != best.get()) freeSequences.push_back(s);
    // The best sequence is excluded because it stays the source of the copies. With 18 live
    // sequences, 30 continuations yield 17 scores.
    const std::size_t scoredCount = std::min(continuations.size(), freeSequences.size());
    int maxLength = 0;
    for (std::size_t i = 0; i < scoredCount; ++i)
        maxLength = std::max(maxLength, static_cast<int>(continuations[i].size()));
    if (scoredCount == 0 || maxLength <= 0) {
        cache.prune(prefixTokens);
        return std::nullopt;
    }

    std::vector<TokenSequencePtr> borrowed;
    std::vector<TokenSequencePtr> sequenceFor(scoredCount);
    // The number of leading positions whose cells sequenceFor[i] holds, raised only after a decode
    // succeeds. It means nothing while sequenceFor[i] is null.
    std::vector<int> lengthFor(scoredCount, 0);
    std::unordered_map<SC::Key, float, SC::KeyHash, SC::KeyEqual> normalizers;
    std::vector<double> scores(scoredCount, 0.0);

    // Borrowed sequences go back empty, their cells removed with them, so that no sequence
    // holds cells beyond its valid count.
    const auto releaseBorrowed = [&] {
        for (const auto& s : borrowed) cells.seqRm(s->sequenceIndex, 0, -1);
        manager.resetSequences(borrowed);
    };
    // Emptying the batch keeps tokens of the failed step out of the next decode.
    const auto fail = [&](const char* why) -> std::optional<std::vector<double>> {
        debugLog([&] { return std::string("extension stopped: ") + why; });
        batch.n_tokens = 0;
        releaseBorrowed();
        cache.prune(prefixTokens);
        return std::nullopt;
    };
    // A free sequence, offered to the parked store first, emptied of cells.
    const auto borrow = [&]() -> TokenSequencePtr {
        // The list cannot run out: each scored index borrows at most once, the prefix decode's
        // fork becomes that of index 0, and scoredCount is no larger than the list was.
        TokenSequencePtr s = freeSequences.back();
        freeSequences.pop_back();
        const auto attempt =
            manager.parkSequence(*s, PSE::Kind::recycled, PSE::Origin::autocorrectBorrow, prefixTokens, cells);
        if (attempt.entry && Signposts::isActive()) {
            Signposts::sequenceForkStep1(*attempt.entry, static_cast<std::int64_t>(attempt.entry->tokens.size()),
                                         attempt);
            if (GenerationSettings::sequenceForkLoggingSetting().value()) {
                Signposts::sequenceForkStep2(
                    *attempt.entry, [&] { return debugTokenText(attempt.entry->tokens, attempt.entry->tail); });
            }
        }
        cells.seqRm(s->sequenceIndex, 0, -1);
        s->resetToEmpty();
        borrowed.push_back(s);
        return s;
    };
    // Continuations with a common start ask for the same row, so its normalizer is computed once
    // per call. The lookup uses a view, and the key is copied only for a new value.
    const auto normalizerOf = [&](std::span<const std::int32_t> key, const std::vector<Float16>& row) {
        const SC::KeyView view(key);
        if (const auto it = normalizers.find(view); it != normalizers.end()) return it->second;
        const float value = SL::logNormalizer(row);
        normalizers.emplace(SC::Key(std::vector<std::int32_t>(key.begin(), key.end())), value);
        return value;
    };

    // The prefix's own logits, from one token on a borrowed fork of the best sequence.
    if (!manager.cachedLogits(prefixTokens)) {
        TokenSequencePtr s = borrow();
        // Logits come only from a decode, so the last prefix token is decoded again. For a prefix
        // of 20, cells 0 to 18 are copied and position 19 is left out, as the decode is about to
        // fill it.
        if (prefixCount > 1) cells.seqCp(best->sequenceIndex, s->sequenceIndex, 0, prefixCount - 1);
        batch.n_tokens = 0;
        appendToBatch(batch, maxBatchSize, prefixTokens.back(), prefixCount - 1, s->sequenceIndex, true);
        if (cells.decode(batch) != 0) return fail("prefix decode");
        const float* logits = llama_get_logits_ith(context, 0);
        if (!logits) return fail("prefix logits");
        cache.store(logits, static_cast<std::size_t>(manager.vocabularySize), prefixTokens, manager.currentGeneration);
        // This fork now holds the whole prefix, so index 0 goes on with it instead of borrowing a
        // second one.
        sequenceFor[0] = s;
        lengthFor[0] = prefixCount;
    }

    struct Pending {
        std::size_t index;
        int row;
        std::vector<std::int32_t> key;
    };
    for (int depth = 0; depth < maxLength; ++depth) {
        std::vector<std::pair<std::size_t, std::vector<std::int32_t>>> pending;
        for (std::size_t i = 0; i < scoredCount; ++i) {
            const auto& continuation = continuations[i];
            if (depth >= static_cast<int>(continuation.size())) continue;
            std::vector<std::int32_t> key(prefixTokens.begin(), prefixTokens.end());
            // At depth 2 after a prefix of 20 the key has 22 tokens, and its row scores the
            // continuation's token at index 2.
            key.insert(key.end(), continuation.begin(), continuation.begin() + depth);
            if (const SC::Entry* entry = cache.entry(key)) {
                const float normalizer = normalizerOf(key, *entry->normalizedLogits);
                const auto token = static_cast<std::size_t>(continuation[static_cast<std::size_t>(depth)]);
                // Logit minus normalizer is the log-probability: 12.0 against 14.5 adds -2.5.
                scores[i] += term(static_cast<float>((*entry->normalizedLogits)[token]) - normalizer);
            } else {
                // The lookups of a depth come before its decode, so two continuations with the
                // same missing key both land here and each decodes it on its own fork.
                pending.emplace_back(i, std::move(key));
            }
        }
        if (pending.empty()) continue;

        // One batch for the depth, or several when its tokens do not fit one.
        batch.n_tokens = 0;
        std::vector<Pending> inBatch;
        std::vector<std::pair<std::size_t, int>> lengthsInBatch;
        // Decodes what has gathered, then stores and scores its rows. Returns null on success or
        // for an empty batch, otherwise the reason for fail.
        const auto flush = [&]() -> const char* {
            if (batch.n_tokens == 0) return nullptr;
            if (cells.decode(batch) != 0) return "batch decode";
            for (const auto& [i, length] : lengthsInBatch) lengthFor[i] = length;
            for (const auto& item : inBatch) {
                // Rows must be read before the next decode, which overwrites the context's logits.
                const float* logits = llama_get_logits_ith(context, item.row);
                if (!logits) return "missing logits";
                const SC::Row row = cache.store(logits, static_cast<std::size_t>(manager.vocabularySize), item.key,
                                                manager.currentGeneration);
                if (!row) return "row not stored";
                const float normalizer = normalizerOf(item.key, *row);
                const auto token = static_cast<std::size_t>(continuations[item.index][static_cast<std::size_t>(depth)]);
                scores[item.index] += term(static_cast<float>((*row)[token]) - normalizer);
            }
            batch.n_tokens = 0;
            inBatch.clear();
            lengthsInBatch.clear();
            return nullptr;
        };
        for (auto& [i, key] : pending) {
            if (!sequenceFor[i]) {
                TokenSequencePtr s = borrow();
                cells.seqCp(best->sequenceIndex, s->sequenceIndex, 0, prefixCount);
                sequenceFor[i] = s;
                lengthFor[i] = prefixCount;
            }
            const std::int32_t seq = sequenceFor[i]->sequenceIndex;
            const int keyCount = static_cast<int>(key.size());
            // The cells can be there while the row is missing, as at depth 0 when the prefix's row
            // is not found. Without a new token there would be no logits to read, so the call
            // gives up.
            if (lengthFor[i] >= keyCount) return fail("nothing to decode");
            // Catches up on depths the result cache answered without a decode. With a prefix of 20
            // and a first miss at depth 3, the key has 23 tokens: positions 20 to 22 are decoded,
            // and only 22 asks for logits.
            for (int p = lengthFor[i]; p < keyCount; ++p) {
                // A key may be split over two batches. The flush then records the positions
                // decoded so far, and the key's row waits for the batch that holds its last token.
                if (batch.n_tokens >= maxBatchSize) {
                    if (const char* why = flush()) return fail(why);
                }
                appendToBatch(batch, maxBatchSize, key[static_cast<std::size_t>(p)], p, seq, p == keyCount - 1);
                // An index's tokens stand next to each other in the batch, so one record per index
                // is enough. Position 22 gives a length of 23.
                if (!lengthsInBatch.empty() && lengthsInBatch.back().first == i) {
                    lengthsInBatch.back().second = p + 1;
                } else {
                    lengthsInBatch.emplace_back(i, p + 1);
                }
            }
            // The row is the batch index of the key's last token, which was just appended and is
            // the one token of the key with logits.
            inBatch.push_back({i, batch.n_tokens - 1, std::move(key)});
        }
        if (const char* why = flush()) return fail(why);
    }

    releaseBorrowed();
    cache.prune(prefixTokens);
    return scores;
}

}  // namespace quillet
