/*
 * Checks the sampling kernels, and the vector math under them, against slow and plain computations
 * of the same result. Seeded random rows and hand-built ones go through a kernel, and the outcome
 * is compared with a full sort, a double-precision softmax or the row steps run one by one. Most
 * kernels rearrange or overwrite the caller's memory, so the tests copy the input first and read
 * the results from the same vector afterwards. Comparisons are by value or tolerance where the
 * kernel leaves freedom, and by bit pattern where two routes must give identical floats.
 */
#include "generation/sampling_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "generation/vector_math.h"

namespace quillet {
namespace {

// Record i gets id i, which later lets a test find a moved record's original through its id. The
// generator is seeded per call, so a failing seed gives the same row again.
std::vector<llama_token_data> randomRecords(std::size_t n, std::uint32_t seed, float lo = -8.0f, float hi = 8.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> logit(lo, hi);
    std::vector<llama_token_data> records(n);
    for (std::size_t i = 0; i < n; ++i) records[i] = {static_cast<llama_token>(i), logit(rng), 0.0f};
    return records;
}

// The view borrows the vector's memory: kernel writes land in records, while cutting the view
// changes only its own size and leaves the vector's length alone. The vector must therefore
// outlive the view and must not grow while it is in use.
llama_token_data_array viewOf(std::vector<llama_token_data>& records, bool sorted = false) {
    return llama_token_data_array{records.data(), records.size(), -1, sorted};
}

// The naive reference: the logits of all records, best first.
std::vector<float> sortedLogits(const std::vector<llama_token_data>& records) {
    std::vector<float> logits;
    for (const auto& r : records) logits.push_back(r.logit);
    // std::greater is no strict weak order once a NaN is present, so this reference is only for
    // rows without one. The NaN test checks its result pairwise instead.
    std::sort(logits.begin(), logits.end(), std::greater<>());
    return logits;
}

// Taken by value so the caller's order survives. Two equal results mean the same ids in the same
// multiplicity, so a record lost or written twice shows up.
std::vector<llama_token> sortedIds(std::vector<llama_token_data> records) {
    std::vector<llama_token> ids;
    for (const auto& r : records) ids.push_back(r.id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// One input with the view size it must end at: k when k is at least 1, else the size, then raised
// to minKeep and cut to the size. For {50, 10, 90, 50}, 10 is raised to 90 and then cut to 50.
struct TopKCase {
    std::size_t size;
    std::int32_t k;
    std::int32_t minKeep;
    std::size_t expectedSize;
};

class TopKAgainstReference : public ::testing::TestWithParam<TopKCase> {};

TEST_P(TopKAgainstReference, FirstKAreTheLargestInDescendingOrder) {
    const TopKCase c = GetParam();
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        // Some records beyond ±10 reach the histogram's end buckets.
        auto records = randomRecords(c.size, seed, -14.0f, 14.0f);
        // The kernel reorders records in place, so both the copy and the sorted reference have to
        // be taken before the call.
        const auto original = records;
        const auto reference = sortedLogits(records);
        auto view = viewOf(records);
        topKCandidates(&view, c.k, c.minKeep);
        // Fatal on purpose: the loop below indexes the reference by view.size, which a wrong size
        // could push past its end.
        ASSERT_EQ(view.size, c.expectedSize);
        EXPECT_TRUE(view.sorted);
        for (std::size_t i = 0; i < view.size; ++i) {
            // Logits are compared, not ids, because records with equal logits may come out in
            // either order.
            ASSERT_EQ(records[i].logit, reference[i]) << "seed " << seed << " place " << i;
            // Each record still carries its own logit.
            ASSERT_EQ(original[static_cast<std::size_t>(records[i].id)].logit, records[i].logit);
        }
        // 128 is the kernel's partial selection limit, which is private to its source file, so the
        // two must change together. Above it the histogram copies only the best k back over the
        // front, and the tail may then repeat some records.
        if (c.expectedSize <= 128) {
            // The partial selection only rearranges: the whole view is a permutation.
            EXPECT_EQ(sortedIds(records), sortedIds(original)) << "seed " << seed;
        }
    }
}

// 128 and 129 sit on either side of the switch from selection to histogram, and minKeep 150
// carries k = 5 across it. A k of 0 or -3 asks for the whole view: 300 records go through the
// histogram, 100 through the selection.
INSTANTIATE_TEST_SUITE_P(Kernels, TopKAgainstReference,
                         ::testing::Values(TopKCase{1000, 5, 0, 5}, TopKCase{1000, 20, 0, 20},
                                           TopKCase{1000, 128, 0, 128}, TopKCase{1000, 129, 0, 129},
                                           TopKCase{1000, 200, 0, 200}, TopKCase{300, 0, 0, 300},
                                           TopKCase{300, -3, 0, 300}, TopKCase{100, 0, 0, 100},
                                           TopKCase{1000, 5, 40, 40}, TopKCase{1000, 5, 150, 150},
                                           TopKCase{50, 80, 0, 50}, TopKCase{50, 10, 90, 50}, TopKCase{1, 5, 0, 1}));

// k = 5 is cut to the size 0, so no selection runs, and the softmax returns before it would read
// the first record's logit as the maximum.
TEST(TopKCandidates, AnEmptyViewStaysEmpty) {
    std::vector<llama_token_data> records;
    auto view = viewOf(records);
    topKCandidates(&view, 5, 0);
    EXPECT_EQ(view.size, 0u);
    softmaxCandidates(&view);
    EXPECT_EQ(view.size, 0u);
}

// The records are in random order despite the flag, so a sort would be visible. The loop runs over
// all 100 records rather than the 10 left in the view, which also covers the part behind the cut.
TEST(TopKCandidates, AViewFlaggedSortedIsOnlyCut) {
    auto records = randomRecords(100, 7);
    const auto original = records;
    auto view = viewOf(records, true);
    topKCandidates(&view, 10, 0);
    EXPECT_EQ(view.size, 10u);
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].id, original[i].id);
}

TEST(TopKCandidates, HistogramOrdersRecordsThatShareTheLowestBucket) {
    // 150 records above 10 and 850 below -10: the best 200 need 50 from bucket 0, which must
    // still come out ordered among themselves.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> high(10.5f, 30.0f);
    std::uniform_real_distribution<float> low(-40.0f, -10.5f);
    std::vector<llama_token_data> records;
    // High logits map to bucket 127 (10.5 gives 131.2, clamped) and low ones to bucket 0 (-10.5
    // gives -3.2), with nothing between. The walk down from the top thus passes 126 empty buckets
    // before its count reaches 200.
    for (int i = 0; i < 1000; ++i) records.push_back({i, i % 7 < 1 || i < 10 ? high(rng) : low(rng), 0.0f});
    const auto reference = sortedLogits(records);
    auto view = viewOf(records);
    topKCandidates(&view, 200, 0);
    ASSERT_EQ(view.size, 200u);
    for (std::size_t i = 0; i < 200; ++i) ASSERT_EQ(records[i].logit, reference[i]) << i;
}

TEST(TopKCandidates, NaNLogitsRankLastAndDoNotBreakTheOrder) {
    auto records = randomRecords(400, 11);
    // Every ninth record from 0 makes 45 NaNs and leaves 355 numbers, enough to fill 200 places
    // without one. Record 0 is among the first five that the selection takes unseen, so it has to
    // be pushed out again by a later number.
    for (std::size_t i = 0; i < records.size(); i += 9) records[i].logit = std::numeric_limits<float>::quiet_NaN();
    // 5 takes the partial selection and 200 the histogram with its NaN-aware order, so both ways
    // of ranking NaN last are covered.
    for (const std::int32_t k : {5, 200}) {
        auto copy = records;
        auto view = viewOf(copy);
        topKCandidates(&view, k, 0);
        ASSERT_EQ(view.size, static_cast<std::size_t>(k));
        for (std::size_t i = 0; i < view.size; ++i) EXPECT_FALSE(std::isnan(copy[i].logit));
        for (std::size_t i = 1; i < view.size; ++i) EXPECT_GE(copy[i - 1].logit, copy[i].logit);
    }
}

TEST(SoftmaxCandidates, MatchesTheNaiveSoftmax) {
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
        auto records = randomRecords(5000, seed, -20.0f, 20.0f);
        auto view = viewOf(records);
        softmaxCandidates(&view);
        ASSERT_TRUE(view.sorted);
        ASSERT_EQ(view.size, records.size());
        double total = 0;
        // The unsorted view was ordered by the call, so records[0] now holds the largest logit.
        // Summing in double keeps the reference's own rounding far below the tolerances.
        for (const auto& r : records) total += std::exp(static_cast<double>(r.logit - records[0].logit));
        double sum = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const double expected = std::exp(static_cast<double>(records[i].logit - records[0].logit)) / total;
            // The absolute part carries the tiny shares, where a relative bound alone would be too
            // strict; the relative part carries the large ones.
            ASSERT_NEAR(records[i].p, expected, 1e-6 + expected * 1e-5) << i;
            if (i > 0) {
                ASSERT_GE(records[i - 1].logit, records[i].logit);
            }
            sum += records[i].p;
        }
        EXPECT_NEAR(sum, 1.0, 1e-4);
    }
}

