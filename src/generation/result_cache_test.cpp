/*
 * Exercises the cache through its public methods, with a manual runtime supplying the passage of
 * time. Most pruning tests fill a cache with store, call prune with a prompt and then look for
 * survivors with entry, which leaves the age and generation as they were, unlike lookup. Limits,
 * quota, pins and ages are chosen so that one rule decides the outcome at a time. The hit depth
 * tests prune before they look anything up, because depths are ranked against the last pruned
 * prompt.
 */
#include "generation/result_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "diagnostics/signposts/signposts.h"
#include "generation/generation_settings.h"
#include "platform/concurrency/manual_runtime.h"
#include "preferences/preference_observer.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// Small enough for a row to be converted in a single block of store.
constexpr int kVocabulary = 8;
using Tokens = std::vector<std::int32_t>;

// The base is the maximum and sits at index 0; later values fall by 0.5, so rowOf(1) runs from 1
// down to -2.5. The differences from the maximum are the same for any base, and maxLogit tells two
// stores apart.
std::vector<float> rowOf(float base) {
    std::vector<float> row(kVocabulary);
    for (int i = 0; i < kVocabulary; ++i) row[static_cast<std::size_t>(i)] = base - static_cast<float>(i) * 0.5f;
    return row;
}

// The second argument is a count, not the last token: range(1, 3) gives 1, 2, 3, and range(5, 2)
// gives 5, 6.
std::vector<std::int32_t> range(std::int32_t first, std::size_t count) {
    std::vector<std::int32_t> tokens(count);
    for (std::size_t i = 0; i < count; ++i) tokens[i] = first + static_cast<std::int32_t>(i);
    return tokens;
}

// The settings are reached through static functions and are not part of a cache, so a value
// changed in one test would carry over to the next without the resets in TearDown.
class SCTest : public ::testing::Test {
protected:
    void TearDown() override {
        GenerationSettings::resultCacheDivergedEntryQuotaSetting().reset();
        GenerationSettings::resultCacheDebugLoggingSetting().reset();
        Signposts::timelineEnabled().reset();
        runtime_.runUntilIdle();
    }

    // For tests where only the key and generation matter. A failed ASSERT_TRUE here marks the test
    // as failed but returns only from this helper, not from the test that called it.
    void store(SC& cache, const std::vector<std::int32_t>& tokens, std::int64_t generation = 0) {
        const auto row = rowOf(1.0f);
        ASSERT_TRUE(cache.store(row.data(), row.size(), tokens, generation));
    }

    // Entries are aged by advancing this runtime instead of sleeping, which makes it possible to
    // test the age limit to the second.
    ManualRuntime runtime_;
};

TEST_F(SCTest, StoreKeepsDifferencesFromTheMaximumInHalfPrecision) {
    SC cache(kVocabulary);
    // The maximum 3.25 appears twice, at indexes 1 and 3, and both must become 0. A difference
    // such as 0.1 - 3.25 has no exact half-precision form, so the expected value is rounded
    // through Float16 too.
    const std::vector<float> logits{1.5f, 3.25f, -2.0f, 3.25f, 0.1f, -100.0f, 2.0f, 3.0f};
    const auto row = cache.store(logits.data(), logits.size(), Tokens{7, 8}, 4);
    ASSERT_TRUE(row);
    ASSERT_EQ(row->size(), logits.size());
    for (std::size_t i = 0; i < logits.size(); ++i) EXPECT_EQ((*row)[i], Float16(logits[i] - 3.25f)) << i;
    EXPECT_EQ((*row)[1].toFloat(), 0.0f);

    const auto hit = cache.lookup(Tokens{7, 8}, 5);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->maxLogit, 3.25f);
    EXPECT_EQ(hit->normalizedLogits, row);  // shared, not copied
    EXPECT_EQ(cache.entry(Tokens{7, 8})->lastUsedGeneration, 5);
    // Only the exact sequence is a hit; neither a shorter nor a longer key finds the entry.
    EXPECT_FALSE(cache.lookup(Tokens{7}, 5));
    EXPECT_FALSE(cache.lookup(Tokens{7, 8, 9}, 5));

    // Storing again replaces the entry.
    const auto other = rowOf(-4.0f);
    cache.store(other.data(), other.size(), Tokens{7, 8}, 6);
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.lookup(Tokens{7, 8}, 6)->maxLogit, -4.0f);
    // One row is counted, although the test still holds the replaced one.
    EXPECT_EQ(cache.rowBytes(), kVocabulary * sizeof(Float16));
}

