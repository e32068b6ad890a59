/*
 * Exercises parking through DTSM, which ties together the live sequences, the parked store and the
 * result cache's pins. A recording cell manager stands in for a real context: it lists the
 * operations it receives and keeps a ledger of positions, so a test can check both the calls and
 * the cells they leave. A typical case fills a live sequence, parks it, then looks at the returned
 * attempt, the store's entries, the ledger and the pinned keys together, since these have to
 * change in step.
 */
#include "generation/parked_sequence_store.h"

#include <gtest/gtest.h>

#include <numeric>

#include "generation/decode_step_state_machine.h"
#include "generation/engine_test_support.h"

namespace quillet {
namespace {

using testing::RecordingKCM;
using testing::setTokens;
using testing::Tokens;
using Op = RecordingKCM::Op;

constexpr int kVocabulary = 8;

Tokens run(std::int32_t first, int count) {
    Tokens t(static_cast<std::size_t>(count));
    std::iota(t.begin(), t.end(), first);
    return t;
}

class ParkingTest : public ::testing::Test {
protected:
    // Both settings are reached through static accessors, so a cap set by one test would otherwise
    // carry over into the next.
    void TearDown() override {
        GenerationSettings::parkedPinCapSetting().reset();
        GenerationSettings::parkedGenerationLimitSetting().reset();
        runtime_.runUntilIdle();
    }

    // A live sequence holding these tokens in its cells.
    TokenSequence& live(int index, const Tokens& tokens) {
        TokenSequence& s = *sm_.allSequences[static_cast<std::size_t>(index)];
        setTokens(s, tokens, static_cast<int>(tokens.size()));
        // Clears what an earlier call left under this index. The removal is recorded in ops, the
        // fill is not, so tests comparing operations must expect it.
        cells_.seqRm(s.sequenceIndex, 0, -1);
        cells_.fill(s.sequenceIndex, static_cast<int>(tokens.size()));
        return s;
    }
    DTSM::ParkAttempt park(int index, const Tokens& tokens, const Tokens& anchor = {}) {
        return sm_.parkSequence(live(index, tokens), PSE::Kind::finished, PSE::Origin::triage, anchor, cells_);
    }
    void cache(const Tokens& key) {
        const std::vector<float> row(kVocabulary, 0.5f);
        // A failed ASSERT here leaves only this helper, not the calling test. The row's values do
        // not matter, only that the key is present.
        ASSERT_TRUE(sm_.resultCache.store(row.data(), row.size(), key, 0));
    }

