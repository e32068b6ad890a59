// Random traces over the engine's reuse paths: prompt loads with parked seeding, forks that
// park what they overwrite, sibling sequences that share a prefix, returns to earlier text that
// fast-forward from parked cells, sequence extension, and decode steps over all of it. Every
// distribution a step serves must equal a fresh single-sequence decode of the same tokens:
// each reuse copies cells computed after the same tokens.
#include <gtest/gtest.h>

#include <random>

#include "generation/engine_test_support.h"

namespace quillet {
namespace {

using testing::EngineTest;
using testing::randomTokens;
using testing::setTokens;
using testing::Tokens;
using testing::tzsOf;

// Plays seeded random operations against one engine and checks its bookkeeping after each of them.
// Loads, forks, siblings and extensions only arrange tokens and reusable cells on the live
// sequences; advance then decodes whatever is still missing and, when asked, compares each served
// row with a fresh decode. The live list is what borrowing must not touch, the history feeds
// earlier prompts back in, and a counter stands in for the time so that the least recently used
// choice is repeatable. The tally lets a test fail when the random choices never reached a path.
class EngineTraceTest : public EngineTest {
protected:
    // Parking is switched on before the engine is built, and checkInvariants relies on the parked
    // store being there. The capacity of 40 is the cap the long trace checks at its end.
    void SetUp() override {
        GenerationSettings::parkedSequencesEnabledSetting().setValue(true);
        build({.completionLength = 30, .parkedCapacity = 40});
    }

    // What a trace did, so that a test can see that every path was taken.
    struct Tally {
        // Checked counts rows, not steps: one verified step over four sequences adds four. A step
        // that overflows counts under overflows and not under steps.
        int loads = 0, seeded = 0, forks = 0, siblings = 0, steps = 0, checked = 0, extensions = 0, overflows = 0;
    };

    void runTrace(unsigned seed, int operations, bool verify) {
        std::mt19937 random(seed);
        for (int op = 0; op < operations; ++op) {
            SCOPED_TRACE("operation " + std::to_string(op));
            // Out of ten, two draws load, two fork, one makes siblings, one extends and four
            // advance. With nothing live a load is forced, because the others pick from live_, and
            // size() - 1 would wrap around on an empty list.
            const int kind = live_.empty() ? 0 : std::uniform_int_distribution<int>(0, 9)(random);
            if (kind <= 1) {
                load(random);
            } else if (kind <= 3) {
                fork(random);
            } else if (kind == 4) {
                siblings(random);
            } else if (kind == 5) {
                extend(random);
            } else {
                advance(random, verify);
            }
            checkInvariants();
            // A fatal assertion returns only from the helper it stands in, so the trace has to ask
            // for it here, or it would go on from a broken state.
            if (::testing::Test::HasFatalFailure()) return;
        }
    }

    Tokens promptFrom(std::mt19937& random) {
        // Choice 0 is new text, 1 an edited earlier prompt, 2 an earlier prompt taken again. The
        // last two are what gives the caches and parked cells something to match.
        const int choice = history_.empty() ? 0 : std::uniform_int_distribution<int>(0, 2)(random);
        if (choice == 0) return randomTokens(random, std::uniform_int_distribution<std::size_t>(6, 30)(random));
        Tokens base = history_[std::uniform_int_distribution<std::size_t>(0, history_.size() - 1)(random)];
        if (choice == 1) {  // an edit: cut back and type on
            // At least one token remains, so no prompt in the history is ever empty and this range
            // stays valid.
            base.resize(std::uniform_int_distribution<std::size_t>(1, base.size())(random));
            const auto more = randomTokens(random, std::uniform_int_distribution<std::size_t>(0, 6)(random));
            base.insert(base.end(), more.begin(), more.end());
        }
        // Repeated edits would otherwise let prompts grow: 36 tokens kept whole plus 6 typed would
        // make 42.
        if (base.size() > 36) base.resize(36);
        return base;
    }

    // Every stamp is one higher than the last, so no two are equal and borrowFree's choice does
    // not depend on how fast the test runs.
    void stamp(const TokenSequencePtr& s) { s->lastUsedAt = Date::fromTimeIntervalSinceReferenceDate(++clock_); }

    void load(std::mt19937& random) {
        const Tokens prompt = promptFrom(random);
        history_.push_back(prompt);
        sm().currentGeneration += 1;
        sm().resultCache.prune(prompt);
        // Keep is how many tokens the chosen sequence can already serve. The seeding may pick
        // another sequence and a longer length, and only a longer one counts as seeded.
        auto [target, keep] = sm().bestMatchingSequence(prompt);
        const auto [seeded, length] = manager_->seedFromParkedSequence(prompt, target, keep);
        tally_.seeded += length > keep ? 1 : 0;
        seeded->reset(tzsOf(prompt));
        // Nothing is decoded here. For a prompt of 20 with a length of 12, the last 8 tokens wait
        // for the next advance. The cells must already end at this length, since the invariants
        // are checked right after the load.
        seeded->validCount = length;
        stamp(seeded);
        // The other sequences stop being live but keep their tokens and cells, so they can be
        // matched by a later load or parked when borrowed.
        live_ = {seeded};
        currentPrompt_ = prompt;
        ++tally_.loads;
    }