// Rows of replaced and pruned entries are written again by later stores, but only rows no
// reader still holds: a row handed out keeps its values whatever is stored after it.
TEST_F(SCTest, RowsAreReusedOnlyOnceNoReaderHoldsThem) {
    SC cache(kVocabulary, 2);
    const auto first = rowOf(1.0f);
    const SC::Row held = cache.store(first.data(), first.size(), Tokens{1}, 0);
    // A copy of the values, not of the pointer, to compare with the shared row at the end.
    const std::vector<Float16> heldValues = *held;
    const std::vector<Float16>* heldAddress = held.get();

    const auto second = rowOf(5.0f);
    cache.store(second.data(), second.size(), Tokens{1}, 1);  // replaces the held row's entry
    cache.store(second.data(), second.size(), Tokens{2}, 2);  // not into the held row
    cache.store(second.data(), second.size(), Tokens{1, 3}, 3);
    // Against this prompt {1, 3} is extending, {1} is a prefix and {2} has diverged, so {2} is the
    // one dropped and its row becomes a spare.
    cache.prune(Tokens{1, 3});  // drops one entry beyond the limit of 2
    // store does not enforce the limit of 2, so all eight entries stay in the cache until another
    // prune. The first of them takes the spare row and the others allocate.
    for (std::int32_t t = 4; t < 12; ++t) cache.store(second.data(), second.size(), Tokens{t}, t);
    EXPECT_EQ(*held, heldValues);

    // A row nobody holds is taken again, with every value written anew.
    const auto third = rowOf(-3.0f);
    const SC::Entry* before = cache.entry(Tokens{11});
    ASSERT_TRUE(before);
    // A raw pointer on purpose: holding the Row itself would raise its use count and keep it from
    // being recycled.
    const std::vector<Float16>* dropped = before->normalizedLogits.get();
    cache.store(third.data(), third.size(), Tokens{11}, 20);  // drops the row it replaces
    // The store before this one took its own row before releasing the old one, so the dropped row
    // is first available here.
    const SC::Row reused = cache.store(first.data(), first.size(), Tokens{30}, 21);
    EXPECT_EQ(reused.get(), dropped);
    EXPECT_NE(reused.get(), heldAddress);
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ((*reused)[i], Float16(first[i] - first[0])) << i;
    EXPECT_EQ(cache.lookup(Tokens{11}, 22)->maxLogit, -3.0f);
}

TEST_F(SCTest, ARowOfTheWrongLengthOrNoRowIsNotStored) {
    // With logging on, the rejected stores also build their message, including the one with a null
    // pointer.
    GenerationSettings::resultCacheDebugLoggingSetting().setValue(true);
    SC cache(kVocabulary);
    const auto row = rowOf(0);
    EXPECT_FALSE(cache.store(row.data(), row.size() - 1, Tokens{1}, 0));
    // The count is compared before any value is read, so announcing one value more than the vector
    // holds reads nothing past its end.
    EXPECT_FALSE(cache.store(row.data(), row.size() + 1, Tokens{1}, 0));
    EXPECT_FALSE(cache.store(nullptr, row.size(), Tokens{1}, 0));
    EXPECT_EQ(cache.count(), 0u);
}