    ManualRuntime runtime_;
    // With 18 live sequences, ids 0 to 17 are live and the first parked id is 18.
    DTSM sm_{18, kVocabulary, 40, 20};
    RecordingKCM cells_;
};

TEST_F(ParkingTest, ASequenceThatALiveOneExtendsIsNotCopied) {
    live(1, run(1, 12));
    // Drops the removal made while setting up sequence 1, so that the comparison below sees only
    // what belongs to sequence 0.
    cells_.ops.clear();
    const auto attempt = park(0, run(1, 10));
    EXPECT_TRUE(attempt.coveredByLive);
    EXPECT_FALSE(attempt.entry);
    EXPECT_TRUE(sm_.parkedStore->entries.empty());
    // Only the set-up's own removal: no copy.
    EXPECT_EQ(cells_.ops, (std::vector<Op>{{"rm", 0, 0, -1}}));
}

TEST_F(ParkingTest, ParkingCopiesTheValidCellsIntoTheLowestFreeSlotAndRecordsTheTail) {
    sm_.currentGeneration = 7;
    // The anchor shares 1, 2, 3 with the ten tokens, so the tail is 10 - 3 = 7.
    const auto attempt = park(2, run(1, 10), Tokens{1, 2, 3, 99});
    ASSERT_TRUE(attempt.entry);
    EXPECT_EQ(attempt.entry->seqId, 18);
    EXPECT_EQ(attempt.entry->tokens, run(1, 10));
    EXPECT_EQ(attempt.entry->tail, 7);
    EXPECT_EQ(attempt.entry->generation, 7);
    EXPECT_EQ(attempt.entry->lastMatchedGeneration, 7);
    // The set-up's operations come earlier; the last two are the park's own. The slot is emptied
    // before the copy, so no older cell can remain beside the new ones at 0 ..< 10.
    const std::vector<Op> tail(cells_.ops.end() - 2, cells_.ops.end());
    EXPECT_EQ(tail, (std::vector<Op>{{"rm", 18, 0, -1}, {"cp", 2, 18, 0, 10}}));
    EXPECT_EQ(cells_.posMin(18), 0);
    EXPECT_EQ(cells_.ledger.posMax(18), 9);
    // Nothing valid, nothing parked.
    setTokens(*sm_.allSequences[3], run(1, 4), 0);
    EXPECT_FALSE(
        sm_.parkSequence(*sm_.allSequences[3], PSE::Kind::recycled, PSE::Origin::autocorrectBorrow, {}, cells_).entry);
}

TEST_F(ParkingTest, APrefixOfAnEntryIsRefusedAndAnEntryThatIsAPrefixIsReplaced) {
    ASSERT_TRUE(park(0, run(1, 12)).entry);
    // Without this reset the live 1 ... 12 would cover 1 ... 8, and the refusal would come from
    // the live sequence instead of the parked entry.
    sm_.allSequences[0]->resetToEmpty();
    const auto refused = park(1, run(1, 8));
    EXPECT_FALSE(refused.entry);
    EXPECT_FALSE(refused.coveredByLive);
    EXPECT_EQ(sm_.parkedStore->entries.size(), 1u);

    // A longer park swallows the short entry, its cells and its pins.
    DTSM sm(18, kVocabulary, 40, 20);
    RecordingKCM cells;
    auto& shortOne = *sm.allSequences[0];
    setTokens(shortOne, run(1, 5), 5);
    cells.fill(0, 5);
    const std::vector<float> row(kVocabulary, 0.5f);
    sm.resultCache.store(row.data(), row.size(), run(1, 5), 0);
    const auto first = sm.parkSequence(shortOne, PSE::Kind::finished, PSE::Origin::triage, {}, cells);
    ASSERT_TRUE(first.entry);
    // The empty anchor makes the whole entry its tail, but only the full five-token key is cached,
    // hence one pin.
    EXPECT_EQ(first.pinsAdded, 1);
    EXPECT_TRUE(sm.resultCache.isPinned(run(1, 5)));
    auto& longOne = *sm.allSequences[1];
    setTokens(longOne, run(1, 10), 10);
    cells.fill(1, 10);
    shortOne.resetToEmpty();
    // Tail 3: the new entry pins from length 7 on, not the dropped entry's key.
    const auto second = sm.parkSequence(longOne, PSE::Kind::finished, PSE::Origin::triage, run(1, 7), cells);
    ASSERT_TRUE(second.entry);
    EXPECT_EQ(second.dedupDropped, 1);
    EXPECT_FALSE(second.slotEvicted);
    EXPECT_EQ(second.entry->seqId, 18);  // the freed slot
    ASSERT_EQ(sm.parkedStore->entries.size(), 1u);
    EXPECT_EQ(sm.parkedStore->entries[0].tokens, run(1, 10));
    EXPECT_FALSE(sm.resultCache.isPinned(run(1, 5)));
    // Entry ids keep counting although the slot is reused: the dropped entry had id 0, its
    // successor has 1 under the same sequence id 18.
    EXPECT_EQ(sm.parkedStore->entries[0].id, 1);
}

TEST_F(ParkingTest, AFullStoreEvictsTheLeastRecentlyMatchedThenTheOldest) {
    DTSM sm(18, kVocabulary, 3, 20);
    RecordingKCM cells;
    // (lastMatchedGeneration, generation) of the three entries.
    const std::pair<int, int> ages[] = {{5, 1}, {2, 2}, {2, 0}};
    for (int i = 0; i < 3; ++i) {
        auto& s = *sm.allSequences[static_cast<std::size_t>(i)];
        // Runs starting at 100, 200 and 300 share no prefix, so no park replaces or refuses
        // another and all three slots fill.
        setTokens(s, run(100 * (i + 1), 4), 4);
        cells.fill(s.sequenceIndex, 4);
        // Parking stamps both ages with the current generation; setEntryField then overwrites only
        // the last match.
        sm.currentGeneration = ages[i].second;
        ASSERT_TRUE(sm.parkSequence(s, PSE::Kind::finished, PSE::Origin::triage, {}, cells).entry);
        sm.parkedStore->setEntryField(18 + i, ages[i].first);
    }
    EXPECT_FALSE(sm.parkedStore->freeSequenceId());
    auto& s = *sm.allSequences[3];
    setTokens(s, run(900, 4), 4);
    cells.fill(3, 4);
    const auto attempt = sm.parkSequence(s, PSE::Kind::recycled, PSE::Origin::searchForkCompletion, {}, cells);
    ASSERT_TRUE(attempt.entry);
    EXPECT_TRUE(attempt.slotEvicted);
    EXPECT_EQ(attempt.entry->seqId, 20);  // (2, 0) goes first
    EXPECT_EQ(PSS::parkedSequenceIds(sm.parkedStore->entries), (std::vector<std::int32_t>{18, 19, 20}));
    // The slot holds positions 0 ... 3 again, now copied from the new sequence.
    EXPECT_EQ(cells.ledger.posMax(20), 3);
}

TEST_F(ParkingTest, SlotIdsFollowTheLiveSequencesUpTo255) {
    struct Case {
        int configured;
        int capacity;
        std::int32_t lastId;
    };
    // 18 + 238 - 1 = 255 is the last id allowed, so a configured 300 is cut to 238.
    for (const Case c : {Case{40, 40, 57}, Case{238, 238, 255}, Case{300, 238, 255}}) {
        DTSM sm(18, kVocabulary, c.configured, 20);
        ASSERT_TRUE(sm.parkedStore);
        EXPECT_EQ(sm.parkedStore->capacity, c.capacity);
        for (int i = 0; i < c.capacity; ++i) {
            const auto id = sm.parkedStore->freeSequenceId();
            ASSERT_TRUE(id);
            EXPECT_EQ(*id, 18 + i);
            // Entries are pushed without cells, which is enough because freeSequenceId looks only
            // at the entries.
            sm.parkedStore->entries.push_back(PSE{i, *id, {i + 1}});
        }
        EXPECT_EQ(sm.parkedStore->entries.back().seqId, c.lastId);
        EXPECT_FALSE(sm.parkedStore->freeSequenceId());
    }
    // A capacity of 0 gives no store at all rather than an empty one, so users of parkedStore have
    // to test it first.
    EXPECT_FALSE(DTSM(18, kVocabulary, 0, 20).parkedStore);
}

TEST_F(ParkingTest, PinsCoverTheTailWindowOfCachedPrefixesUpToTheCap) {
    const Tokens tokens = run(1, 30);
    for (int length = 20; length <= 30; ++length) {
        // Length 27 stays uncached to leave a gap inside the window.
        if (length != 27) cache(Tokens(tokens.begin(), tokens.begin() + length));
    }
    PSE entry{0, 18, tokens, PSE::Kind::finished, PSE::Origin::triage, 5};
    // The pair is keys pinned and keys skipped at the cap. Tail 5 of 30 tokens spans lengths 25 to
    // 30, six keys; the uncached 27 is passed over without counting as skipped.
    EXPECT_EQ(sm_.pinParkedEntry(entry), std::make_pair(5, 0));  // 25 ... 30 without 27
    EXPECT_FALSE(sm_.resultCache.isPinned(Tokens(tokens.begin(), tokens.begin() + 24)));
    EXPECT_EQ(sm_.pinnedKeysBySeqId.at(18).size(), 5u);
    EXPECT_EQ(sm_.pinParkedEntry(entry), std::make_pair(0, 0));  // pinned once per slot

    // At the cap, keys not yet pinned are skipped and counted; a pinned key may pin again.
    GenerationSettings::parkedPinCapSetting().setValue(5);
    PSE other{1, 19, tokens, PSE::Kind::finished, PSE::Origin::triage, 11};  // 19 ... 30
    // The window has twelve lengths. The five pinned ones may pin again, the other seven are
    // counted as skipped, including 19 and 27, which were never cached: at the cap the count does
    // not depend on the cache.
    EXPECT_EQ(sm_.pinParkedEntry(other), std::make_pair(5, 7));              // 19 ... 24 and 27 skipped
    EXPECT_EQ(sm_.pinsSkippedAtCapCount, 7);
    // Pins are held per slot, so a key both entries pinned stays pinned until the second release.
    sm_.releasePins({entry});
    EXPECT_TRUE(sm_.resultCache.isPinned(Tokens(tokens.begin(), tokens.begin() + 25)));  // still the other's
    sm_.releasePins({other});
    EXPECT_EQ(sm_.resultCache.pinnedKeyCount(), 0u);
    EXPECT_TRUE(sm_.pinnedKeysBySeqId.empty());
}

TEST_F(ParkingTest, TheDefaultPinCapIs128) {
    for (int i = 0; i < 128; ++i) {
        cache(Tokens{1000 + i});
        // 128 distinct one-token keys are pinned directly on the cache, without any entry, so the
        // cap has to count all pins and not just those of parked slots.
        ASSERT_TRUE(sm_.resultCache.pin(Tokens{1000 + i}));
    }
    cache(run(1, 3));
    PSE entry{0, 18, run(1, 3), PSE::Kind::finished, PSE::Origin::triage, 1};  // lengths 2 and 3
    EXPECT_EQ(sm_.pinParkedEntry(entry), std::make_pair(0, 2));
    EXPECT_EQ(sm_.resultCache.pinnedKeyCount(), 128u);
}

TEST_F(ParkingTest, StaleEntriesAreDroppedWithTheirCellsAndPins) {
    struct Case {
        const char* name;
        Tokens entryTokens;
        Tokens prompt;
        std::int64_t entryGeneration;
        bool stale;
    };
    const Tokens prompt = run(1, 30);
    // In the window cases the prompt runs past the shared prefix by 30 - 2 = 28 tokens, which is
    // stale, and by 30 - 10 = 20, which is still kept. An entry that is a proper prefix of the
    // prompt goes, while an equal one stays. By age, 4 - 1 = 3 generations is kept and 4 - 0 = 4
    // is dropped.
    const Case cases[] = {
        {"near the prompt", run(1, 12), run(1, 10), 0, false},
        {"the prompt moved past the window", Tokens{1, 2, 99}, prompt, 2, true},
        {"at the window", Tokens{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 99}, prompt, 2, false},
        {"wholly inside the prompt", run(1, 15), run(1, 16), 3, true},
        {"equal to the prompt", run(1, 16), run(1, 16), 3, false},
        {"parked 3 generations ago", run(1, 12), run(1, 10), 1, false},
        {"parked 4 generations ago", run(1, 12), run(1, 10), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DTSM sm(18, kVocabulary, 40, 20);
        RecordingKCM cells;
        // The first case was parked at generation 0, so it runs at 3 to stay within the age limit.
        // The std::string makes this a comparison of text, not of pointers.
        sm.currentGeneration = c.name == std::string("near the prompt") ? 3 : 4;
        cells.fill(18, static_cast<int>(c.entryTokens.size()));
        // The last match is 0 in each case, yet entries parked at generation 1 or later can
        // survive at 4: age is counted from parking, not from the last match.
        sm.parkedStore->entries.push_back(
            PSE{0, 18, c.entryTokens, PSE::Kind::finished, PSE::Origin::triage, 0, c.entryGeneration, 0});
        const std::vector<float> row(kVocabulary, 0.5f);
        sm.resultCache.store(row.data(), row.size(), c.entryTokens, 0);
        // Tail 0 leaves only the full-length key, stored just above, so one pin exists before the
        // drop and its absence afterwards is meaningful.
        sm.pinParkedEntry(sm.parkedStore->entries[0]);
        EXPECT_EQ(sm.dropStaleParkedEntries(c.prompt, cells), c.stale ? 1 : 0);
        EXPECT_EQ(sm.parkedStore->entries.empty(), c.stale);
        // A posMax of -1 means the slot has no cells, so entry, cells and pins must all go or all
        // stay.
        EXPECT_EQ(cells.ledger.posMax(18) == -1, c.stale);
        EXPECT_EQ(sm.resultCache.pinnedKeyCount() == 0, c.stale);
    }
}

}  // namespace
}  // namespace quillet