TEST(SoftmaxCandidates, OneRecordAndEqualLogits) {
    std::vector<llama_token_data> one{{42, -3.5f, 0.0f}};
    auto view = viewOf(one);
    softmaxCandidates(&view);
    EXPECT_FLOAT_EQ(one[0].p, 1.0f);

    std::vector<llama_token_data> equal;
    for (int i = 0; i < 8; ++i) equal.push_back({i, 2.0f, 0.0f});
    // A new view is needed: the old one still points at the single record and was flagged sorted
    // by the softmax. Eight equal logits each give e^0 = 1, so every share is 1/8 = 0.125.
    view = viewOf(equal);
    softmaxCandidates(&view);
    for (const auto& r : equal) EXPECT_FLOAT_EQ(r.p, 0.125f);
}

// The softmax orders such a view by calling topKCandidates with k = -1, which stands for the full
// size, so no record is cut.
TEST(SoftmaxCandidates, AnUnsortedViewIsOrderedFirst) {
    std::vector<llama_token_data> records{{0, 1.0f, 0}, {1, 3.0f, 0}, {2, 2.0f, 0}};
    auto view = viewOf(records);
    softmaxCandidates(&view);
    EXPECT_TRUE(view.sorted);
    EXPECT_EQ(records[0].id, 1);
    EXPECT_EQ(records[1].id, 2);
    EXPECT_EQ(records[2].id, 0);
    EXPECT_GT(records[0].p, records[1].p);
}