TEST_F(SCTest, UnpinnedEntriesAgeOutAfterThirtySecondsPinnedOnesNever) {
    SC cache(kVocabulary);
    store(cache, {1});
    store(cache, {2});
    ASSERT_TRUE(cache.pin(Tokens{2}));
    runtime_.advance(30s);
    cache.prune(Tokens{1});
    // Checked with entry because a lookup would renew the age, and the entry would then be only 1
    // second old at the next prune.
    EXPECT_TRUE(cache.entry(Tokens{1})) << "exactly 30 seconds old stays";
    runtime_.advance(1s);
    cache.prune(Tokens{1});
    EXPECT_FALSE(cache.entry(Tokens{1}));
    runtime_.advance(3600s);
    cache.prune(Tokens{1});
    EXPECT_TRUE(cache.entry(Tokens{2}));
}

TEST_F(SCTest, ALookupRefreshesTheAge) {
    SC cache(kVocabulary);
    store(cache, {1});
    runtime_.advance(20s);
    ASSERT_TRUE(cache.lookup(Tokens{1}, 1));
    runtime_.advance(20s);
    // The entry was stored 40 seconds ago but used 20 seconds ago. With an empty prompt every key
    // counts as extending, so age alone could remove it here.
    cache.prune({});
    EXPECT_TRUE(cache.entry(Tokens{1}));
}

TEST_F(SCTest, OfManyDivergedEntriesTheQuotaMostRecentlyUsedStay) {
    const auto prompt = range(1, 50);
    struct Stored {
        std::int64_t generation;
        double date;
        std::int32_t id;
    };
    // The first round leaves the setting alone and so also expects its default to be 32. A
    // negative quota must keep nothing, just like 0.
    for (const std::int64_t quota : {32, 5, 0, -3}) {
        if (quota != 32) GenerationSettings::resultCacheDivergedEntryQuotaSetting().setValue(quota);
        SC cache(kVocabulary);
        std::vector<Stored> stored;
        // With 199 entries the limit of 200 is not reached, so any removal is due to the quota.
        for (int i = 0; i < 199; ++i) {
            // Generations repeat, so that dates decide among equal ones.
            const std::int64_t generation = (i * 37) % 23;
            auto key = prompt;
            key[10] = 1000 + i;  // diverges inside the prompt
            store(cache, key, generation);
            stored.push_back({generation, Date::now().timeIntervalSince1970, 1000 + i});
            // Gives each entry its own date, so the ranking has no ties. All the steps add up to
            // about 2 seconds, well below the maximum age.
            runtime_.advance(10ms);
        }
        cache.prune(prompt);
        // Sorts in descending order by generation, then date, the same order ranksAhead uses for
        // diverged entries.
        std::sort(stored.begin(), stored.end(), [](const Stored& a, const Stored& b) {
            return std::tie(a.generation, a.date) > std::tie(b.generation, b.date);
        });
        const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(quota, 0));
        ASSERT_EQ(cache.count(), keep) << "quota " << quota;
        for (std::size_t i = 0; i < stored.size(); ++i) {
            auto key = prompt;
            key[10] = stored[i].id;
            EXPECT_EQ(cache.entry(key) != nullptr, i < keep) << "quota " << quota << " rank " << i;
        }
    }
}

TEST_F(SCTest, EntriesOnThePromptsPathAreAllKept) {
    const auto prompt = range(1, 300);
    SC cache(kVocabulary);
    // Far more prefixes than the diverged quota, yet below the limit of 200: entries on the path
    // must not be charged to the quota.
    for (std::size_t length = 1; length <= 199; ++length) {
        store(cache, std::vector<std::int32_t>(prompt.begin(), prompt.begin() + static_cast<std::ptrdiff_t>(length)));
    }
    cache.prune(prompt);
    EXPECT_EQ(cache.count(), 199u);
    const auto counts = cache.pathCounts(prompt);
    EXPECT_EQ(counts.onPath, 199);
    EXPECT_EQ(counts.offPath, 0);
}

