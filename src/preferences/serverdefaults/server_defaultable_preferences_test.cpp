/*
 * Checks the table of server-defaultable keys against a second copy written out here, then the
 * observer registry through observers that record their calls. The registry is shared by the whole
 * test process, so its tests compare box counts with a starting count instead of fixed numbers.
 * The registry holds weak pointers, so resetting a test's own shared pointer is what releases an
 * observer.
 */
#include "preferences/serverdefaults/server_defaultable_preferences.h"

#include <gtest/gtest.h>

#include "preferences/preference_keys.h"
#include "preferences/preferences_test_support.h"

namespace quillet {
namespace {

using Type = ServerDefaultablePreferences::ValueType;

// The size check together with a lookup of seven different keys rules out both missing and extra
// rows. A row added to the table therefore needs one here and a new count.
TEST(ServerDefaultablePreferences, HoldsExactlyTheSevenRows) {
    const auto& entries = ServerDefaultablePreferences::entries();
    ASSERT_EQ(entries.size(), 7u);
    struct Row {
        std::string_view key;
        Type type;
        std::optional<std::pair<double, double>> range;
    };
    const Row rows[] = {
        {PreferenceKeys::kvShiftReuseEnabled, Type::bool_, std::nullopt},
        {PreferenceKeys::contentIndexReuseEnabled, Type::bool_, std::nullopt},
        {PreferenceKeys::maxScreenshotTokens, Type::int_, std::pair{100.0, 1000.0}},
        {PreferenceKeys::tokenBudgetRedistributionStepSize, Type::int_, std::pair{1.0, 200.0}},
        {PreferenceKeys::preloadStrategy, Type::string, std::nullopt},
        {PreferenceKeys::scriptRunSegmentationEnabled, Type::bool_, std::nullopt},
        {PreferenceKeys::maxPromptLengthEstimate, Type::int_, std::pair{512.0, 16384.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        auto it = entries.find(row.key);
        // Ends the test before the lines below would dereference the end iterator.
        ASSERT_NE(it, entries.end());
        EXPECT_EQ(it->second.type, row.type);
        EXPECT_FALSE(it->second.telemetryVisible);
        // Once both sides agree on having a range, testing row.range alone is enough before
        // numericRange is dereferenced.
        ASSERT_EQ(it->second.numericRange.has_value(), row.range.has_value());
        if (row.range) {
            EXPECT_EQ(it->second.numericRange->lowerBound, row.range->first);
            EXPECT_EQ(it->second.numericRange->upperBound, row.range->second);
        }
    }
    // The upper bound itself is inside, and a fraction above it is outside because the bounds are
    // compared as doubles, without rounding.
    EXPECT_TRUE(entries.at(std::string(PreferenceKeys::maxScreenshotTokens)).numericRange->contains(1000));
    EXPECT_FALSE(entries.at(std::string(PreferenceKeys::maxScreenshotTokens)).numericRange->contains(1000.5));
    EXPECT_FALSE(ServerDefaultablePreferences::contains(PreferenceKeys::numberOfLaunches));
}

// Appends its id to a vector shared with the other recorders, so the vector shows who was called
// and in what order. The vector is borrowed and must outlive the calls.
class Recorder final : public ServerDefaultReresolvable {
public:
    Recorder(std::vector<int>& calls, int id) : calls_(calls), id_(id) {}
    void reresolveServerDefault() override { calls_.push_back(id_); }

private:
    std::vector<int>& calls_;
    int id_;
};

class ServerDefaultedObserverRegistryTest : public testing::PreferencesTest {
protected:
    static std::size_t boxCount() {
        return ServerDefaultedObserverRegistry::boxes().withLock([](auto& b) { return b.size(); });
    }
};

TEST_F(ServerDefaultedObserverRegistryTest, ReleasedObserversAreSkippedAndPrunedInOrder) {
    ServerDefaultedObserverRegistry::reresolveAll();  // prunes what earlier tests left behind
    // Taken after the prune: boxes already expired would otherwise be counted here and dropped by
    // the next round, and the expected before + 2 would be too high.
    const std::size_t before = boxCount();
    std::vector<int> calls;
    auto first = std::make_shared<Recorder>(calls, 1);
    auto second = std::make_shared<Recorder>(calls, 2);
    auto third = std::make_shared<Recorder>(calls, 3);
    // The braced list holds copies of the pointers, but only until the loop ends, so the reset of
    // second below does release the last owner.
    for (const auto& r : {first, second, third}) ServerDefaultedObserverRegistry::registerObserver(r);
    EXPECT_EQ(boxCount(), before + 3);

    second.reset();
    calls.clear();
    ServerDefaultedObserverRegistry::reresolveAll();
    // The round drops the box of recorder 2 and calls the others in registration order; of the
    // three added boxes two remain.
    EXPECT_EQ(calls, (std::vector<int>{1, 3}));
    EXPECT_EQ(boxCount(), before + 2);

    first.reset();
    third.reset();
    calls.clear();
    ServerDefaultedObserverRegistry::reresolveAll();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(boxCount(), before);
}

TEST_F(ServerDefaultedObserverRegistryTest, AReresolvedObserverMayCallBackIntoTheRegistry) {
    struct Reentrant final : ServerDefaultReresolvable {
        int calls = 0;
        void reresolveServerDefault() override {
            // The counter goes up before the nested round, which ends the recursion: the outer
            // round makes it 1 and starts another, the inner one makes it 2 and returns. If the
            // registry held its lock during callbacks, the nested round would ask for a lock this
            // thread already has.
            if (++calls == 1) ServerDefaultedObserverRegistry::reresolveAll();
        }
    };
    auto observer = std::make_shared<Reentrant>();
    ServerDefaultedObserverRegistry::registerObserver(observer);
    ServerDefaultedObserverRegistry::reresolveAll();
    EXPECT_EQ(observer->calls, 2);
}

}  // namespace
}  // namespace quillet