    // A free sequence (not live), least recently used first, its content offered for parking.
    TokenSequencePtr borrowFree(PSE::Origin origin, std::span<const std::int32_t> anchor) {
        // Stays null when every sequence is live; the callers then give up or make do with fewer.
        TokenSequencePtr chosen;
        for (const auto& s : sm().allSequences) {
            if (std::find(live_.begin(), live_.end(), s) != live_.end()) continue;
            if (!chosen || s->lastUsedAt < chosen->lastUsedAt) chosen = s;
        }
        if (!chosen) return nullptr;
        // Parking comes before the removal, because it needs the cells that the next line takes
        // off the sequence. The end of -1 there means up to the last position.
        sm().parkSequence(*chosen, PSE::Kind::recycled, origin, anchor, cells());
        cells().seqRm(chosen->sequenceIndex, 0, -1);
        chosen->resetToEmpty();
        stamp(chosen);
        return chosen;
    }

    void fork(std::mt19937& random) {
        // A limit on live sequences keeps some free for borrowing; siblings trims to three first,
        // so that adding three ends at six as well.
        if (live_.size() >= 6) return;
        const auto parent = live_[std::uniform_int_distribution<std::size_t>(0, live_.size() - 1)(random)];
        const auto child = borrowFree(PSE::Origin::searchForkCompletion, parent->cachedTokenIDs);
        if (!child) return;
        // The child's own cells went when it was borrowed, so the copy lands on an empty sequence.
        // A parent with 12 tokens and 10 valid gives a child with 13 tokens and 10 valid, leaving
        // three to decode.
        cells().seqCp(parent->sequenceIndex, child->sequenceIndex, 0, parent->validCount);
        child->reset(parent->tokenizedString);
        child->validCount = parent->validCount;
        child->append(TWP{randomTokens(random, 1)[0], {}, std::nullopt, std::nullopt});
        live_.push_back(child);
        ++tally_.forks;
    }

    // Two or three fresh sequences on one prefix, stepped together: the shared prefix is
    // decoded once (or fast-forwarded from a parked entry when the prefix is earlier text).
    void siblings(std::mt19937& random) {
        if (live_.size() > 3) live_.resize(3);
        const Tokens prefix = promptFrom(random);
        const int count = std::uniform_int_distribution<int>(2, 3)(random);
        std::vector<TokenSequencePtr> group;
        for (int i = 0; i < count; ++i) {
            const auto s = borrowFree(PSE::Origin::searchForkPrefix, prefix);
            if (!s) break;
            Tokens tokens = prefix;
            // Each tail has at least one token, so every sibling goes on past the shared prefix.
            // The decoding itself waits for an advance, which steps the whole live set at once.
            const auto tail = randomTokens(random, std::uniform_int_distribution<std::size_t>(1, 4)(random));
            tokens.insert(tokens.end(), tail.begin(), tail.end());
            s->reset(tzsOf(tokens));
            live_.push_back(s);
            group.push_back(s);
        }
        ++tally_.siblings;
    }

    void extend(std::mt19937& random) {
        const auto holder = live_[std::uniform_int_distribution<std::size_t>(0, live_.size() - 1)(random)];
        if (holder->validCount < 1) return;
        // Cut at validCount, so the prefix holds only tokens that have cells behind them.
        const Tokens prefix(holder->cachedTokenIDs.begin(), holder->cachedTokenIDs.begin() + holder->validCount);
        std::vector<Tokens> continuations;
        // Zero tokens is a possible draw, so the case of a continuation that adds nothing is
        // covered too.
        for (int i = 0; i < 3; ++i)
            continuations.push_back(randomTokens(random, std::uniform_int_distribution<std::size_t>(0, 3)(random)));
        // Borrowing takes free sequences: only the holder stays live.
        live_ = {holder};
        if (manager_->extendSequences(prefix, continuations)) ++tally_.extensions;
        // The call may leave the holder empty. An empty sequence has nothing to step, so it leaves
        // the live list, and the next operation is then a load.
        live_.erase(std::remove_if(live_.begin(), live_.end(), [](const auto& s) { return s->cachedTokenIDs.empty(); }),
                    live_.end());
    }

