/*
 * Checks prompt-chunk reuse in three stages: the records that match new chunks to cached ones, the
 * segments made from those records, and the diagnostics the planner emits. Token lists are built
 * from consecutive runs separated by filler values, so each match length and offset can be worked
 * out by hand. A record reads as id, target length, reusable tokens and offset; a segment as
 * source, length and destination. Tests that go through the planner need a fixture because it
 * reads a setting, while the segment tests call the static function directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "diagnostics/signposts/signpost_test_support.h"
#include "generation/generation_manager.h"
#include "generation/generation_settings.h"
#include "generation/shift_plan.h"
#include "platform/concurrency/manual_runtime.h"
#include "preferences/preference_observer.h"

namespace quillet {
namespace {

using Tokens = std::vector<std::int32_t>;

// The planner reads its logging setting, whose observer needs a runtime.
class PlanChunkRegrouping : public ::testing::Test {
protected:
    // Google Test constructs the fixture anew for each test, so every test gets its own runtime.
    ManualRuntime runtime_;
};

CHID id(PCID section) { return CHID{section, std::nullopt}; }

// Values rise by one and never repeat within a run, so two runs agree from their start only if
// they begin with the same value.
Tokens run(std::int32_t first, int count) {
    Tokens tokens;
    for (int i = 0; i < count; ++i) tokens.push_back(first + i);
    return tokens;
}

Tokens concat(std::initializer_list<Tokens> parts) {
    Tokens out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(PlanChunkRegrouping, SameIdNeedsSixteenElseTheLongestOtherChunkWins) {
    // The new screenshot chunk agrees with the cached screenshot on 10 leading tokens and
    // with the cached pasteboard on 20.
    const Tokens cached = concat({run(100, 10), Tokens(5, -1), run(100, 20), Tokens(5, -2)});
    const std::vector<PCH> cachedChunks{{id(PCID::screenshot), {0, 15}}, {id(PCID::pasteboard), {15, 40}}};
    const Tokens fresh = concat({Tokens(4, 9), run(100, 30)});
    const std::vector<PCH> freshChunks{{id(PCID::promptPrefix), {0, 4}}, {id(PCID::screenshot), {4, 34}}};

    const auto records = GenerationManager::chunkReuseRecords(freshChunks, fresh, cachedChunks, cached);
    ASSERT_EQ(records.size(), 2u);
    // The fillers of value 9 match nothing cached, so length and offset are both 0.
    EXPECT_EQ(records[0], (CRR{id(PCID::promptPrefix), 4, 0, 0}));
    EXPECT_EQ(records[1], (CRR{id(PCID::screenshot), 30, 20, 4 - 15}));
    // Source 15, 20 tokens, destination 4: the copy ends at 24, inside the limit of 34, and its
    // source ends at 35, inside the 40 valid cells.
    EXPECT_EQ(GenerationManager::planChunkRegrouping(freshChunks, fresh, cachedChunks, cached, 40, 34),
              (std::vector<KSU>{{15, 20, 4}}));

    // Without the pasteboard the 10 tokens of the same id are all there is: recorded, but no
    // segment.
    const std::vector<PCH> onlyScreenshot{cachedChunks[0]};
    // The offset is now taken from the screenshot's own start, 4 - 0 = 4.
    EXPECT_EQ(GenerationManager::chunkReuseRecords(freshChunks, fresh, onlyScreenshot, cached)[1],
              (CRR{id(PCID::screenshot), 30, 10, 4}));
    EXPECT_TRUE(GenerationManager::planChunkRegrouping(freshChunks, fresh, onlyScreenshot, cached, 40, 34).empty());
}

TEST_F(PlanChunkRegrouping, ASameIdMatchOfSixteenBeatsALongerOtherOne) {
    // The filler after 115 stops the same-id match at exactly 16, the smallest length that
    // suppresses the content search. The pasteboard would have matched all 30.
    const Tokens cached = concat({run(100, 16), Tokens(4, -1), run(100, 30)});
    const std::vector<PCH> cachedChunks{{id(PCID::screenshot), {0, 20}}, {id(PCID::pasteboard), {20, 50}}};
    const Tokens fresh = run(100, 30);
    const std::vector<PCH> freshChunks{{id(PCID::screenshot), {0, 30}}};
    const auto records = GenerationManager::chunkReuseRecords(freshChunks, fresh, cachedChunks, cached);
    EXPECT_EQ(records, (std::vector<CRR>{{id(PCID::screenshot), 30, 16, 0}}));
}

TEST_F(PlanChunkRegrouping, EmptyChunksAndInstancesCountInTheId) {
    const Tokens example = run(300, 20);
    const CHID exampleId = CHID::previousUserInput(example);
    // Built from tokens shifted by one, so that two previous inputs in one prompt carry different
    // ids.
    const CHID otherExample = CHID::previousUserInput(run(301, 20));
    const Tokens cached = concat({Tokens(8, 1), example});
    const std::vector<PCH> cachedChunks{{id(PCID::promptPrefix), {0, 8}}, {exampleId, {8, 28}}};
    const Tokens fresh = concat({Tokens(8, 1), run(900, 6), example});
    // The new prompt inserts an empty chunk and a 6-token example before the cached one, which
    // pushes that from 8 to 14.
    const std::vector<PCH> freshChunks{{id(PCID::promptPrefix), {0, 8}},
                                       {id(PCID::customInstructions), {8, 8}},
                                       {otherExample, {8, 14}},
                                       {exampleId, {14, 34}}};
    const auto records = GenerationManager::chunkReuseRecords(freshChunks, fresh, cachedChunks, cached);
    ASSERT_EQ(records.size(), 4u);
    // A same-id match below 16 is kept in the record, since the content search finds nothing
    // longer; only the segment is refused.
    EXPECT_EQ(records[0], (CRR{id(PCID::promptPrefix), 8, 8, 0}));
    EXPECT_EQ(records[1], (CRR{id(PCID::customInstructions), 0, 0, 0}));
    // No cached chunk has this id, and its tokens, from 900 up, match neither cached chunk.
    EXPECT_EQ(records[2], (CRR{otherExample, 6, 0, 0}));
    EXPECT_EQ(records[3], (CRR{exampleId, 20, 20, 6}));
    // The example's source cells, 8 to 28, end exactly at the valid count of 28, and its
    // destination ends exactly at the limit of 34, so both bounds are inclusive of a full fit.
    const auto segments = GenerationManager::planChunkRegrouping(freshChunks, fresh, cachedChunks, cached, 28, 34);
    // The prefix chunk is too short for a segment; the example moves by 6.
    EXPECT_EQ(segments, (std::vector<KSU>{{8, 20, 14}}));
}

TEST(SegmentsFromReuseRecords, TheLimitCutsThirtyToTwentyOrToNothing) {
    struct Case {
        int chunkStart;
        int limit;
        std::vector<KSU> expected;
    };
    const Case cases[] = {
        {40, 60, {{10, 20, 40}}},  // 20 before the limit
        {40, 50, {}},              // 10 before it: below 16
        {40, 100, {{10, 30, 40}}},
    };
    for (const Case& c : cases) {
        const std::vector<PCH> chunks{{id(PCID::screenshot), {c.chunkStart, c.chunkStart + 30}}};
        // All 30 tokens are reusable and the offset is 30, so the source is 40 - 30 = 10 in each
        // case and only the limit changes the outcome.
        const std::vector<CRR> records{{id(PCID::screenshot), 30, 30, 30}};
        // The limit is printed on failure to tell which case broke.
        EXPECT_EQ(KSP::segmentsFromReuseRecords(chunks, records, 100, c.limit), c.expected) << c.limit;
    }
}

TEST(SegmentsFromReuseRecords, SourcesAreClaimedOnceAndStayInsideTheValidCells) {
    // Each destination is 20 tokens long, so with the offsets below the sources come out at 50,
    // 50, 60 and 70.
    const std::vector<PCH> chunks{{id(PCID::pasteboard), {0, 20}},
                                  {id(PCID::screenshot), {20, 40}},
                                  {id(PCID::userPrompt), {40, 60}},
                                  {id(PCID::afterCursor), {60, 80}}};
    const std::vector<CRR> records{
        {id(PCID::pasteboard), 20, 20, -50},   // from 50
        {id(PCID::screenshot), 20, 20, -30},   // also from 50: already claimed
        {id(PCID::userPrompt), 20, 18, -20},   // from 60, ends past oldValid 75? 60+18 = 78 > 75
        {id(PCID::afterCursor), 20, 15, -10},  // below 16
    };
    // Only the first record survives: its source runs from 50 to 70, below the 75 valid cells, and
    // it claims those cells before the second asks for them.
    EXPECT_EQ(KSP::segmentsFromReuseRecords(chunks, records, 75, 80), (std::vector<KSU>{{50, 20, 0}}));
    // A source before 0 is skipped.
    EXPECT_TRUE(KSP::segmentsFromReuseRecords({chunks[0]}, {{id(PCID::pasteboard), 20, 20, 5}}, 75, 80).empty());
    // Records beyond the chunks are not read.
    EXPECT_EQ(KSP::segmentsFromReuseRecords({}, records, 75, 80).size(), 0u);
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// Uses the signpost fixture because the planner writes its lines only while signposts are active.
class PlanChunkRegroupingDiagnostics : public testing::SignpostTest {
protected:
    void TearDown() override {
        // The setting outlives a single test, so it is reset here, before the base class takes
        // down its own state; left on, it would change what later planner tests emit.
        GenerationSettings::segmentPlanLoggingSetting().reset();
        SignpostTest::TearDown();
    }
};

TEST_F(PlanChunkRegroupingDiagnostics, OneLinePerRecordAsTheSequenceStateEvent) {
    const Tokens tokens = run(1, 20);
    // The same chunks serve as old and new, so the first matches completely without moving and the
    // empty second one shows that a record of zeros still gets its line.
    const std::vector<PCH> chunks{{CHID{PCID::promptPrefix, std::nullopt}, {0, 20}},
                                  {CHID{PCID::userPrompt, std::nullopt}, {20, 20}}};
    // One switch is enough to make signposts active, so silence after this call can come only from
    // the planner's setting.
    setSwitches(true, false);
    GenerationManager::planChunkRegrouping(chunks, tokens, chunks, tokens, 20, 20);
    EXPECT_TRUE(signpostArguments().empty()) << "the planner's own setting is off";

    GenerationSettings::segmentPlanLoggingSetting().setValue(true);
    GenerationManager::planChunkRegrouping(chunks, tokens, chunks, tokens, 20, 20);
    // Both lines arrive in a single event, joined by a space; 0 and 9 are the raw section values
    // of the two ids.
    EXPECT_EQ(onlyMessage(),
              R"(sequenceStateEvent "chunk 0 target 20 reusable 20 offset 0 chunk 9 target 0 reusable 0 offset 0")");

    // The event from the previous step would otherwise still be recorded and fail the emptiness
    // check below.
    clearRecords();
    // The planner's setting stays on here, so this time the switches alone keep it silent.
    setSwitches(false, false);
    GenerationManager::planChunkRegrouping(chunks, tokens, chunks, tokens, 20, 20);
    EXPECT_TRUE(signpostArguments().empty()) << "no signpost switch on";
}

}  // namespace
}  // namespace quillet
