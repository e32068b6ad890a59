/*
 * Tests the cache's eviction order, its limits and what makes two keys distinct. The tuning is
 * shared by the whole process, so each test sets its own and TearDown removes it before the next
 * one runs.
 */
#include "runtime/tokenization_cache.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

using Tokens = std::vector<std::int32_t>;

class TCTest : public ::testing::Test {
protected:
    void TearDown() override { TC::setTuningForTesting(std::nullopt); }
    static TC::CK key(const std::string& text) { return {text, false, false}; }

    ManualRuntime runtime_;  // every entry gets the same date: use order decides
    TC cache_;
};

TEST_F(TCTest, TheTwentySixthStoreEvictsTheFiveOldest) {
    TC::setTuningForTesting(TC::Tuning{25, 5});
    for (int i = 0; i < 25; ++i) cache_.store(key(std::to_string(i)), {i});
    EXPECT_EQ(cache_.count(), 25u);
    // The 25 stores took use orders 1 to 25, so this hit gives "0" order 26 and the next store
    // gets 27. That leaves "1" to "5" as the oldest, and 26 - 5 = 21 entries remain.
    EXPECT_EQ(cache_.lookup(key("0")), Tokens{0});  // refreshed: now the newest but one
    cache_.store(key("25"), {25});
    EXPECT_EQ(cache_.count(), 21u);
    EXPECT_TRUE(cache_.contains(key("0")));
    for (int i = 1; i <= 5; ++i) EXPECT_FALSE(cache_.contains(key(std::to_string(i)))) << i;
    for (int i = 6; i <= 25; ++i) EXPECT_TRUE(cache_.contains(key(std::to_string(i)))) << i;
}

TEST_F(TCTest, EvictionLimits) {
    struct Case {
        std::int64_t maxEntries;
        std::int64_t batch;
        int stores;
        std::size_t left;
    } cases[] = {
        {0, 1, 10, 0},    // every store evicts what it stored
        {0, 5, 10, 0},    //
        {3, 0, 40, 40},   // a batch of 0 never evicts
        {3, 10, 4, 0},    // the batch covers the whole map
        {3, -2, 10, 10},  // a stored negative batch reads as 0
        {-4, 1, 3, 0},    // a negative size as 0
    };
    for (const auto& c : cases) {
        // The limits as one number: 3 and 10 show as 310, 3 and -2 as 298.
        SCOPED_TRACE(c.maxEntries * 100 + c.batch);
        TC::setTuningForTesting(TC::Tuning{c.maxEntries, c.batch});
        // A new cache per case, so that entries left by one case do not count in the next.
        TC cache;
        for (int i = 0; i < c.stores; ++i) cache.store(key(std::to_string(i)), {i});
        EXPECT_EQ(cache.count(), c.left);
    }
    // Called directly because an override always holds a number and so cannot reach the default
    // for a missing setting.
    EXPECT_EQ(TC::evictionBatchFromStored(std::nullopt), 5);
    EXPECT_EQ(TC::evictionBatchFromStored(-1), 0);
    EXPECT_EQ(TC::evictionBatchFromStored(7), 7);
}

TEST_F(TCTest, KeysCarryBothFlagsAndAStoreReplaces) {
    TC::setTuningForTesting(TC::Tuning{25, 5});
    EXPECT_EQ(cache_.lookup(key("a")), std::nullopt);
    cache_.store({"a", false, false}, {1});
    cache_.store({"a", true, false}, {2});
    cache_.store({"a", false, true}, {3});
    // An empty token list is a valid entry: looking it up must give an empty list, which differs
    // from a miss.
    cache_.store({"", false, false}, {});
    EXPECT_EQ(cache_.count(), 4u);
    EXPECT_EQ(cache_.lookup({"a", true, false}), Tokens{2});
    EXPECT_EQ(cache_.lookup({"", false, false}), Tokens{});
    cache_.store({"a", false, false}, {9, 9});
    EXPECT_EQ(cache_.count(), 4u);
    EXPECT_EQ(cache_.lookup(key("a")), (Tokens{9, 9}));
    EXPECT_EQ(cache_.lookup({"b", false, false}), std::nullopt);
}

}  // namespace
}  // namespace quillet