TEST(SoftmaxCandidates, AViewSortedOnlyAtItsHeadStillGetsExactShares) {
    // After a top-k the sampler flags the whole view sorted; only the first record is known
    // to be the largest.
    std::vector<llama_token_data> records{{0, 5.0f, 0}, {1, 1.0f, 0}, {2, 4.0f, 0}};
    auto view = viewOf(records, true);
    softmaxCandidates(&view);
    // Differences from the first logit are 0, -4 and -1, so the total is about 1.386 and the first
    // share about 0.721. The record in the middle is smaller than the last, yet the sum does not
    // depend on their order.
    const double total = 1 + std::exp(-4.0) + std::exp(-1.0);
    EXPECT_NEAR(records[0].p, 1 / total, 1e-6);
    EXPECT_NEAR(records[2].p, std::exp(-1.0) / total, 1e-6);
    EXPECT_EQ(records[1].id, 1);  // untouched order
}

TEST(VectorMath, ExponentialAgreesWithStdExp) {
    std::vector<float> xs;
    // The sweep and the extra points stay where e^x is a normal float; overflow, underflow and NaN
    // have their own test.
    for (float x = -87.0f; x <= 88.5f; x += 0.0137f) xs.push_back(x);
    for (const float x : {0.0f, -0.0f, 1e-8f, -1e-8f, 0.5f, -0.5f, 0.34657359f, -0.34657359f, 88.7f, -87.3f}) {
        xs.push_back(x);
    }
    std::vector<float> values = xs;
    VectorMath::exponential(values);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const float expected = std::exp(xs[i]);
        // The bound is relative, a little over three float epsilons, because the results span some
        // 76 orders of magnitude.
        ASSERT_NEAR(values[i], expected, std::abs(expected) * 4e-7f) << "x = " << xs[i];
        // Exact equality matters here: softmaxFromRow computes single shares with the scalar form,
        // and these must match, bit for bit, the shares read from a row written by the vector
        // form.
        ASSERT_EQ(values[i], VectorMath::exp(xs[i]));
    }
}