TEST_F(SCTest, ProtectionOrderAtTheLimit) {
    // Extending entries first (shorter first), then prefixes (longer first), then diverged
    // ones (later generation first); each room size keeps a head of that order.
    const auto prompt = range(1, 10);
    auto extending1 = prompt;
    extending1.push_back(50);
    auto extending2 = extending1;
    extending2.push_back(51);
    const auto longPrefix = range(1, 8);
    const auto shortPrefix = range(1, 2);
    const Tokens divergedLater{99, 1};
    const Tokens divergedEarlier{98};
    const std::vector<Tokens> order{extending1, extending2, longPrefix, shortPrefix, divergedLater, divergedEarlier};
    for (const int room : {1, 2, 3, 4, 5}) {
        SC cache(kVocabulary, room);
        // Stored in an order unlike the expected one. divergedLater goes in before
        // divergedEarlier, so it can rank ahead only by its generation, 2 against 1, and not by a
        // later date.
        store(cache, extending2);
        store(cache, shortPrefix);
        store(cache, divergedLater, 2);
        store(cache, longPrefix);
        store(cache, divergedEarlier, 1);
        store(cache, extending1);
        cache.prune(prompt);
        EXPECT_EQ(cache.count(), static_cast<std::size_t>(room));
        for (std::size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(cache.entry(order[i]) != nullptr, static_cast<int>(i) < room) << "room " << room << " rank " << i;
        }
    }
}

TEST_F(SCTest, WithTheLimitPinnedOnlyPinnedEntriesStay) {
    // 200 pins leave a room of 0 and 205 leave -5; both must take the branch that drops all
    // unpinned entries.
    for (const int pinnedCount : {200, 205}) {
        SC cache(kVocabulary);
        for (int i = 0; i < pinnedCount; ++i) {
            store(cache, {i});
            ASSERT_TRUE(cache.pin(Tokens{i}));
        }
        for (int i = 0; i < 10; ++i) store(cache, {5000, i});
        // The ten unpinned entries extend this prompt and would rank first, but without room even
        // they are dropped.
        cache.prune(Tokens{5000});
        EXPECT_EQ(cache.count(), static_cast<std::size_t>(pinnedCount));
        EXPECT_EQ(cache.pinnedKeyCount(), static_cast<std::size_t>(pinnedCount));
        EXPECT_FALSE(cache.entry(Tokens{5000, 0}));
    }
}

TEST_F(SCTest, PinsCountAndFollowTheKey) {
    SC cache(kVocabulary);
    // Pinning a key that is not cached must fail without leaving a count behind.
    EXPECT_FALSE(cache.pin(Tokens{3}));
    EXPECT_EQ(cache.pinnedKeyCount(), 0u);
    store(cache, {3});
    const auto first = cache.pin(Tokens{3});
    const auto second = cache.pin(Tokens{3});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    // Two pins were taken, so one unpin leaves a count of 1 and the key stays pinned.
    cache.unpin({*first});
    EXPECT_TRUE(cache.isPinned(Tokens{3}));
    // A replaced entry keeps its pin.
    store(cache, {3}, 9);
    EXPECT_TRUE(cache.isPinned(Tokens{3}));
    cache.unpin({*second, SC::Key({77})});  // a key never pinned is ignored
    EXPECT_FALSE(cache.isPinned(Tokens{3}));
    EXPECT_TRUE(cache.entry(Tokens{3})) << "unpinning removes no entry";
}

TEST_F(SCTest, PathCountsSplitOffPathByPins) {
    const auto prompt = range(1, 5);
    SC cache(kVocabulary);
    store(cache, range(1, 3));
    store(cache, range(1, 7));
    store(cache, {9});
    store(cache, {8});
    cache.pin(Tokens{9});
    // Of the stored keys, 1 to 3 is a prefix of the prompt and 1 to 7 extends it, while {9} and
    // {8} diverge at the first token. Only {9} is pinned.
    const auto counts = cache.pathCounts(prompt);
    EXPECT_EQ(counts.onPath, 2);
    EXPECT_EQ(counts.offPath, 2);
    EXPECT_EQ(counts.offPathUnpinned, 1);
}

