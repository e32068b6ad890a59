/*
 * Runs LlamaMemory on a real context of a tiny model and checks its ledger against the library's
 * own positions. The fixture builds a cache of 256 cells, and its decode helper appends tokens
 * where each sequence ends. One test drives random operations and compares after each step; others
 * pin exact cell counts, refused and aborted batches, and the decode statistics. The last needs no
 * model and covers a null context.
 */
#include "runtime/llama_memory.h"

#include <gtest/gtest.h>
#include <llama.h>

#include <random>
#include <set>
#include <vector>

#include "runtime/model.h"
#include "runtime/runtime_test_support.h"

namespace quillet {
namespace {

constexpr std::int32_t kCells = 256;
constexpr std::int32_t kSequences = 256;

// SetUp makes the model, context, wrapper and batch in that order. TearDown drops the wrapper
// before the context it points to, and the model goes last, when the fixture itself is destroyed.
class LlamaMemoryTest : public testing::RuntimeTest {
protected:
    void SetUp() override {
        testing::ScopedModelsFolder folder;
        model_ = Model::load(testing::specNamed("tiny-llama3"));
        ASSERT_TRUE(model_);
        llama_context_params params = llama_context_default_params();
        params.n_ctx = kCells;
        // One call may carry as many tokens as the cache has cells, which the tests that fill or
        // overfill it rely on.
        params.n_batch = kCells;
        // Larger batches are split into pieces of 64, so the 200 tokens of the abort test take 64,
        // 64, 64 and 8 and can be stopped midway.
        params.n_ubatch = 64;
        params.n_seq_max = kSequences;
        // All sequences share one pool of 256 cells, so a free count holds for whichever sequence
        // decodes next.
        params.kv_unified = true;
        params.n_threads = 1;
        params.n_threads_batch = 1;
        context_ = llama_init_from_model(model_->model(), params);
        ASSERT_NE(context_, nullptr);
        memory_ = std::make_unique<LlamaMemory>(context_);
        // Room for 264 tokens with one sequence id each, which is why decode writes only
        // seq_id[at][0].
        batch_ = llama_batch_init(kCells + 8, 0, 1);
    }
    void TearDown() override {
        // If SetUp stopped early, batch_ is still zeroed and its null arrays are skipped here.
        llama_batch_free(batch_);
        memory_.reset();
        if (context_) llama_free(context_);
    }

    // `count` tokens for each listed sequence, continuing where it ends.
    std::int32_t decode(const std::vector<std::pair<std::int32_t, std::int32_t>>& runs) {
        batch_.n_tokens = 0;
        for (const auto& [seq, count] : runs) {
            // The start comes from the library, which has not seen this batch yet. A sequence
            // listed twice would therefore get the same positions twice, so callers list each one
            // once. An empty sequence answers -1 and starts at 0.
            const std::int32_t start = memory_->posMax(seq) + 1;
            for (std::int32_t i = 0; i < count; ++i) {
                const std::int32_t at = batch_.n_tokens++;
                batch_.token[at] = 100 + (at % 50);
                batch_.pos[at] = start + i;
                batch_.n_seq_id[at] = 1;
                batch_.seq_id[at][0] = seq;
                batch_.logits[at] = false;
            }
        }
        // Only the last token asks for logits; the test keeps an empty batch from indexing at -1.
        if (batch_.n_tokens > 0) batch_.logits[batch_.n_tokens - 1] = true;
        return memory_->decode(batch_);
    }

    // Compares the first and last position of every sequence and stops at the first mismatch.
    // Positions do not tell how many cells are shared, so the used count is checked only when no
    // sequence holds anything and it must be 0.
    void expectAgreement(const char* when) {
        SCOPED_TRACE(when);
        std::uint32_t holders = 0;
        for (std::int32_t s = 0; s < kSequences; ++s) {
            if (memory_->ledger().posMin(s) != memory_->posMin(s) ||
                memory_->ledger().posMax(s) != memory_->posMax(s)) {
                ADD_FAILURE() << "sequence " << s << ": ledger " << memory_->ledger().posMin(s) << ".."
                              << memory_->ledger().posMax(s) << ", library " << memory_->posMin(s) << ".."
                              << memory_->posMax(s);
                return;
            }
            holders += memory_->posMax(s) >= 0 ? 1 : 0;
        }
        if (holders == 0) {
            EXPECT_EQ(memory_->usedCells(), 0u);
        }
    }