// e^-200 lies below the smallest float and e^100 above the largest, so 0 and infinity are the
// right results. Logits of -inf do reach these functions, and they must add exactly 0 to a sum.
TEST(VectorMath, ExponentialAtTheEdges) {
    std::vector<float> v{
        -std::numeric_limits<float>::infinity(), -1e9f, -200.0f, 100.0f, std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::quiet_NaN()};
    VectorMath::exponential(v);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 0.0f);
    EXPECT_EQ(v[3], std::numeric_limits<float>::infinity());
    EXPECT_EQ(v[4], std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(v[5]));
}

TEST(VectorMath, MaximumSumScaleAddAndDifferenceAgainstLoops) {
    // The sizes lie around 16 and include an empty row and one that leaves a remainder (1001 = 62
    // × 16 + 9), where a loop working in groups would go wrong first.
    for (const std::size_t n : {0u, 1u, 15u, 16u, 17u, 1001u}) {
        std::mt19937 rng(static_cast<std::uint32_t>(n));
        std::uniform_real_distribution<float> d(-5, 5);
        std::vector<float> v(n);
        for (float& x : v) x = d(rng);
        // Starting from -inf also fixes what an empty row must give: a maximum of -inf and a sum
        // of 0.
        float m = -std::numeric_limits<float>::infinity();
        double s = 0;
        for (const float x : v) {
            m = std::max(m, x);
            s += x;
        }
        EXPECT_EQ(VectorMath::maximum(v), m) << n;
        // The sum has a tolerance because its rounding depends on the order of the additions. The
        // element-wise operations round once per value and are compared exactly.
        EXPECT_NEAR(VectorMath::sum(v), s, 1e-3) << n;
        auto scaled = v;
        VectorMath::scale(scaled, 0.5f);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(scaled[i], v[i] * 0.5f);
        auto added = v;
        VectorMath::add(added, 0.25f);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(added[i], 0.25f + v[i]);
        std::vector<float> differences(n);
        VectorMath::difference(v, 1.5f, differences);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(differences[i], v[i] - 1.5f);
    }
}

TEST(WidenHalfLogits, WidensEveryValue) {
    const std::vector<float> values{0.0f, -0.0f, 1.0f, -2.5f, 65504.0f, -1e-3f, -10.0f};
    std::vector<Float16> halves(values.size());
    Float16::fromFloats(values, halves);
    // The filler 123 is not among the inputs, so a value left unwritten is noticed.
    std::vector<float> widened(values.size(), 123.0f);
    widenHalfLogits(widened.data(), halves.data(), halves.size());
    // Compared with the half's own value, not the input, since -1e-3 has no exact half-precision
    // form. 65504 is the largest finite half.
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(widened[i], halves[i].toFloat());
    EXPECT_EQ(widened[4], 65504.0f);
    EXPECT_EQ(widened[3], -2.5f);
}