    void advance(std::mt19937& random, bool verify) {
        for (const auto& s : live_) {
            // Some sequences get no new token, so the same text is asked for again and may be
            // served without decoding. Growth by this path stops at 60 tokens.
            if (s->cachedTokenIDs.size() < 60 && std::bernoulli_distribution(0.7)(random))
                s->append(TWP{randomTokens(random, 1)[0], {}, std::nullopt, std::nullopt});
        }
        std::vector<TokenSequencePtr> order = live_;
        // The order is shuffled so that the check below shows results following the order of the
        // request, not that of the sequences.
        std::shuffle(order.begin(), order.end(), random);
        std::vector<std::vector<std::int32_t>> tokens;
        // Copied before the step, so the comparison uses the tokens as they were asked for,
        // whatever the step does to the sequences.
        for (const auto& s : order) tokens.push_back(s->cachedTokenIDs);
        std::vector<SL> results;
        try {
            results = step(order);
        } catch (const GenerationManager::Error& e) {
            // Too much at once: the state stays consistent, and the search starts over.
            ASSERT_EQ(e.errorCase, GenerationManager::Error::Case::maxBatchSizeExceeded);
            // Checked before the reset, which would otherwise hide any damage the failed step had
            // done.
            checkInvariants();
            manager_->resetMemory();
            live_.clear();
            ++tally_.overflows;
            return;
        }
        ASSERT_EQ(results.size(), order.size());
        for (std::size_t i = 0; i < results.size(); ++i) {
            ASSERT_EQ(results[i].sequence, order[i]);
            if (verify) {
                expectMatchesFresh(results[i], tokens[i], "sequence " + std::to_string(order[i]->sequenceIndex));
                ++tally_.checked;
            }
        }
        sm().resultCache.prune(currentPrompt_);
        ++tally_.steps;
    }

    // Every sequence's cells cover exactly 0 ..< validCount; parked entries hold their tokens;
    // the caches stay inside their caps.
    void checkInvariants() {
        const LlamaMemory& memory = cells().memory();
        // All sequences are checked, not just the live ones. With 10 valid tokens the positions
        // run from 0 to 9; an empty sequence reports -1 for both ends.
        for (const auto& s : sm().allSequences) {
            ASSERT_EQ(memory.posMax(s->sequenceIndex), s->validCount - 1) << "sequence " << s->sequenceIndex;
            ASSERT_EQ(memory.posMin(s->sequenceIndex), s->validCount > 0 ? 0 : -1) << "sequence " << s->sequenceIndex;
            // Fewer valid tokens than tokens is normal and means an undecoded tail; more would
            // claim cells for text that is not there.
            ASSERT_LE(s->validCount, static_cast<int>(s->cachedTokenIDs.size()));
        }
        const PSS& store = *sm().parkedStore;
        ASSERT_LE(static_cast<int>(store.entries.size()), store.capacity);
        for (const auto& e : store.entries) {
            ASSERT_EQ(memory.posMin(e.seqId), 0) << "entry " << e.id;
            ASSERT_EQ(memory.posMax(e.seqId), static_cast<int>(e.tokens.size()) - 1) << "entry " << e.id;
        }
        const SC& cache = sm().resultCache;
        ASSERT_LE(cache.pinnedKeyCount(), 128u);
        // Pinned keys come on top of the 200, so with 5 pinned the cache may hold 205.
        ASSERT_LE(cache.count(), 200u + cache.pinnedKeyCount());
        ASSERT_EQ(memory.ledger().usedCells(), memory.usedCells());
    }

    std::vector<TokenSequencePtr> live_;
    std::vector<Tokens> history_;
    Tokens currentPrompt_;
    double clock_ = 100000;
    Tally tally_;
};

TEST_F(EngineTraceTest, EveryServedDistributionEqualsAFreshDecode) {
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // Each seed starts from an empty engine, so a failure depends on its own seed. The tally
        // is not cleared, so the counts below are totals over the three traces.
        manager_->resetMemory();
        live_.clear();
        history_.clear();
        runTrace(seed, 90, true);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(tally_.checked, 200);
    EXPECT_GT(tally_.seeded, 0);
    EXPECT_GT(tally_.forks, 0);
    EXPECT_GT(tally_.siblings, 0);
    EXPECT_GT(tally_.extensions, 0);
    EXPECT_GT(sm().fastForwardedTokenCount, 0);
    EXPECT_GT(sm().zeroDecodeStepCount, 0);
}

TEST_F(EngineTraceTest, ALongTraceKeepsEveryCacheInsideItsCaps) {
    // Without verification there is no reference decode per row, which makes 1500 operations
    // affordable. About a fifth of the draws are loads, so some 300 are expected and 100 leaves a
    // wide margin.
    runTrace(11, 1500, false);
    EXPECT_GT(tally_.loads, 100);
    const auto footprint = sm().memoryFootprint();
    EXPECT_LE(footprint.parkedEntries, 40);
    EXPECT_LE(footprint.cacheEntries, 200 + footprint.pinnedKeys);
}

}  // namespace
}  // namespace quillet
