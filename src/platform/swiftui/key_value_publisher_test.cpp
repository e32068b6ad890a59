/*
 * Checks when and where a publisher's values arrive, using a Progress as the observed object and a
 * manual runtime whose main queue moves on when the test runs it. The tests make changes first and
 * drain the queue afterwards, so a value delivered too early or after cancelling shows up in the
 * collected vectors.
 */
#include "platform/swiftui/key_value_publisher.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/concurrency/manual_runtime.h"
#include "platform/system/progress.h"

namespace quillet {
namespace {

TEST(KeyValuePublisher, DeliversTheInitialAndEachNewValueOnTheMainQueueInOrder) {
    ManualRuntime runtime;
    auto progress = Progress::discreteProgress(4);
    progress->setCompletedUnitCount(1);
    std::vector<double> seen;
    auto cancellable = keyValuePublisher(progress, "fractionCompleted", &Progress::fractionCompleted, true)
                           ->sink([&](double fraction) { seen.push_back(fraction); });
    EXPECT_TRUE(seen.empty()) << "even the initial value waits for the main queue";
    runtime.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<double>{0.25}));

    // Changes on a download's thread, each value read when it changed.
    std::thread worker([&] {
        // These changes are read on the worker, giving 2/4 and 3/4. Had the value been read at
        // delivery, both entries would be 0.75, since the queue is drained after the join.
        progress->setCompletedUnitCount(2);
        progress->setCompletedUnitCount(3);
    });
    worker.join();
    EXPECT_EQ(seen.size(), 1u);
    runtime.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<double>{0.25, 0.5, 0.75}));

    // A value on its way when the subscription ends is dropped.
    progress->setCompletedUnitCount(4);
    // The change to 4 has already queued 1.0; cancelling clears the flag that the queued block
    // checks. The new total of 8 then comes after the observation was released, so the count stays
    // at 3.
    cancellable.cancel();
    progress->setTotalUnitCount(8);
    runtime.runUntilIdle();
    EXPECT_EQ(seen.size(), 3u);
}

TEST(KeyValuePublisher, WithoutInitialOnlyChangesArriveAndEachSubscriberHearsItsOwn) {
    ManualRuntime runtime;
    auto progress = Progress::discreteProgress(10);
    auto publisher = keyValuePublisher(progress, "fractionCompleted", &Progress::fractionCompleted, false);
    std::vector<double> first, second;
    auto a = publisher->sink([&](double v) { first.push_back(v); });
    runtime.runUntilIdle();
    EXPECT_TRUE(first.empty());
    progress->setCompletedUnitCount(5);
    // The second subscriber joins after the change to 5, so it misses 0.5 and hears 1.0 alone.
    auto b = publisher->sink([&](double v) { second.push_back(v); });
    progress->setCompletedUnitCount(10);
    runtime.runUntilIdle();
    EXPECT_EQ(first, (std::vector<double>{0.5, 1.0}));
    EXPECT_EQ(second, (std::vector<double>{1.0}));
}

}  // namespace
}  // namespace quillet
