/*
 * Checks how sizes fall onto keys, when a stored height is reused, when the table is emptied and
 * what several threads see. Tests that count entries build a cache of their own, so they start
 * from an empty table and leave the shared one alone.
 */
#include "platform/appkit/line_height_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/appkit/ns_attributed_string.h"

namespace quillet {
namespace {

NSFont sans(CGFloat size) { return NSFont::fontWithName("DejaVu Sans", size).value(); }

// The same string and attribute as the cache measures, but without the cache, to compare against.
CGFloat measured(const NSFont& font) {
    return NSAttributedString("Wg", {{NSAttributedString::NSFontAttributeName, font}}).size().height;
}

TEST(LineHeightCache, KeysRoundToTheNearestHalfPoint) {
    struct Case {
        CGFloat size;
        const char* key;
    };
    // 13.25 doubles to 26.5 and rounds up to 27, giving 13.5; 12.7 doubles to 25.4 and gives 12.5.
    const std::vector<Case> cases = {
        {13.2, "DejaVu Sans-13.0"}, {12.9, "DejaVu Sans-13.0"}, {13.25, "DejaVu Sans-13.5"},
        {12.7, "DejaVu Sans-12.5"}, {13.0, "DejaVu Sans-13.0"}, {12.75, "DejaVu Sans-13.0"},
        {0.2, "DejaVu Sans-0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(LineHeightCache::key(sans(c.size)), c.key) << c.size;
}

TEST(LineHeightCache, FontsSharingAKeyShareTheFirstMeasure) {
    LineHeightCache cache;
    const CGFloat first = cache.lineHeight(sans(13.2));
    EXPECT_DOUBLE_EQ(first, measured(sans(13.2)));
    EXPECT_GT(first, 13);
    // 12.9 points falls on the same key: the height measured at 13.2 comes back.
    EXPECT_DOUBLE_EQ(cache.lineHeight(sans(12.9)), first);
    // The two sizes really differ in height, so the equal result above can only have come from the
    // shared entry.
    EXPECT_NE(measured(sans(12.9)), first);
    EXPECT_EQ(cache.count(), 1u);
    // Another name is another key, even for the same face.
    cache.lineHeight(NSFont::fontWithName("Helvetica", 13.2).value());
    EXPECT_EQ(cache.count(), 2u);
}

TEST(LineHeightCache, TheEntryAfterTheCapacityClearsTheTable) {
    LineHeightCache cache;
    // Steps of half a point give each size its own key, from 1.0 to 128.5 for 256 entries; the
    // next size below is 129.0.
    for (std::size_t i = 0; i < LineHeightCache::kCapacity; ++i) cache.lineHeight(sans(1 + 0.5 * i));
    EXPECT_EQ(cache.count(), LineHeightCache::kCapacity);
    // A known key is a hit, not an insertion.
    cache.lineHeight(sans(1));
    EXPECT_EQ(cache.count(), LineHeightCache::kCapacity);

    const NSFont next = sans(1 + 0.5 * LineHeightCache::kCapacity);
    cache.lineHeight(next);
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_TRUE(cache.contains(LineHeightCache::key(next)));
    EXPECT_FALSE(cache.contains("DejaVu Sans-1.0"));
}

TEST(LineHeightCache, ThreadsAskingForOneNewKeyShareOneEntry) {
    LineHeightCache cache;
    std::vector<CGFloat> heights(4);
    std::vector<std::thread> threads;
    // The sizes 15.00 to 15.15 all round to 15.0. Each thread writes its own element of a vector
    // sized beforehand, and the heights are read only after the joins.
    for (std::size_t i = 0; i < heights.size(); ++i) {
        threads.emplace_back(
            [&cache, &heights, i] { heights[i] = cache.lineHeight(sans(15 + 0.05 * static_cast<CGFloat>(i))); });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(cache.count(), 1u);
    // Exact comparison is right here, since every thread gets the one stored number.
    for (const CGFloat height : heights) EXPECT_EQ(height, heights[0]);
}

TEST(LineHeightCache, SharedIsOneInstance) { EXPECT_EQ(&LineHeightCache::shared(), &LineHeightCache::shared()); }

}  // namespace
}  // namespace quillet