TEST(BestRecordsFromRow, KeepsWhatTheSelectionOverFilledRecordsPutsFirst) {
    // Ties, NaN, the best at either end and k from 1 to the selection's limit: the records
    // written from the row alone are the ones topKFromRow moves to the front of filled ones,
    // and nothing past them is touched.
    struct Case {
        const char* what;
        std::vector<float> row;
        std::size_t k;
    };
    std::vector<float> wide(5000);
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> level(-40, 40);  // few distinct values: many ties
    // 81 levels over 5000 values give about 60 records each, so both 9 and 128 are likely to cut
    // through a group of ties, where the earlier index must win.
    for (auto& v : wide) v = static_cast<float>(level(rng)) * 0.25f;
    std::vector<float> withNaN = wide;
    // With k = 12, index 0 is taken unconditionally with the first k values, while index 17 is met
    // by the scan; the two NaNs thus go through different code.
    withNaN[0] = std::numeric_limits<float>::quiet_NaN();
    withNaN[17] = std::numeric_limits<float>::quiet_NaN();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {"one of many", wide, 1},
        {"ties", wide, 9},
        {"the selection's limit", wide, 128},
        {"NaN among them", withNaN, 12},
        {"the best last", {1, 2, 3, 4, 5, 6, 7, 8}, 3},
        {"the best first", {8, 7, 6, 5, 4, 3, 2, 1}, 3},
        {"all of a short row", {nan, 2, 2, -1}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t n = c.row.size();
        std::vector<llama_token_data> filled(n);
        // topKFromRow uses row indices as record positions, so record i must hold token i before
        // the call.
        for (std::size_t i = 0; i < n; ++i) filled[i] = {static_cast<llama_token>(i), c.row[i], 0.0f};
        topKFromRow(filled.data(), c.row.data(), n, c.k);
        // No kernel writes id -7, since the ids it writes are row indices, so any record past k
        // that lost this id was overwritten.
        const llama_token_data untouched{-7, 42.0f, 0.5f};
        std::vector<llama_token_data> fresh(n, untouched);
        bestRecordsFromRow(fresh.data(), c.row.data(), n, c.k);
        for (std::size_t r = 0; r < c.k; ++r) {
            EXPECT_EQ(fresh[r].id, filled[r].id) << r;
            // Bit patterns, because a NaN can be among the kept records and would not equal
            // itself. For the short row {nan, 2, 2, -1} the order is 1, 2, 3, 0: the tie keeps its
            // index order and the NaN comes last.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(fresh[r].logit), std::bit_cast<std::uint32_t>(filled[r].logit)) << r;
            EXPECT_EQ(fresh[r].p, 0.0f) << r;
        }
        for (std::size_t r = c.k; r < n; ++r) ASSERT_EQ(fresh[r].id, untouched.id) << r;
    }
}

// The row steps one after another, as the sampler ran them before the fused pass: widen,
// offset, biases, selection, then the normaliser from a written row of exponentials.
struct SteppedRow {
    std::vector<float> logits;
    std::vector<llama_token_data> records;
};

// Needs k of at least 1, as the best record's logit is the shift for the exponentials. Only k
// records are made, which is all that the selection writes.
SteppedRow steppedRow(const std::vector<Float16>& halves, float offset, const std::vector<RowBias>& biases,
                      std::size_t k) {
    const std::size_t n = halves.size();
    SteppedRow out{std::vector<float>(n), std::vector<llama_token_data>(k)};
    widenHalfLogits(out.logits.data(), halves.data(), n);
    for (auto& v : out.logits) v = offset + v;
    // Each bias is added separately, after the offset and in list order. Float addition rounds at
    // each step, so merging two biases of one token could change the last bits.
    for (const auto& b : biases) out.logits[static_cast<std::size_t>(b.token)] += b.bias;
    bestRecordsFromRow(out.records.data(), out.logits.data(), n, k);
    std::vector<float> work(n);
    for (std::size_t i = 0; i < n; ++i) work[i] = out.logits[i] - out.records[0].logit;
    VectorMath::exponential(work);
    const float factor = 1.0f / VectorMath::sum(work);
    for (auto& r : out.records) r.p = work[static_cast<std::size_t>(r.id)] * factor;
    return out;
}