    std::shared_ptr<Model> model_;
    llama_context* context_ = nullptr;
    std::unique_ptr<LlamaMemory> memory_;
    llama_batch batch_{};
};

TEST_F(LlamaMemoryTest, TheLedgerFollowsTheLibraryOnRandomTraces) {
    for (std::uint64_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937_64 rng(seed);
        auto pick = [&](int n) { return static_cast<std::int32_t>(rng() % static_cast<std::uint64_t>(n)); };
        memory_->clear();
        // Sequence 0 stays in the list for good, as the erase below starts at the second entry.
        // The list is thus never empty and pick never takes a remainder by zero.
        std::vector<std::int32_t> live{0};
        for (int step = 0; step < 150; ++step) {
            const std::int32_t seq = live[static_cast<std::size_t>(pick(static_cast<int>(live.size())))];
            // A bound of -1 leaves that side of the range open. Since pick(30) can be 0, p1 may
            // equal p0, which also tries ranges that hold nothing.
            const std::int32_t p0 = pick(4) == 0 ? -1 : pick(40);
            const std::int32_t p1 = pick(3) == 0 ? -1 : p0 + pick(30);
            switch (pick(10)) {
                case 0:
                case 1:
                case 2: {
                    std::vector<std::pair<std::int32_t, std::int32_t>> runs{{seq, 1 + pick(12)}};
                    if (live.size() > 1 && pick(2) == 0) runs.push_back({live.back(), 1 + pick(6)});
                    // Both runs would start at the same position if they named one sequence, so
                    // the second is dropped.
                    if (runs.size() == 2 && runs[0].first == runs[1].first) runs.pop_back();
                    std::int32_t tokens = 0;
                    for (const auto& run : runs) tokens += run.second;
                    const std::uint32_t usedBefore = memory_->usedCells();
                    const std::int32_t result = decode(runs);
                    // freeCells is read after the decode, so a success adds its own tokens back:
                    // 12 tokens into 20 free cells leave 8, and 12 <= 8 + 12. A refusal adds
                    // nothing: 12 tokens with 8 cells free must answer 1 and leave the used count
                    // alone.
                    if (static_cast<std::uint32_t>(tokens) <=
                        memory_->ledger().freeCells() + (result == 0 ? tokens : 0)) {
                        EXPECT_EQ(result, 0);
                    } else {
                        EXPECT_EQ(result, 1);
                        EXPECT_EQ(memory_->usedCells(), usedBefore);
                    }
                    break;
                }
                case 3:
                case 4: {
                    // The destination may be the source itself or a sequence that already holds
                    // cells. It joins the list even if the range copied nothing.
                    const std::int32_t destination = pick(kSequences);
                    memory_->seqCp(seq, destination, p0, p1);
                    if (std::find(live.begin(), live.end(), destination) == live.end()) live.push_back(destination);
                    break;
                }
                case 5:
                case 6:
                    // One removal in eight names sequence -1, which matches every sequence.
                    memory_->seqRm(pick(8) == 0 ? -1 : seq, p0, p1);
                    break;
                case 7:
                    if (pick(4) == 0) memory_->seqKeep(seq);
                    break;
                default:
                    memory_->seqAdd(seq, p0, p1, pick(2) == 0 ? -(1 + pick(20)) : 1 + pick(5));
                    break;
            }
            expectAgreement("after a step");
            // Stops at the first disagreement, since every later step would start from a ledger
            // that is already wrong.
            if (::testing::Test::HasFailure()) return;
            // Sequences left without cells stay usable; forget some, as the parked store does.
            live.erase(std::remove_if(live.begin() + 1, live.end(),
                                      [&](std::int32_t s) { return memory_->posMax(s) < 0 && pick(2) == 0; }),
                       live.end());
        }
    }
}

TEST_F(LlamaMemoryTest, TheFreeCellsAreWhatTheLibraryCanTake) {
    ASSERT_EQ(decode({{0, 40}, {1, 25}}), 0);
    // The copy shares cells 0 to 19 instead of taking new ones, and the removal frees positions 30
    // to 39: 40 + 25 - 10 = 55 used, 201 free.
    memory_->seqCp(0, 7, 0, 20);
    memory_->seqRm(0, 30, -1);
    const std::uint32_t free = memory_->freeCells();
    EXPECT_EQ(free, static_cast<std::uint32_t>(kCells - 55));
    EXPECT_EQ(memory_->usedCells(), 55u);

    // One more than fits changes nothing.
    EXPECT_EQ(decode({{2, static_cast<std::int32_t>(free) + 1}}), 1);
    EXPECT_EQ(memory_->usedCells(), 55u);
    expectAgreement("after the refused batch");
    // Exactly the free cells fit; then nothing does.
    EXPECT_EQ(decode({{2, static_cast<std::int32_t>(free)}}), 0);
    EXPECT_EQ(memory_->freeCells(), 0u);
    EXPECT_EQ(memory_->usedCells(), static_cast<std::uint32_t>(kCells));
    EXPECT_EQ(decode({{3, 1}}), 1);
    expectAgreement("full");

    // Sequence 7 holds 20 cells, all of them also held by sequence 0, which has 30. Asking for
    // both gives 30, not 50, because a shared cell counts once.
    const std::int32_t shared[] = {7};
    const std::int32_t both[] = {0, 7};
    EXPECT_EQ(memory_->countCells(shared), 20u);
    EXPECT_EQ(memory_->countCells(both), 30u);
    EXPECT_EQ(memory_->countCells({}), 0u);
}

TEST_F(LlamaMemoryTest, ARefusedBatchChangesNothingAndAnAbortedOneLeavesTheLedgerUnknown) {
    ASSERT_EQ(decode({{0, 10}}), 0);
    // Positions that do not continue the sequence: an invalid batch.
    batch_.n_tokens = 1;
    batch_.token[0] = 100;
    // The sequence ends at position 9, so 20 leaves a gap.
    batch_.pos[0] = 20;
    batch_.n_seq_id[0] = 1;
    batch_.seq_id[0][0] = 0;
    batch_.logits[0] = true;
    EXPECT_EQ(memory_->decode(batch_), -1);
    EXPECT_EQ(memory_->usedCells(), 10u);
    EXPECT_TRUE(memory_->ledger().isKnown());
    expectAgreement("after the invalid batch");

    // Aborted after its first micro-batch: what was processed stays in the cache.
    int checks = 0;
    // The callback answers false on its first check and true from the second on, which lets some
    // work through before the stop.
    llama_set_abort_callback(
        context_, [](void* data) { return ++*static_cast<int*>(data) > 1; }, &checks);
    EXPECT_EQ(decode({{1, 200}}), 2);
    // Removed at once, because the callback writes to a local variable and would also abort later
    // decodes.
    llama_set_abort_callback(context_, nullptr, nullptr);
    EXPECT_FALSE(memory_->ledger().isKnown());
    memory_->clear();
    EXPECT_TRUE(memory_->ledger().isKnown());
    EXPECT_EQ(memory_->usedCells(), 0u);
    expectAgreement("after the clear");
}

TEST_F(LlamaMemoryTest, DecodeCallsAndTimeAreCounted) {
    ASSERT_EQ(decode({{0, 18}}), 0);
    ASSERT_EQ(decode({{0, 1}}), 0);
    // With 19 cells used, 256 more do not fit. The refused call still counts as the third call but
    // adds no tokens, so the total stays 18 + 1 = 19.
    EXPECT_EQ(decode({{0, kCells}}), 1);
    const auto& stats = memory_->decodeStats();
    EXPECT_EQ(stats.calls, 3u);
    EXPECT_EQ(stats.tokens, 19u);
    EXPECT_GT(stats.wallTime.count(), 0);
    EXPECT_GT(stats.cpuTime.count(), 0);
}

using LlamaMemoryWithoutContextTest = testing::RuntimeTest;

// Each query must answer from the null check alone, as there is no context behind it.
TEST_F(LlamaMemoryWithoutContextTest, CountsNothing) {
    LlamaMemory memory(nullptr);
    EXPECT_FALSE(memory.hasMemory());
    const std::int32_t ids[] = {0};
    EXPECT_EQ(memory.usedCells(), 0u);
    EXPECT_EQ(memory.countCells(ids), 0u);
    EXPECT_EQ(memory.freeCells(), 0u);
    EXPECT_EQ(memory.posMax(0), -1);
}

}  // namespace
}  // namespace quillet
