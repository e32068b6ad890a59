// Reloads and writes from many threads at once: whatever the interleaving, every observer
// ends with the value in the store, and the last value its closures saw is that value.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "preferences/optional_preference_observer.h"
#include "preferences/preference_keys.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_test_support.h"
#include "preferences/set_preference_observer.h"

namespace quillet {
namespace {

// Races writes, resets and reloads of one stored key and checks where the observers end up. Where
// there are reloader threads, they spin on an atomic flag that is cleared once the writers are
// joined, so reloads can overlap the writes to the end. The comparisons with the store come after
// the joins, when no thread is left to change the key. One test also reads while its writer runs,
// to catch a value paired with the wrong flag.
class PreferenceObserverStressTest : public testing::PreferencesTest {};

TEST_F(PreferenceObserverStressTest, ConcurrentReloadsAndWritesSettleOnTheStoredValue) {
    constexpr int kWriters = 4, kWritesEach = 10, kReloaders = 3;
    const std::string key(PreferenceKeys::tokenBudgetRedistributionStepSize);  // server-defaultable
    auto observer = PreferenceObserver<std::int64_t>::create(*preferences_, key, 32);
    auto second = PreferenceObserver<std::int64_t>::create(*preferences_, key, 32);
    Locked<std::optional<std::int64_t>> lastSeen;
    // The closure runs on whichever thread resolved the value, so lastSeen needs a lock of its
    // own.
    auto token = observer->addObserver([&](const std::int64_t& v) { lastSeen.withLock([&](auto& s) { s = v; }); });

    std::atomic<bool> writing{true};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 1; i <= kWritesEach; ++i) {
                const std::int64_t v = w * 100 + i;
                // Of a writer's ten steps, 3, 6 and 9 write the store directly, 5 and 10 reset,
                // and the other five go through the observer. Values differ between writers:
                // writer 2 starts at 201.
                if (i % 3 == 0) {
                    preferences_->setInt(v, key);  // another component's write
                } else if (i % 5 == 0) {
                    observer->reset();
                } else {
                    observer->setValue(v);
                }
            }
        });
    }
    for (int r = 0; r < kReloaders; ++r) {
        threads.emplace_back([&, r] {
            std::int64_t serverValue = 0;
            while (writing.load()) {
                if (r == 0) {
                    server_->set(key, std::int64_t{++serverValue % 7 + 1});  // new server defaults re-resolve
                } else {
                    observer->reload();
                    second->reload();
                }
            }
        });
    }
    for (int w = 0; w < kWriters; ++w) threads[w].join();
    // Cleared only after the writers are joined, or the reloaders could stop while writes were
    // still going on.
    writing.store(false);
    for (std::size_t t = kWriters; t < threads.size(); ++t) threads[t].join();

    const auto stored = preferences_->storedInt(key);
    const std::int64_t expected = stored ? *stored : std::get<std::int64_t>(*server_->serverDefaultValue(key));
    for (const auto& o : {observer, second}) {
        EXPECT_EQ(o->value(), expected);
        EXPECT_EQ(o->isExplicitlySet(), stored.has_value());
    }
    EXPECT_EQ(lastSeen.value(), expected);
    // The published copies are set by blocks on the main queue, so they can lag behind value()
    // until it is drained.
    runtime_.runUntilIdle();
    EXPECT_EQ(observer->publishedValue().get(), expected);
    EXPECT_EQ(second->publishedValue().get(), expected);
}

// The value and the explicit flag come from one reload: a stored 7 is always explicit, the
// built-in 600 never.
TEST_F(PreferenceObserverStressTest, AReaderSeesTheValueAndTheFlagOfOneReload) {
    auto observer = PreferenceObserver<std::int64_t>::create(*preferences_, "paired", 600);
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) {
            if (i % 2 == 0) {
                // Written straight to the store: the observer's setValue changes the value before
                // the reload updates the flag, so a 7 not yet marked explicit could count as a
                // mismatch.
                preferences_->setInt(7, "paired");
            } else {
                preferences_->removeValue("paired");
            }
        }
        writing.store(false);
    });
    int mismatches = 0;
    while (writing.load()) {
        // One call under one lock; separate value() and isExplicitlySet() calls could straddle a
        // reload and pair a 7 with false.
        const auto resolved = observer->resolved();
        if (resolved.isExplicitlySet != (resolved.value == 7)) ++mismatches;
    }
    writer.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(observer->value(), 600);
    EXPECT_FALSE(observer->isExplicitlySet());
}

TEST_F(PreferenceObserverStressTest, AnOptionalObserverSettlesOnTheStoredValue) {
    constexpr int kWriters = 3, kWritesEach = 8;
    auto observer = OptionalPreferenceObserver<std::int64_t>::create(*preferences_, "limit");
    std::atomic<bool> writing{true};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 1; i <= kWritesEach; ++i) {
                // Steps 4 and 8 write an empty optional, the others a number such as 101 for
                // writer 1, step 1.
                observer->setValue(i % 4 == 0 ? std::nullopt : std::optional<std::int64_t>(w * 100 + i));
            }
        });
    }
    threads.emplace_back([&] {
        while (writing.load()) observer->reload();
    });
    for (int w = 0; w < kWriters; ++w) threads[w].join();
    writing.store(false);
    threads.back().join();
    EXPECT_EQ(observer->value(), preferences_->storedInt("limit"));
}

TEST_F(PreferenceObserverStressTest, ConcurrentSetEditsLoseNothing) {
    constexpr int kThreads = 4, kEditsEach = 5;
    auto observer = SetPreferenceObserver<std::string>::create(*preferences_, "excluded", {"base"}, "-");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // t * 5 + i runs from 0 to 19 without repeats, so a lost insert leaves the set short.
            for (int i = 0; i < kEditsEach; ++i) observer->insert("app" + std::to_string(t * kEditsEach + i));
        });
    }
    threads.emplace_back([&] { observer->remove("base"); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(observer->value().size(), std::size_t{kThreads * kEditsEach});
    // Checked apart from the size: a surviving "base" could make up for one lost insert and still
    // give 20.
    EXPECT_FALSE(observer->value().contains("base"));
    EXPECT_EQ(observer->value(), observer->mergedSet(preferences_->storedStringArray("excluded")));
}

}  // namespace
}  // namespace quillet