TEST_F(SCTest, HitDepthsOnlyWhileDiagnosticsAreOnAndNotForPinnedKeys) {
    const auto prompt = range(1, 10);
    SC cache(kVocabulary);
    auto extending1 = prompt;
    extending1.push_back(50);
    auto extending2 = extending1;
    extending2.push_back(51);
    const auto prefix = range(1, 4);
    store(cache, extending1);
    store(cache, extending2);
    store(cache, prefix);
    store(cache, {99});
    // Removes nothing here, but sets the prompt that the depths below are ranked against.
    cache.prune(prompt);

    ASSERT_TRUE(cache.lookup(prefix, 1));
    EXPECT_EQ(cache.hitDepthMax(), 0) << "diagnostics off";

    Signposts::timelineEnabled().setValue(true);
    ASSERT_TRUE(cache.lookup(prefix, 1));
    EXPECT_EQ(cache.hitDepthMax(), 3);  // behind the two extending entries
    ASSERT_TRUE(cache.lookup(extending1, 1));
    // extending1 is the shortest extending key and has depth 1. Together with the prefix at depth
    // 3 that makes two hits in the first bucket, and the maximum stays 3.
    EXPECT_EQ(cache.hitDepthBuckets()[0], 2);
    ASSERT_TRUE(cache.pin(Tokens{99}));
    ASSERT_TRUE(cache.lookup(Tokens{99}, 1));
    EXPECT_EQ(cache.hitDepthBuckets()[0], 2) << "pinned hit not counted";
    // A pinned key ranks ahead of every unpinned entry.
    ASSERT_TRUE(cache.lookup(extending2, 1));
    EXPECT_EQ(cache.hitDepthMax(), 3);  // 1 + one pinned + extending1
    cache.resetHitDepthStatistics();
    EXPECT_EQ(cache.hitDepthMax(), 0);
    EXPECT_EQ(cache.hitDepthBuckets(), (std::array<int, 5>{0, 0, 0, 0, 0}));
}

TEST_F(SCTest, DeepHitsFallInTheLaterBuckets) {
    Signposts::timelineEnabled().setValue(true);
    const auto prompt = range(1, 3);
    SC cache(kVocabulary);
    // Key lengths run from 4 to 153 tokens, all extending the prompt, so none is pruned and length
    // alone gives the rank.
    for (int i = 0; i < 150; ++i) {
        auto key = prompt;
        key.push_back(100 + i);
        for (int k = 0; k < i; ++k) key.push_back(7);  // longer keys rank later
        store(cache, key);
    }
    cache.prune(prompt);
    auto deepest = prompt;
    // Rebuilds the key of the last round, i = 149: the token 100 + 149 and then 149 sevens. The
    // 149 shorter keys rank ahead of it, which gives depth 150 and the bucket for depths over 128.
    deepest.push_back(249);
    for (int k = 0; k < 149; ++k) deepest.push_back(7);
    ASSERT_TRUE(cache.lookup(deepest, 1));
    EXPECT_EQ(cache.hitDepthMax(), 150);
    EXPECT_EQ(cache.hitDepthBuckets()[4], 1);
}

TEST(SCKey, EqualTokensGiveEqualKeysAndHashes) {
    const SC::Key a({1, -2, 3});
    const SC::Key b({1, -2, 3});
    const SC::Key c({1, -2});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hashValue, b.hashValue);
    // Only the keys are compared, not their hashes, since different tokens may share a hash.
    EXPECT_NE(a, c);
    // The hash of a plain token span has to match the one stored in a Key, or lookups through
    // KeyView would miss.
    EXPECT_EQ(a.hashValue, SC::Key::hashOf(Tokens{1, -2, 3}));
}

}  // namespace
}  // namespace quillet
