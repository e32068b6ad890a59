/*
 * Checks which sequence is chosen for a prompt, and that a decode step fills its sequences with as
 * few decoded tokens as it can. The first group sets token lists and cell counts by hand and looks
 * only at the choice or the footprint. The second runs a tiny model: a test typically lays down
 * cells and matching token state, notes the decode counters, runs one step and checks how far the
 * counters moved. Where logits matter, the result is also held against a fresh one for the same
 * tokens, because a wrongly copied cell could leave the counts right.
 */
#include "generation/decode_step_state_machine.h"

#include <gtest/gtest.h>

#include <numeric>

#include "analytics/analytics_test_support.h"
#include "generation/engine_test_support.h"
#include "generation/generation_analytics_events.h"

namespace quillet {
namespace {

using testing::EngineTest;
using testing::setTokens;
using testing::Tokens;
using testing::tzsOf;

// Consecutive ids, so run(10, 3) is 10, 11, 12. Runs with different first ids differ at position 0
// and share no prefix, which the tests use to make unrelated prompts.
Tokens run(std::int32_t first, int count) {
    Tokens t(static_cast<std::size_t>(count));
    std::iota(t.begin(), t.end(), first);
    return t;
}

// The first list is taken by value and extended, so one prefix can be used for several prompts
// without changing.
Tokens concat(Tokens a, const Tokens& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- Choosing the sequence for a prompt (no library calls)

class BestMatchTest : public ::testing::Test {
protected:
    // The regrouping setting is reached through a static accessor and would outlast the fixture,
    // so it is reset for the next test.
    void TearDown() override {
        GenerationSettings::chunkRegroupingEnabled().reset();
        runtime_.runUntilIdle();
    }
    ManualRuntime runtime_;
    // 18 live sequences, a vocabulary of 8, no parked store (capacity 0) and a tail window of 20.
    DTSM sm_{18, 8, 0, 20};
};

TEST_F(BestMatchTest, AFreshManagerHandsOutSequencesInIndexOrder) {
    for (int expected = 0; expected < 18; ++expected) {
        const auto [s, usable] = sm_.bestMatchingSequence(Tokens{1, 2, 3});
        EXPECT_EQ(s->sequenceIndex, expected);
        EXPECT_EQ(usable, 0);
        // The stamp is what moves the choice on: without it the same unused sequence would be
        // handed out again. The rising times make sequence 0 the oldest once all 18 are stamped.
        s->lastUsedAt = Date::fromTimeIntervalSinceReferenceDate(1000.0 + expected);
    }
    // All stamped: the least recently used comes round again.
    EXPECT_EQ(sm_.bestMatchingSequence(Tokens{1}).first->sequenceIndex, 0);
}

// The usable prefix is bounded by both the matching tokens and the cells: sequence 3 offers
// min(20, 5) = 5 and sequence 7 min(12, 12) = 12, so the shorter match wins.
TEST_F(BestMatchTest, CachedTokensWithoutCellsCountForNothing) {
    setTokens(*sm_.allSequences[3], run(10, 20), 5);   // longer match, few cells
    setTokens(*sm_.allSequences[7], run(10, 12), 12);  // shorter match, all cells
    const auto [s, usable] = sm_.bestMatchingSequence(run(10, 20));
    EXPECT_EQ(s->sequenceIndex, 7);
    EXPECT_EQ(usable, 12);
}

TEST_F(BestMatchTest, AChunkLayoutWinsAmongEquallyGoodSequencesWhileRegroupingIsOn) {
    setTokens(*sm_.allSequences[2], run(10, 8), 8);
    setTokens(*sm_.allSequences[9], run(10, 8), 8);
    // An empty layout is enough, since what counts here is that one is present. Both sequences
    // offer 8 usable tokens, so with regrouping off the tie falls to the lower index, 2.
    sm_.allSequences[9]->chunkLayout = std::vector<PCH>{};
    struct Case {
        bool regrouping;
        int expected;
    };
    for (const Case c : {Case{true, 9}, Case{false, 2}}) {
        GenerationSettings::chunkRegroupingEnabled().setValue(c.regrouping);
        const auto [s, usable] = sm_.bestMatchingSequence(run(10, 8));
        EXPECT_EQ(s->sequenceIndex, c.expected) << c.regrouping;
        EXPECT_EQ(usable, 8);
    }
    // A layout never beats a longer usable prefix.
    setTokens(*sm_.allSequences[4], run(10, 9), 9);
    EXPECT_EQ(sm_.bestMatchingSequence(run(10, 9)).first->sequenceIndex, 4);
}

TEST_F(BestMatchTest, FootprintCountsRowsPinsAndParkedEntries) {
    DTSM sm(18, 8, 40, 20);
    const std::vector<float> row(8, 1.0f);
    sm.resultCache.store(row.data(), row.size(), Tokens{1}, 0);
    sm.resultCache.store(row.data(), row.size(), Tokens{1, 2}, 0);
    ASSERT_TRUE(sm.resultCache.pin(Tokens{1}));
    // The live sequences have ids 0 to 17, so 18 is the first id a parked slot can have.
    sm.parkedStore->entries.push_back(PSE{0, 18, {1}});
    const auto f = sm.memoryFootprint();
    EXPECT_EQ(f.cacheEntries, 2);
    EXPECT_EQ(f.pinnedKeys, 1);
    // Two rows of 8 values at 2 bytes each make 32 bytes: the floats handed in are stored at half
    // their size. The pinned row is still one of the two entries.
    EXPECT_EQ(f.cacheBytes, 2u * 8u * 2u);
    EXPECT_EQ(f.parkedEntries, 1);
    // The fixture's manager has no store at all, and its footprint must report zero parked entries
    // without one.
    EXPECT_EQ(sm_.memoryFootprint().parkedEntries, 0);
    EXPECT_FALSE(sm_.parkedStore);
}

// ---- The decode step on the tiny model

class DecodeStepTest : public EngineTest {};

// An empty list returns before the batch is touched, unlike a step served wholly from the cache,
// which sets n_tokens to 0.
TEST_F(DecodeStepTest, AnEmptyListLeavesTheBatchAsItWas) {
    build();
    manager_->batch.n_tokens = 5;
    EXPECT_TRUE(step({}).empty());
    EXPECT_EQ(manager_->batch.n_tokens, 5);
    EXPECT_EQ(decodeCalls(), 0u);
}

TEST_F(DecodeStepTest, AStepServedWhollyFromTheCacheMakesNoDecodeCall) {
    build();
    setTokens(*seq(0), run(500, 6), 0);
    setTokens(*seq(1), run(700, 4), 0);
    const auto first = step({seq(0), seq(1)});
    ASSERT_EQ(first.size(), 2u);
    const auto calls = decodeCalls();
    // The order is swapped to show that results follow the caller's list and not the index:
    // again[0] belongs to sequence 1 and must equal first[1].
    const auto again = step({seq(1), seq(0)});
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(decodeCalls(), calls);
    EXPECT_EQ(manager_->batch.n_tokens, 0);
    EXPECT_EQ(sm().zeroDecodeStepCount, 1);
    EXPECT_EQ(again[0].sequence, seq(1));
    EXPECT_EQ(again[0].normalizedLogits, first[1].normalizedLogits);  // the same shared row
    EXPECT_EQ(again[1].maxLogit, first[0].maxLogit);
    // Both misses come from the first step; the second adds none.
    EXPECT_EQ(sm().cacheMissSequenceCount, 2);
}

// Cells alone give no logits. With all 7 tokens valid and no cached row, the step has to decode
// position 6 once more, and the sequence must still end at position 6 with 7 valid tokens.
TEST_F(DecodeStepTest, AFullyValidMissDecodesItsLastTokenAgain) {
    build();
    const Tokens tokens = run(900, 7);
    decodeDirect(4, tokens);  // cells for every token, no cached row
    setTokens(*seq(4), tokens, 7);
    const auto tokensBefore = decodedTokens();
    const auto results = step({seq(4)});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(decodedTokens() - tokensBefore, 1u);
    EXPECT_EQ(seq(4)->validCount, 7);
    EXPECT_EQ(cells().memory().posMax(4), 6);
    expectMatchesFresh(results[0], tokens, "last token again");
}

// The prefix is decoded in a call of its own on the lower index, 3, although the caller lists 5
// first, and is then copied. The first case costs 10 + 2 + 5 = 17 tokens instead of 12 + 15 = 27.
TEST_F(DecodeStepTest, ASharedPrefixIsDecodedOnceAndCopied) {
    build();
    const Tokens prefix = run(1200, 10);
    struct Case {
        const char* name;
        Tokens first, second;
        int donorTokens;  // decoded alone on the lower index
        int mainBatch;
    };
    // In the second case all 8 tokens of the shorter prompt are shared, but only 7 go into the
    // prefix decode: its last token must stay in the main batch to give it a logits row. That
    // leaves 8 - 7 = 1 and 15 - 7 = 8 tokens.
    const Case cases[] = {
        {"10 shared of 12 and 15", concat(prefix, run(40, 2)), concat(prefix, run(60, 5)), 10, 2 + 5},
        {"8 a prefix of 15", run(1200, 8), run(1200, 15), 7, 1 + 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases begin with tokens 1200 to 1207, so cells or rows left by the first would
        // lower the second's counts.
        manager_->resetMemory();
        setTokens(*seq(3), c.first, 0);
        setTokens(*seq(5), c.second, 0);
        const auto calls = decodeCalls();
        const auto tokens = decodedTokens();
        const auto results = step({seq(5), seq(3)});
        ASSERT_EQ(results.size(), 2u);
        EXPECT_EQ(decodeCalls() - calls, 2u);
        EXPECT_EQ(decodedTokens() - tokens, static_cast<std::uint64_t>(c.donorTokens + c.mainBatch));
        // The batch reports the last call only, so the prefix decode's tokens are not in this
        // number.
        EXPECT_EQ(manager_->batch.n_tokens, c.mainBatch);
        EXPECT_EQ(results[0].sequence, seq(5));
        EXPECT_EQ(seq(3)->validCount, static_cast<int>(c.first.size()));
        EXPECT_EQ(seq(5)->validCount, static_cast<int>(c.second.size()));
        expectMatchesFresh(results[0], c.second, "second");
        expectMatchesFresh(results[1], c.first, "first");
    }
}

TEST_F(DecodeStepTest, TheSharedPrefixEventIsSentAtMostOnceADay) {
    build();
    testing::RecordedAnalytics analytics;
    // The gate is process-wide: an event sent by an earlier test would silence this one. It is
    // emptied again at the end for the tests that follow.
    DTSM::resetSharedPrefixGateForTesting();
    for (int round = 0; round < 2; ++round) {
        manager_->resetMemory();
        // The last token changes with the round (7, 9, 11, then 8, 10, 12), so no prompt of the
        // second round can be answered by a row of the first. Both rounds decode a shared prefix,
        // and only the gate holds back the second event.
        setTokens(*seq(0), concat(run(2000, 6), Tokens{7 + round}), 0);
        setTokens(*seq(1), concat(run(2000, 6), Tokens{9 + round}), 0);
        setTokens(*seq(2), concat(run(2000, 6), Tokens{11 + round}), 0);
        step({seq(0), seq(1), seq(2)});
    }
    const auto events = analytics.recorder().events();
    ASSERT_EQ(events.size(), 1u);
    namespace E = GenerationAnalyticsEvents;
    EXPECT_EQ(events[0].name, E::sharedPrefixDecode);
    // Three misses share 6 tokens: one decodes them and two receive copies, which saves 2 × 6 = 12
    // tokens.
    const AnalyticsAttributes expected{{std::string(E::missCountKey), std::int64_t{3}},
                                       {std::string(E::prefixLengthKey), std::int64_t{6}},
                                       {std::string(E::tokensSavedKey), std::int64_t{12}},
                                       {std::string(E::prefixTokensDecodedKey), std::int64_t{6}},
                                       {std::string(E::sequencesCopiedKey), std::int64_t{2}}};
    EXPECT_EQ(events[0].attributes, expected);
    DTSM::resetSharedPrefixGateForTesting();
}

// The prompts share no prefix, so all 20 + 20 = 40 tokens head for one batch with room for 26. The
// error comes while the batch is being filled, so no decode call is made and no valid count moves.
TEST_F(DecodeStepTest, ATooLargeStepThrowsAndKeepsWhatWasDone) {
    build({.promptTokens = 8});  // a batch of 26 tokens
    setTokens(*seq(0), run(300, 20), 0);
    setTokens(*seq(1), run(600, 20), 0);
    try {
        step({seq(0), seq(1)});
        FAIL() << "no error";
    } catch (const GenerationManager::Error& e) {
        EXPECT_EQ(e.errorCase, GenerationManager::Error::Case::maxBatchSizeExceeded);
    }
    EXPECT_EQ(seq(0)->validCount, 0);
    EXPECT_EQ(seq(1)->validCount, 0);
    EXPECT_EQ(manager_->batch.n_tokens, 26);  // the tokens added before the throw stay
    EXPECT_EQ(decodeCalls(), 0u);
}

TEST_F(DecodeStepTest, AFailedDecodeKeepsTheOldValidCountsAndTheFastForwards) {
    build();
    const Tokens good = run(800, 5);
    setTokens(*seq(0), good, 0);
    step({seq(0)});
    // A token outside the vocabulary makes the library refuse the batch.
    Tokens bad = good;
    // Ids run from 0 to vocabularySize - 1, so this one is out of range. The 5 tokens before it
    // keep their cells from the first step, so the failing batch holds 1 + 3 = 4 tokens.
    bad.push_back(sm().vocabularySize + 10);
    setTokens(*seq(0), bad, 5);
    setTokens(*seq(2), run(100, 3), 0);
    try {
        step({seq(0), seq(2)});
        FAIL() << "no error";
    } catch (const GenerationManager::Error& e) {
        EXPECT_EQ(e.errorCase, GenerationManager::Error::Case::llamaDecodeFailed);
    }
    // Valid counts may rise only after a successful decode. Raised earlier, they would promise
    // cells that do not exist, and a later step would build on them. For the same reason no row is
    // stored for the failed tokens.
    EXPECT_EQ(seq(0)->validCount, 5);
    EXPECT_EQ(seq(2)->validCount, 0);
    EXPECT_EQ(manager_->batch.n_tokens, 4);
    EXPECT_EQ(sm().resultCache.entry(bad), nullptr);
}

// Sequence 2 holds cells for 9 tokens and takes no part in the step; sequence 6 may copy from it
// whatever follows its own cells, up to the first differing token.
TEST_F(DecodeStepTest, CellsAnotherLiveSequenceHoldsAreCopiedInsteadOfDecoded) {
    build();
    const Tokens held = run(1300, 9);  // the holder's tokens, every one with cells
    struct Case {
        const char* name;
        Tokens tokens;  // the miss's tokens
        int valid;      // the miss's cells before the step
        std::uint64_t decoded;
    };
    // Positions copied, then decoded: 8, then 9; 0 to 8, then 9 and 10; 2 to 5, then 6 to 8; 3 to
    // 5, then 6; none, then 0 to 4.
    const Case cases[] = {
        // A fork of a parent served from the cache: the parent's last cell and its own token.
        {"fork of a cached parent", concat(held, Tokens{77}), 8, 1},
        {"from no cells at all", concat(held, Tokens{77, 78}), 0, 2},
        // The holder diverges after 6 tokens: the rest is decoded.
        {"diverging holder", concat(run(1300, 6), Tokens{5, 6, 7}), 2, 3},
        // The holder covers every token: the last is still decoded, for its logits.
        {"covered wholly", run(1300, 7), 3, 1},
        {"nothing to copy", run(400, 5), 0, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager_->resetMemory();
        decodeDirect(2, held);
        setTokens(*seq(2), held, static_cast<int>(held.size()));
        if (c.valid > 0) decodeDirect(6, std::span(c.tokens).first(static_cast<std::size_t>(c.valid)));
        setTokens(*seq(6), c.tokens, c.valid);
        // Read after the setup, whose direct decodes would otherwise be counted as the step's.
        const auto before = decodedTokens();
        const auto results = step({seq(6)});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(decodedTokens() - before, c.decoded);
        EXPECT_EQ(seq(6)->validCount, static_cast<int>(c.tokens.size()));
        // Positions from 0 to the last token show that copied and decoded cells join up with the
        // sequence's own.
        EXPECT_EQ(cells().memory().posMin(6), 0);
        EXPECT_EQ(cells().memory().posMax(6), static_cast<int>(c.tokens.size()) - 1);
        EXPECT_EQ(seq(2)->validCount, static_cast<int>(held.size()));  // the holder keeps its cells
        EXPECT_EQ(cells().memory().posMax(2), static_cast<int>(held.size()) - 1);
        expectMatchesFresh(results[0], c.tokens, c.name);
    }
}

// Siblings that lack the same token at the same position share one row in the batch. In the first
// case token 1405 at position 5 is decoded once for both forks, giving 1 + 2 + 3 = 6 rows where
// separate ones would take 7.
TEST_F(DecodeStepTest, ATokenSiblingsStillNeedIsDecodedOnceForThem) {
    build();
    const Tokens parent = run(1400, 6);  // its row came from the cache: cells for 5 tokens
    struct Case {
        const char* name;
        Tokens first, second;
        int secondValid;     // cells the second holds, copied from the first
        // Its first token differs from the parent's, so the misses have no common prefix and the
        // saving must come from shared rows within a single call.
        Tokens other;        // a third miss, so that no prefix is common to all
        std::uint64_t rows;  // tokens of the one decode
    };
    const Case cases[] = {
        // The parent's last token once for both, then one token each.
        {"two forks", concat(parent, Tokens{7}), concat(parent, Tokens{9}), 5, run(300, 3), 1 + 2 + 3},
        {"a fork holding fewer cells", concat(parent, Tokens{17}), concat(parent, Tokens{19}), 2, run(310, 3),
         1 + 2 + 3},
        // The first's last token is its logits row: each keeps its own.
        {"one ends where the other goes on", parent, concat(parent, Tokens{29}), 5, run(320, 3), 1 + 2 + 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager_->resetMemory();
        decodeDirect(3, std::span(parent).first(5));
        // The second sequence gets real cells to match its valid count. With only 2 of them,
        // positions 2 to 4 must first be copied from the first sequence before the two can share
        // the row at position 5.
        cells().seqCp(3, 8, 0, c.secondValid);
        setTokens(*seq(3), c.first, 5);
        setTokens(*seq(8), c.second, c.secondValid);
        setTokens(*seq(11), c.other, 0);
        const auto calls = decodeCalls();
        const auto tokens = decodedTokens();
        const auto results = step({seq(3), seq(8), seq(11)});
        ASSERT_EQ(results.size(), 3u);
        EXPECT_EQ(decodeCalls() - calls, 1u);
        EXPECT_EQ(decodedTokens() - tokens, c.rows);
        for (const auto& [s, expected] : {std::pair{seq(3), c.first}, {seq(8), c.second}, {seq(11), c.other}}) {
            EXPECT_EQ(s->validCount, static_cast<int>(expected.size()));
            EXPECT_EQ(cells().memory().posMax(s->sequenceIndex), static_cast<int>(expected.size()) - 1);
        }
        expectMatchesFresh(results[0], c.first, "first");
        expectMatchesFresh(results[1], c.second, "second");
        expectMatchesFresh(results[2], c.other, "other");
    }
}

TEST_F(DecodeStepTest, AParkedFastForwardCopiesCellsAndAnEntryNotStartingAtZeroIsDropped) {
    GenerationSettings::parkedSequencesEnabledSetting().setValue(true);
    build({.parkedCapacity = 40});
    const Tokens parkedTokens = run(1500, 12);
    setTokens(*seq(6), parkedTokens, 0);
    step({seq(6)});
    const auto attempt =
        sm().parkSequence(*seq(6), PSE::Kind::recycled, PSE::Origin::searchForkPrefix, Tokens{}, cells());
    ASSERT_TRUE(attempt.entry);
    // The live sequence is emptied so that the parked entry alone holds these 12 tokens; otherwise
    // the cells could be copied from sequence 6 and the store would go untested.
    cells().seqRm(6, 0, -1);
    seq(6)->resetToEmpty();

    struct Case {
        const char* name;
        bool breakEntry;
        int fastForwarded;
        std::uint64_t decoded;
    };
    for (const Case c : {Case{"intact", false, 12, 3}, Case{"broken", true, 0, 15}}) {
        SCOPED_TRACE(c.name);
        // Removing position 0 leaves an entry that starts at 1. It cannot serve as a prefix, so it
        // is dropped and all 12 + 3 = 15 tokens are decoded.
        if (c.breakEntry) cells().seqRm(attempt.entry->seqId, 0, 1);
        sm().resetCounters();
        // The bool adds 0 or 1, so the first new token is 40 or 41 and the second case cannot be
        // answered by the row the first one cached.
        const Tokens tokens = concat(parkedTokens, Tokens{40 + c.breakEntry, 41, 42});
        cells().seqRm(9, 0, -1);
        setTokens(*seq(9), tokens, 0);
        const auto before = decodedTokens();
        const auto results = step({seq(9)});
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(sm().fastForwardedTokenCount, c.fastForwarded);
        EXPECT_EQ(decodedTokens() - before, c.decoded);
        EXPECT_EQ(sm().parkedStore->entries.size(), c.breakEntry ? 0u : 1u);
        expectMatchesFresh(results[0], tokens, c.name);
    }
    EXPECT_EQ(cells().memory().posMax(attempt.entry->seqId), -1);  // the broken entry's cells went with it
}

}  // namespace
}  // namespace quillet
