/*
 * Tests the generation manager against a real decode: its sizes, session bookkeeping and
 * telemetry, then the two ways it reuses decoded cells. Most tests call build first, then put
 * tokens on a sequence with setTokens and decode them with step, which also fills the result
 * cache. The seeding tests park such a sequence, give the live one other content and check which
 * prefix comes back into the target. The extension tests score continuations of a held prefix and
 * compare them with a fresh decode, counting decode calls to show what the cache saved. Checks
 * read both the token records and the cell positions, since the two can differ.
 */
#include "generation/generation_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "foundation/installed.h"
#include "generation/engine_test_support.h"
#include "generation/generation_executor.h"
#include "generation/generation_manager_builder.h"

namespace quillet {
namespace {

using testing::EngineTest;
using testing::setTokens;
using testing::Tokens;

// Gives count consecutive token ids starting at first, so run(500, 3) is 500, 501, 502. Ranges
// that start far apart share no token, which is how the tests make tails that diverge at a known
// place. The count must not be negative, as it is cast to an unsigned size.
Tokens run(std::int32_t first, int count) {
    Tokens t(static_cast<std::size_t>(count));
    std::iota(t.begin(), t.end(), first);
    return t;
}

// Takes a by value and appends to that copy, so the caller's prompt stays unchanged for later
// comparisons.
Tokens concat(Tokens a, const Tokens& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- Sizes and construction

TEST(GenerationContextSizesTest, SizesFollowThePromptBudgetTheSearchAndTheParkedStore) {
    struct Case {
        std::int64_t capacity, divergence;
        bool slidingWindow;
        std::int64_t parked, window, context, budget;
    };
    // The batch is 1020 + 18 = 1038 in each row. Capacity is held to 0 ... 238, so 300 gives 238
    // and -5 gives 0. A divergence of 0 or below falls back to 20 + 4 = 24. Each parked slot adds
    // 3 cells to the base context of 1452, and the budget is 85 percent of the result, rounded
    // down: 1452 * 85 / 100 = 1234. The sliding window row doubles that to 2468.
    const Case cases[] = {
        {0, 0, false, 0, 24, 1452, 1234},
        {0, 0, true, 0, 24, 1452, 2468},
        {300, 0, false, 238, 24, 1452 + 238 * 3, (1452 + 238 * 3) * 85 / 100},
        {-5, -3, false, 0, 24, 1452, 1234},
        {40, 30, false, 40, 30, 1452 + 120, (1452 + 120) * 85 / 100},
    };
    for (const auto& c : cases) {
        const auto s = GenerationContextSizes::make(1020, 20, 4, c.capacity, c.divergence, c.slidingWindow);
        EXPECT_EQ(s.batchSize, 1038);
        EXPECT_EQ(s.parkedCapacity, c.parked);
        EXPECT_EQ(s.parkedMaxDivergence, c.window);
        EXPECT_EQ(s.cellsPerParkedSequence, 3);
        EXPECT_EQ(s.contextSize, c.context);
        EXPECT_EQ(s.parkedCellBudget, c.budget);
    }
}

class ManagerTest : public EngineTest {};

// With 30 prompt tokens the batch is 30 + 18 = 48, and the 18 sequences are twice the search width
// of 9. Built without a parked capacity, the manager has no parked store at all, so code that
// reaches for it must test the pointer first.
TEST_F(ManagerTest, AManagerForAPromptBudgetHasABatchOfThatBudgetPlusOnePerSequence) {
    build({.promptTokens = 30});
    EXPECT_EQ(manager_->maxBatchSize, 48);
    EXPECT_EQ(manager_->maxSearchWidth, 9);
    EXPECT_EQ(manager_->maxResultWidth, 9);
    EXPECT_EQ(sm().allSequences.size(), 18u);
    EXPECT_FALSE(sm().parkedStore);
    EXPECT_EQ(manager_->bufferPool.capacity, 9);
    EXPECT_TRUE(manager_->bufferPool.buffers.empty());
    // Buffers are made on demand and never beyond the pool's capacity: asking for 12 yields 9,
    // each with room for one logit per vocabulary entry.
    manager_->bufferPool.ensureBuffers(12);
    EXPECT_EQ(manager_->bufferPool.buffers.size(), 9u);
    EXPECT_EQ(manager_->bufferPool.buffers[0]->data.size(), static_cast<std::size_t>(sm().vocabularySize));
    // The batch takes exactly maxBatchSize tokens.
    llama_batch& b = manager_->batch;
    // Setting n_tokens to 0 empties the batch without freeing its arrays. Positions 0 to 47 fill
    // it, and the 49th token must throw instead of writing past the arrays.
    b.n_tokens = 0;
    for (int i = 0; i < 48; ++i) appendToBatch(b, manager_->maxBatchSize, 100, i, 0, false);
    EXPECT_THROW(appendToBatch(b, manager_->maxBatchSize, 100, 48, 0, false), GenerationManager::Error);
    b.n_tokens = 0;
    EXPECT_EQ(cells().countCells({}, std::vector<std::int32_t>{0, 1}), 0);
}

// The setting is changed after build, so this also shows that the executor reads it at each call
// and keeps no copy from construction.
TEST_F(ManagerTest, TheChunkMapSwitchIsTheRegroupingSetting) {
    build();
    EXPECT_TRUE(GenerationExecutor::chunkMapEnabled());
    GenerationSettings::chunkRegroupingEnabled().setValue(false);
    EXPECT_FALSE(GenerationExecutor::chunkMapEnabled());
}

// ---- Field sessions and load telemetry

TEST_F(ManagerTest, FieldSessionFreshnessAcrossGenerations) {
    // The state pairs a session epoch with a freshness flag. A generation hands back the epoch it
    // started under, and freshness is cleared only when that epoch is still the current one.
    build();
    EXPECT_EQ(manager_->fieldSessionState.value(), (GenerationManager::FieldSessionFreshness{0, false}));
    manager_->beginFieldSession();
    // Two generations in one session: the first clears freshness.
    auto epoch = manager_->fieldSessionEpoch();
    manager_->finishGeneration(epoch, {});
    EXPECT_EQ(manager_->fieldSessionState.value(), (GenerationManager::FieldSessionFreshness{1, false}));
    manager_->finishGeneration(manager_->fieldSessionEpoch(), {});
    EXPECT_EQ(manager_->completedGenerationCount, 2);
    // A session begun while a generation runs stays fresh for the next one.
    epoch = manager_->fieldSessionEpoch();
    // The running generation holds epoch 1 while this call moves the state to epoch 2. Finishing
    // with 1 must therefore leave {2, true}; clearing it would cost the new session its
    // first-generation mark.
    manager_->beginFieldSession();
    // Raised by hand to show that finishing a generation lowers it even when the epochs do not
    // match.
    manager_->isFirstGenerationOfFieldSession = true;
    GenerationManager::GenerationWorkTelemetry work;
    work.decodeSteps = 3;
    manager_->finishGeneration(epoch, work);
    EXPECT_EQ(manager_->fieldSessionState.value(), (GenerationManager::FieldSessionFreshness{2, true}));
    EXPECT_FALSE(manager_->isFirstGenerationOfFieldSession);
    ASSERT_TRUE(manager_->lastGenerationTelemetry);
    EXPECT_EQ(manager_->lastGenerationTelemetry->decodeSteps, 3);
}

class RecordingCollector final : public LatencyTelemetryCollector {
public:
    // Keeps the records in order of arrival, so comparing the whole vector checks order and number
    // as well as content.
    void recordPromptLoadWork(const LatencyTelemetry::PromptLoadWork& work) override { works.push_back(work); }
    std::vector<LatencyTelemetry::PromptLoadWork> works;
};

// A load is reported unless it is decision-silent, and it counts as a session's first only if the
// flag is set and at least one generation has completed. Row one has both and reports true; row
// two has the flag but a count of 0 and reports false. The report made before the collector is
// installed must not turn up later, which the final comparison would show.
TEST_F(ManagerTest, LoadReportsReachTheCollectorWithoutWaiting) {
    build();
    manager_->reportLoadTelemetry("dropped", 1, 2);  // no collector yet
    auto collector = std::make_shared<RecordingCollector>();
    const ScopedInstall installed(&LatencyTelemetryCollector::install, collector);
    struct Case {
        bool silent, prefill, firstOfSession;
        int completed;
        bool sent, expectedFirst;
    };
    const Case cases[] = {
        {false, false, true, 1, true, true},
        {false, true, true, 0, true, false},  // the first generation after a load is no session's first
        {true, true, false, 3, false, false},
        {false, false, false, 3, true, false},
    };
    std::vector<LatencyTelemetry::PromptLoadWork> expected;
    for (const auto& c : cases) {
        manager_->currentLoadIsDecisionSilent = c.silent;
        manager_->currentLoadIsPrefill = c.prefill;
        manager_->isFirstGenerationOfFieldSession = c.firstOfSession;
        manager_->completedGenerationCount = c.completed;
        manager_->reportLoadTelemetry("regrouped", 4, 90);
        if (c.sent) expected.push_back({"regrouped", 4, 90, c.expectedFirst, c.prefill});
    }
    EXPECT_TRUE(collector->works.empty());  // handed over in a task of its own
    // Runs the queued tasks on this thread; until then the collector has seen nothing.
    runtime_.runUntilIdle();
    EXPECT_EQ(collector->works, expected);
}

TEST_F(ManagerTest, DebugTokenTextMarksTheSuffix) {
    build();
    const Tokens tokens = manager_->tokenizer.tokenize("one two\nthree", false, false);
    ASSERT_GE(tokens.size(), 3u);
    const auto text = [&](const Tokens& t) { return manager_->tokenizer.detokenize(t, false, true).value_or(""); };
    // Mirrors how the debug text shows a newline, so that expected strings can be built from plain
    // detokenized text.
    const auto shown = [](std::string s) {
        std::string out;
        for (const char c : s) out += c == '\n' ? std::string("⏎") : std::string(1, c);
        return out;
    };
    const auto n = static_cast<int>(tokens.size());
    // The second argument is the length of the suffix. The text shows one token before the mark
    // and the whole suffix after it: a suffix of 0 shows the last token and then the mark, a
    // suffix of n leaves no token to show before it, and a suffix of 2 shows token n - 3, which is
    // why at least three tokens are required above.
    EXPECT_EQ(manager_->debugTokenText(tokens, 0), "…" + shown(text({tokens.back()})) + "⟂");
    EXPECT_EQ(manager_->debugTokenText(tokens, n), "…⟂" + shown(text(tokens)));
    EXPECT_EQ(manager_->debugTokenText(tokens, 2), "…" + shown(text({tokens[static_cast<std::size_t>(n - 3)]})) + "⟂" +
                                                       shown(text(Tokens(tokens.end() - 2, tokens.end()))));
    EXPECT_NE(manager_->debugTokenText(tokens, n).find("⏎"), std::string::npos);
}

TEST_F(ManagerTest, ResetMemoryEmptiesEverySequenceAndTheParkedStore) {
    GenerationSettings::parkedSequencesEnabledSetting().setValue(true);
    build({.parkedCapacity = 40});
    setTokens(*seq(0), run(500, 10), 0);
    step({seq(0)});
    // An empty layout is still a set one, and -3 is not the reset value, so both fields can show
    // that the reset reached them.
    seq(0)->chunkLayout = std::vector<PCH>{};
    seq(0)->totalLogprob = -3;
    // Parking pins the sequence's result-cache key. The reset has to release that pin together
    // with the entry, or the cache would go on holding a row for an entry that is gone.
    ASSERT_TRUE(sm().parkSequence(*seq(0), PSE::Kind::finished, PSE::Origin::triage, {}, cells()).entry);
    ASSERT_EQ(sm().resultCache.pinnedKeyCount(), 1u);
    manager_->resetMemory();
    EXPECT_EQ(cells().usedCells(), 0u);
    EXPECT_TRUE(sm().parkedStore->entries.empty());
    EXPECT_EQ(sm().resultCache.pinnedKeyCount(), 0u);
    EXPECT_TRUE(sm().pinnedKeysBySeqId.empty());
    EXPECT_TRUE(seq(0)->cachedTokenIDs.empty());
    EXPECT_EQ(seq(0)->validCount, 0);
    EXPECT_FALSE(seq(0)->chunkLayout);
    EXPECT_EQ(seq(0)->totalLogprob, 0);
    // Without entries it resets all the same.
    manager_->resetMemory("again");
    EXPECT_EQ(cells().usedCells(), 0u);
}

// ---- Seeding from parked sequences

class SeedTest : public EngineTest {
protected:
    void SetUp() override {
        GenerationSettings::parkedSequencesEnabledSetting().setValue(true);
        build({.parkedCapacity = 40});
    }
    // Sequence i holds the tokens in cells.
    void hold(int i, const Tokens& tokens) {
        // An end of -1 means to the end of the sequence, so old cells are gone before the new
        // tokens are decoded. The valid count of 0 then makes step decode all of them.
        cells().seqRm(i, 0, -1);
        setTokens(*seq(i), tokens, 0);
        step({seq(i)});
    }
    // The same, decoded past the engine so that no cells are shared with parked entries.
    void holdDirect(int i, const Tokens& tokens) {
        cells().seqRm(i, 0, -1);
        decodeDirect(i, tokens);
        // The cells already exist, so the valid count is the full length and nothing is left to
        // decode.
        setTokens(*seq(i), tokens, static_cast<int>(tokens.size()));
    }
    std::pair<TokenSequencePtr, int> seed(const Tokens& prompt, int target, int keep) {
        return manager_->seedFromParkedSequence(prompt, seq(target), keep);
    }
};

// The parked entry shares 40 tokens with the prompt and the target only 25, so the entry wins and
// the target ends with cells 0 to 39. The other live sequences are emptied too, and so is each
// token record, the target's included: the caller must set the target's tokens again, with the
// returned length as its valid count.
TEST_F(SeedTest, AParkedEntryLongerThanTheKeptPrefixSeedsTheTarget) {
    const Tokens prompt = run(1000, 50);
    hold(1, concat(Tokens(prompt.begin(), prompt.begin() + 40), run(3000, 5)));
    ASSERT_TRUE(sm().parkSequence(*seq(1), PSE::Kind::finished, PSE::Origin::triage, prompt, cells()).entry);
    hold(0, concat(Tokens(prompt.begin(), prompt.begin() + 25), run(3500, 5)));
    hold(2, run(4000, 8));
    const auto [target, length] = seed(prompt, 0, 25);
    EXPECT_EQ(target, seq(0));
    EXPECT_EQ(length, 40);
    EXPECT_EQ(cells().memory().posMin(0), 0);
    EXPECT_EQ(cells().memory().posMax(0), 39);
    for (int i = 1; i < 18; ++i) EXPECT_EQ(cells().memory().posMax(i), -1) << i;
    for (const auto& s : sm().allSequences) EXPECT_TRUE(s->cachedTokenIDs.empty());
    // The seeded cells are the prompt's: decoding on from them gives the fresh logits.
    setTokens(*seq(0), prompt, 40);
    // Decodes just the last 10 of the 50 tokens, on top of the 40 seeded ones. Cells from a wrong
    // source or at wrong positions would show up here as different logits.
    const auto results = step({seq(0)});
    ASSERT_EQ(results.size(), 1u);
    expectMatchesFresh(results[0], prompt, "seeded");
}

// The entry offers 40 tokens but the target already keeps 44, so its own cells stay and are cut to
// positions 0 to 43. Its token record still lists 48, so record and cells disagree until the
// caller reloads the sequence.
TEST_F(SeedTest, ATargetThatKeepsAsMuchSeedsNothingAndIsTrimmed) {
    const Tokens prompt = run(1000, 50);
    hold(1, concat(Tokens(prompt.begin(), prompt.begin() + 40), run(3000, 5)));
    ASSERT_TRUE(sm().parkSequence(*seq(1), PSE::Kind::finished, PSE::Origin::triage, prompt, cells()).entry);
    hold(0, concat(Tokens(prompt.begin(), prompt.begin() + 44), run(3500, 4)));
    const auto [target, length] = seed(prompt, 0, 44);
    EXPECT_EQ(length, 44);
    EXPECT_EQ(cells().memory().posMax(0), 43);
    EXPECT_EQ(cells().memory().posMax(1), -1);
    EXPECT_TRUE(seq(1)->cachedTokenIDs.empty());
    EXPECT_EQ(seq(0)->cachedTokenIDs.size(), 48u);  // the caller reloads it
    // Triage parked the target's own diverging tail first (4 tokens beyond the prompt's 44).
    ASSERT_EQ(sm().parkedStore->entries.size(), 2u);
    EXPECT_EQ(sm().parkedStore->entries[1].tokens.size(), 48u);
}

// The age check comes after the choice of a seed: the entry still gives its 20 tokens and is then
// dropped, as generation 4 lies beyond the default limit of 3.
TEST_F(SeedTest, AnEntryOlderThanTheGenerationLimitGoesEvenWhenItSeeded) {
    const Tokens prompt = run(1000, 30);
    hold(1, concat(Tokens(prompt.begin(), prompt.begin() + 20), run(3000, 5)));
    ASSERT_TRUE(sm().parkSequence(*seq(1), PSE::Kind::finished, PSE::Origin::triage, prompt, cells()).entry);
    // Cells and token record are cleared together, which leaves the parked entry as the one holder
    // of the prefix; otherwise the live sequence could be parked once more during seeding.
    cells().seqRm(1, 0, -1);
    seq(1)->resetToEmpty();
    sm().currentGeneration = 4;
    const auto [target, length] = seed(prompt, 0, 0);
    EXPECT_EQ(length, 20);
    EXPECT_TRUE(sm().parkedStore->entries.empty());
    EXPECT_EQ(cells().memory().posMax(18), -1);
    EXPECT_EQ(cells().memory().posMax(0), 19);  // the target keeps its seeded cells
}

// Live sequences use ids 0 to 17, so the two entries get 18, with 20 prompt tokens, and 19, with
// 12. Once 18 is damaged, the longest match cannot be used and the seed falls back to 12 tokens.
TEST_F(SeedTest, ABrokenEntryIsDroppedAndTheNextOneSeeds) {
    const Tokens prompt = run(1000, 30);
    hold(1, concat(Tokens(prompt.begin(), prompt.begin() + 20), run(3000, 3)));
    ASSERT_TRUE(sm().parkSequence(*seq(1), PSE::Kind::finished, PSE::Origin::triage, prompt, cells()).entry);
    hold(1, concat(Tokens(prompt.begin(), prompt.begin() + 12), run(3300, 3)));
    ASSERT_TRUE(sm().parkSequence(*seq(1), PSE::Kind::finished, PSE::Origin::triage, prompt, cells()).entry);
    cells().seqRm(1, 0, -1);
    seq(1)->resetToEmpty();
    cells().seqRm(18, 0, 2);  // the longer entry's cells no longer start at 0
    const auto [target, length] = seed(prompt, 0, 0);
    EXPECT_EQ(length, 12);
    ASSERT_EQ(sm().parkedStore->entries.size(), 1u);
    EXPECT_EQ(sm().parkedStore->entries[0].seqId, 19);
}

// Six entries of 100 tokens share their first 80 with the prompt but not their cells, so they take
// far more room than the budget allows. Seeding must still deliver 80 tokens and evict entries
// until the used cells fit.
TEST_F(SeedTest, TheCellBudgetIsEnforcedFromTheLedger) {
    const Tokens prompt = run(1000, 100);
    const int budget = manager_->parkedCellBudget;
    for (int i = 0; i < 6; ++i) {
        holdDirect(1, concat(Tokens(prompt.begin(), prompt.begin() + 80), run(2000 + 100 * i, 20)));
        ASSERT_TRUE(sm().parkSequence(*seq(1), PSE::Kind::finished, PSE::Origin::triage, prompt, cells()).entry);
        cells().seqRm(1, 0, -1);
        seq(1)->resetToEmpty();
    }
    // Guards the test itself: if the entries fitted the budget, nothing would have to be evicted
    // and the checks below would prove nothing.
    ASSERT_GT(static_cast<int>(cells().usedCells()), budget);
    const auto [target, length] = seed(prompt, 0, 0);
    EXPECT_EQ(length, 80);
    EXPECT_LE(static_cast<int>(cells().usedCells()), budget);
    EXPECT_LT(sm().parkedStore->entries.size(), 6u);
    // Walks the six parked ids, 18 to 23. An id has cells exactly when its entry is still listed,
    // so an eviction may neither leave cells behind nor strip an entry that was kept.
    for (std::int32_t id = 18; id < 24; ++id) {
        const bool kept = std::any_of(sm().parkedStore->entries.begin(), sm().parkedStore->entries.end(),
                                      [&](const PSE& e) { return e.seqId == id; });
        EXPECT_EQ(cells().memory().posMax(id) >= 0, kept) << id;
    }
}

// ---- Sequence extension

class ExtensionTest : public EngineTest {
protected:
    // The sum of fresh log-probabilities of the continuation after the prefix.
    double freshScore(const Tokens& prefix, const Tokens& continuation) {
        double total = 0;
        Tokens context = prefix;
        for (const auto token : continuation) {
            const auto row = freshLogits(context);
            // Subtracting the largest logit keeps every exponent at 0 or below, so exp cannot
            // overflow. With logits 2 and 0, the second token scores (0 - 2) - log(1 + 0.135),
            // about -2.13.
            const float maxLogit = *std::max_element(row.begin(), row.end());
            double sum = 0;
            for (const float v : row) sum += std::exp(static_cast<double>(v - maxLogit));
            total += static_cast<double>(row[static_cast<std::size_t>(token)] - maxLogit) - std::log(sum);
            context.push_back(token);
        }
        return total;
    }
    // Decodes the prefix on sequence 0 and thereby caches its last row, so scoring a first token
    // needs no further decode.
    void holdPrefix(const Tokens& prefix) {
        setTokens(*seq(0), prefix, 0);
        step({seq(0)});
    }
};

// Each call returns no value at all, which differs from a list of zero scores. The decode count
// and the number of cache entries show that the early exits come before any work.
TEST_F(ExtensionTest, NothingToScoreGivesNoneWithoutTouchingAnything) {
    build();
    holdPrefix(run(400, 6));
    const auto calls = decodeCalls();
    const auto entries = sm().resultCache.count();
    EXPECT_FALSE(manager_->extendSequences({}, {{1}}));
    EXPECT_FALSE(manager_->extendSequences(run(400, 6), {}));
    EXPECT_FALSE(manager_->extendSequences(run(400, 6), {{}, {}}));  // nothing longer than 0
    EXPECT_FALSE(manager_->extendSequences(run(400, 7), {{5}}));     // no sequence holds it
    EXPECT_EQ(decodeCalls(), calls);
    EXPECT_EQ(sm().resultCache.count(), entries);
}

// A token is scored from the row of the tokens before it, so a continuation's last token is never
// decoded. Here 1600 and 1700 go in the first decode and 1601 in the second, while 1500 needs
// none. The empty continuation keeps its place in the result with a score of exactly 0.
TEST_F(ExtensionTest, ScoresAreTheLogProbabilitiesOfAFreshDecode) {
    build();
    const Tokens prefix = run(400, 6);
    holdPrefix(prefix);
    const std::vector<Tokens> continuations{{1500}, {}, {1600, 1601, 1602}, {1700, 1701}};
    const auto calls = decodeCalls();
    const auto scores = manager_->extendSequences(prefix, continuations);
    // Stops the test here if there is no value, as the lines below dereference the result.
    ASSERT_TRUE(scores);
    ASSERT_EQ(scores->size(), 4u);
    EXPECT_EQ((*scores)[1], 0.0);
    for (std::size_t i = 0; i < continuations.size(); ++i)
        EXPECT_NEAR((*scores)[i], freshScore(prefix, continuations[i]), 0.05) << i;
    // The prefix's row was cached: one decode per depth that needed one (depths 1 and 2).
    EXPECT_EQ(decodeCalls() - calls, 2u);
    // Everything is cached now: the same call decodes nothing and scores the same.
    const auto again = manager_->extendSequences(prefix, continuations);
    EXPECT_EQ(decodeCalls() - calls, 2u);
    EXPECT_EQ(again, scores);
    // Borrowed sequences went back empty, with no cells.
    for (int i = 1; i < 18; ++i) {
        EXPECT_TRUE(seq(i)->cachedTokenIDs.empty()) << i;
        EXPECT_EQ(cells().memory().posMax(i), -1) << i;
    }
    EXPECT_EQ(seq(0)->validCount, 6);
}

// Cells alone do not give logits, so one decode has to produce the prefix's row. Both
// continuations are then scored from it, and it stays in the cache for later calls.
TEST_F(ExtensionTest, APrefixWithoutACachedRowIsDecodedOnceOnABorrowedFork) {
    build();
    const Tokens prefix = run(400, 6);
    cells().seqRm(0, 0, -1);
    decodeDirect(0, prefix);  // cells, but no cached row
    setTokens(*seq(0), prefix, 6);
    const auto calls = decodeCalls();
    const auto scores = manager_->extendSequences(prefix, {{1500}, {1501}});
    ASSERT_TRUE(scores);
    EXPECT_EQ(decodeCalls() - calls, 1u);
    EXPECT_NEAR((*scores)[1], freshScore(prefix, {1501}), 0.05);
    EXPECT_TRUE(manager_->sequenceManager.cachedLogits(prefix));
}

// One of the 18 sequences holds the prefix, which leaves 17 to borrow. The result is cut to 17
// instead of failing, so a caller must compare its size with the number of continuations passed.
TEST_F(ExtensionTest, AtMostOneContinuationPerFreeSequence) {
    build();
    const Tokens prefix = run(400, 6);
    holdPrefix(prefix);
    std::vector<Tokens> continuations;
    for (int i = 0; i < 18; ++i) continuations.push_back({2000 + i});
    const auto scores = manager_->extendSequences(prefix, continuations);
    ASSERT_TRUE(scores);
    EXPECT_EQ(scores->size(), 17u);
}

TEST_F(ExtensionTest, ATokenWithoutProbabilityCountsMinus100) {
    build();
    const Tokens prefix{11, 12, 13};
    setTokens(*seq(0), prefix, 3);  // held; its row comes from the cache
    // With equal logits except for one at minus infinity, the remaining V - 1 tokens share the
    // probability evenly, so token 78 scores -log(V - 1). Token 77 would score minus infinity; the
    // -100 keeps sums of scores finite.
    std::vector<float> row(static_cast<std::size_t>(sm().vocabularySize), 0.0f);
    row[77] = -std::numeric_limits<float>::infinity();
    sm().resultCache.store(row.data(), row.size(), prefix, 0);
    const auto scores = manager_->extendSequences(prefix, {{77}, {78}});
    ASSERT_TRUE(scores);
    EXPECT_EQ((*scores)[0], -100.0);
    EXPECT_NEAR((*scores)[1], -std::log(static_cast<double>(sm().vocabularySize - 1)), 1e-3);
}

TEST_F(ExtensionTest, ADepthWhoseTokensExceedTheBatchIsDecodedInSeveral) {
    build({.promptTokens = 2});  // a batch of 20 tokens
    const Tokens prefix = run(400, 8);
    holdPrefix(prefix);
    std::vector<Tokens> shortOnes, longOnes;
    for (int i = 0; i < 17; ++i) {
        shortOnes.push_back({2000 + i, 2100 + i, 2200 + i});
        longOnes.push_back({2000 + i, 2100 + i, 2200 + i, 2300 + i});
    }
    // Scoring three tokens caches the rows after 0, 1 and 2 of them. The fourth token then needs
    // the row after the third, and that is the one depth left to decode.
    ASSERT_TRUE(manager_->extendSequences(prefix, shortOnes));
    // Depths 0 to 2 are cached; depth 3 borrows all 17 late, 3 tokens each: 51 tokens.
    const auto calls = decodeCalls();
    const auto tokens = decodedTokens();
    const auto scores = manager_->extendSequences(prefix, longOnes);
    ASSERT_TRUE(scores);
    // The batch holds 2 + 18 = 20 tokens, so 51 tokens need three decodes. The scores checked
    // below come from the start, from near the first batch border (six sequences fill 18 tokens)
    // and from the end, where a row read from the wrong batch would show.
    EXPECT_EQ(decodeCalls() - calls, 3u);
    EXPECT_EQ(decodedTokens() - tokens, 51u);
    for (const std::size_t i : {std::size_t{0}, std::size_t{6}, std::size_t{16}})
        EXPECT_NEAR((*scores)[i], freshScore(prefix, longOnes[i]), 0.05) << i;
}

}  // namespace
}  // namespace quillet