// Unlike ==, this tells -0.0 from 0.0 and lets a NaN match itself.
std::uint32_t bitsOf(float v) { return std::bit_cast<std::uint32_t>(v); }

TEST(WidenRowAndSelect, GivesTheSteppedResultsBitForBit) {
    struct Case {
        const char* what;
        std::vector<float> row;  // before rounding to half precision
        float offset;
        std::vector<RowBias> biases;
        std::size_t k;
        // Whether the pass must return the sum: only if the row's largest value has exactly the
        // bits predicted beforehand, namely the largest of the offset and the biased tokens'
        // values.
        bool summedInThePass;  // the row's largest as a normalised row's
    };
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> spread(-20.0f, 0.0f);
    // 151936 is 74 blocks of 2048 plus 384 values, so the pass ends on a partial block.
    std::vector<float> vocabulary(151936);
    for (auto& v : vocabulary) v = spread(rng);
    // This zero makes the row look normalised, with a largest value of exactly the offset. Banning
    // or lowering this token in the cases below is what makes the prediction fail.
    vocabulary[140000] = 0.0f;
    vocabulary[7] = -5.0f;
    std::vector<float> ties(9000);
    std::uniform_int_distribution<int> level(-12, 0);  // few distinct values: the k-th place is a tie
    for (auto& v : ties) v = static_cast<float>(level(rng)) * 0.5f;
    std::vector<float> plateau(6000, -3.0f);  // 300 equal best values, k inside them
    for (std::size_t i = 0; i < plateau.size(); i += 20) plateau[i] = 0.0f;
    std::vector<float> extremes(5000);
    for (std::size_t i = 0; i < extremes.size(); ++i) {
        const float pattern[] = {-65504.0f, 65504.0f, -inf, -1e-7f, 0.0f, -0.0f, -60000.0f, 1.0f};
        extremes[i] = pattern[i % 8];
    }
    std::vector<float> mostlyMinusInf(4100, -inf);
    mostlyMinusInf[4097] = -2.0f;
    mostlyMinusInf[3] = -1.0f;
    // Examples of the prediction: the row of one gives 7 - 0.25 = 6.75, not the offset 7, so no
    // sum is returned. Banning plateau token 4000 leaves 299 others at the offset, so the sum
    // stands. Biases must be listed in token order, since the pass walks them once alongside the
    // blocks.
    const std::vector<Case> cases = {
        {"a vocabulary-sized row", vocabulary, 13.25f, {}, 25, true},
        {"biases at the blocks' edges, a ban on the best, two on one token",
         vocabulary,
         13.25f,
         {{0, 2.5f}, {2047, 30.0f}, {2048, 31.0f}, {140000, -1e9f}, {140001, 1.0f}, {140001, 40.0f}, {151935, 3.0f}},
         25,
         true},
        {"the best banned: the largest is not known before the pass", vocabulary, 13.25f, {{140000, -1e9f}}, 25, false},
        {"the best lowered, a lifted one still below the rest",
         vocabulary,
         1.0f,
         {{7, 0.5f}, {140000, -0.5f}},
         25,
         false},
        {"the k-th place a tie", ties, -4.0f, {{5, 0.0f}}, 20, true},
        {"k inside a plateau of equal values", plateau, 0.0f, {}, 128, true},
        {"one of the plateau banned", plateau, 2.0f, {{4000, -1e9f}}, 1, true},
        {"finite extremes and -inf", extremes, 0.0f, {}, 40, false},
        {"all but two -inf", mostlyMinusInf, 5.0f, {}, 2, false},
        {"a row shorter than a block, all kept", {-1.0f, 0.0f, -0.5f, 0.0f, -inf}, 1.5f, {{4, 3.0f}}, 5, true},
        {"a row of one", {-0.25f}, 7.0f, {}, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t n = c.row.size();
        std::vector<Float16> halves(n);
        Float16::fromFloats(c.row, halves);
        const SteppedRow expected = steppedRow(halves, c.offset, c.biases, c.k);

        std::vector<float> logits(n, 123.0f);
        const llama_token_data untouched{-7, 42.0f, 0.5f};
        // Room for n records although k are written, so that a write past k lands on a marker.
        std::vector<llama_token_data> records(n, untouched);
        const auto sum = widenRowAndSelect(logits.data(), halves.data(), n, c.offset, c.biases, records.data(), c.k);
        EXPECT_EQ(sum.has_value(), c.summedInThePass);
        // When the pass returned nothing, softmaxFromRow sums the exponentials itself, so the
        // comparison below holds for both routes to the normaliser.
        softmaxFromRow(records.data(), c.k, logits.data(), n, records[0].logit, sum);

        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(bitsOf(logits[i]), bitsOf(expected.logits[i])) << i;
        for (std::size_t r = 0; r < c.k; ++r) {
            EXPECT_EQ(records[r].id, expected.records[r].id) << r;
            EXPECT_EQ(bitsOf(records[r].logit), bitsOf(expected.records[r].logit)) << r;
            EXPECT_EQ(bitsOf(records[r].p), bitsOf(expected.records[r].p)) << r;
        }
        for (std::size_t r = c.k; r < n; ++r) ASSERT_EQ(records[r].id, untouched.id) << r;
    }
}

TEST(WidenRowAndSelect, WithoutASelectionOnlyBuildsTheRow) {
    const std::vector<float> row{-1.0f, -2.0f, 0.0f, -0.5f};
    std::vector<Float16> halves(row.size());
    Float16::fromFloats(row, halves);
    std::vector<float> logits(row.size());
    const llama_token_data untouched{-7, 42.0f, 0.5f};
    std::vector<llama_token_data> records(row.size(), untouched);
    // With k = 0 the pass skips selection and summing in every block and returns nothing. The
    // temporary list of biases lives until the call has finished, so the span over it stays valid.
    EXPECT_FALSE(widenRowAndSelect(logits.data(), halves.data(), row.size(), 10.0f,
                                   std::vector<RowBias>{{1, 0.5f}, {3, -1e9f}}, records.data(), 0));
    // Token 1 shows the order of steps: -2 + 10 + 0.5 = 8.5. A bias applies even when no record is
    // wanted.
    EXPECT_EQ(logits, (std::vector<float>{9.0f, 8.5f, 10.0f, 9.5f - 1e9f}));
    for (const auto& r : records) EXPECT_EQ(r.id, untouched.id);
}

TEST(VectorMath, SumOfExponentialsIsTheWrittenRowsSumBitForBit) {
    const float inf = std::numeric_limits<float>::infinity();
    for (const std::size_t n : {0u, 1u, 15u, 16u, 17u, 1001u, 151936u}) {
        std::mt19937 rng(static_cast<std::uint32_t>(n) + 3);
        std::uniform_real_distribution<float> d(-100, 5);
        std::vector<float> v(n);
        for (float& x : v) x = d(rng);
        // Guards the fixed positions, which the shorter rows do not have. One -inf is put in the
        // last place, and 4.999 equals one of the shifts, so that its difference is exactly 0.
        if (n > 16) {
            v[3] = -inf;
            v[n - 1] = -inf;
            v[n / 2] = 4.999f;
        }
        // The shift need not be the row's largest value: with -3 the exponents can come close to
        // 8, and the two sums must still agree in every bit.
        for (const float shift : {0.0f, 4.999f, -3.0f}) {
            std::vector<float> work(n);
            for (std::size_t i = 0; i < n; ++i) work[i] = v[i] - shift;
            VectorMath::exponential(work);
            EXPECT_EQ(bitsOf(VectorMath::sumOfExponentials(v, shift)), bitsOf(VectorMath::sum(work)))
                << n << " " << shift;
        }
    }
}

}  // namespace
}  // namespace quillet
