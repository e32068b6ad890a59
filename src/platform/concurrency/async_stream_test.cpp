/*
 * These tests drive AsyncStream through buffering, ending, cancellation, ownership and ordering.
 * All but the last use a ManualRuntime and advance the consumer with runUntilIdle(), so a yield
 * can be placed before the consumer runs or while it waits. The last one races a real producer
 * thread against the consumer. Every consumer captures the stream by copy, and copies share one
 * state, so the test's handle acts on the same buffer.
 */
#include "platform/concurrency/async_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/threaded_runtime.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// Collects values until next() gives none, whether the stream was finished or the task cancelled;
// what was gathered is returned either way.
Task<std::vector<int>> drain(AsyncStream<int> stream) {
    std::vector<int> got;
    while (auto v = co_await stream.next()) got.push_back(*v);
    co_return got;
}

TEST(AsyncStream, ValuesYieldedBeforeTheConsumerStartsAreBuffered) {
    ManualRuntime rt;
    AsyncStream<int> stream;
    stream.yield(1);
    stream.yield(2);
    EXPECT_EQ(stream.bufferedCount(), 2u);
    auto t = Task<std::vector<int>>::spawn(mainQueue(), [stream] { return drain(stream); });
    rt.runUntilIdle();
    EXPECT_FALSE(t.isFinished());  // waiting for more
    // The consumer is already waiting, so 3 goes into its waiter and not the buffer. finish() then
    // finds no waiter, and the following next() sees an empty, finished stream.
    stream.yield(3);
    stream.finish();
    rt.runUntilIdle();
    EXPECT_EQ(t.get(), (std::vector<int>{1, 2, 3}));
}

TEST(AsyncStream, BufferedValuesOutliveFinish) {
    ManualRuntime rt;
    AsyncStream<int> stream;
    stream.yield(1);
    stream.finish();
    EXPECT_TRUE(stream.isFinished());
    EXPECT_FALSE(stream.yield(2));
    auto t = Task<std::vector<int>>::spawn(mainQueue(), [stream] { return drain(stream); });
    rt.runUntilIdle();
    EXPECT_EQ(t.get(), (std::vector<int>{1}));
}

TEST(AsyncStream, NextAfterTheEndKeepsGivingNone) {
    ManualRuntime rt;
    AsyncStream<std::string> stream;
    stream.finish();
    auto t = Task<int>::spawn(mainQueue(), [stream]() -> Task<int> {
        int nones = 0;
        // The stream is finished and empty, so each next() completes without suspending and adds
        // one.
        for (int i = 0; i < 3; ++i) nones += (co_await stream.next()) ? 0 : 1;
        co_return nones;
    });
    rt.runUntilIdle();
    EXPECT_EQ(t.get(), 3);
}

TEST(AsyncStream, DeliveryIsNeverInline) {
    ManualRuntime rt;
    AsyncStream<int> stream;
    std::vector<int> got;
    auto t = Task<void>::spawn(mainQueue(), [&, stream]() -> Task<void> {
        while (auto v = co_await stream.next()) got.push_back(*v);
    });
    rt.runUntilIdle();
    // yield() only schedules the consumer's resumption, so got stays empty until the next drain.
    stream.yield(1);
    EXPECT_TRUE(got.empty());
    rt.runUntilIdle();
    EXPECT_EQ(got, (std::vector<int>{1}));
}

TEST(AsyncStream, CancellingTheConsumerEndsTheStreamAtOnce) {
    ManualRuntime rt;
    AsyncStream<int> stream;
    auto t = Task<std::vector<int>>::spawn(mainQueue(), [stream] { return drain(stream); });
    stream.yield(1);
    rt.runUntilIdle();
    EXPECT_FALSE(t.isFinished());
    // The cancel hook finishes the stream and wakes the waiter with none, so drain() returns
    // normally and get() gives {1} instead of throwing.
    t.cancel();
    rt.runUntilIdle();
    ASSERT_TRUE(t.isFinished());
    EXPECT_EQ(t.get(), (std::vector<int>{1}));
    EXPECT_TRUE(stream.isFinished());
    EXPECT_FALSE(stream.yield(2));
    EXPECT_EQ(Clock::now(), ManualRuntime::kInitialNow);
}

TEST(AsyncStream, MoveOnlyValues) {
    ManualRuntime rt;
    AsyncStream<std::unique_ptr<int>> stream;
    auto t = Task<int>::spawn(mainQueue(), [stream]() -> Task<int> {
        int sum = 0;
        while (auto v = co_await stream.next()) sum += **v;
        co_return sum;
    });
    // 4 is yielded before the first drain and 5 while the consumer waits, so the sum 9 covers both
    // the buffered and the direct move.
    stream.yield(std::make_unique<int>(4));
    rt.runUntilIdle();
    stream.yield(std::make_unique<int>(5));
    stream.finish();
    rt.runUntilIdle();
    EXPECT_EQ(t.get(), 9);
}

TEST(AsyncStream, AConsumerLeftWaitingIsFreedWithTheRuntime) {
    auto token = std::make_shared<int>(0);
    {
        // Declared first and so destroyed last: t and stream go before it, leaving a cycle in
        // which the stream's state owns the waiter, the waiter the task's context, and the task
        // the stream.
        ManualRuntime rt;
        AsyncStream<int> stream;  // never finished
        auto t = Task<void>::spawn(mainQueue(), [stream, token]() -> Task<void> {
            while (co_await stream.next()) {
            }
        });
        rt.runUntilIdle();
        // One reference is the test's own, the other the task's capture.
        EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_EQ(token.use_count(), 1);  // the stream and the task no longer hold each other
}

TEST(AsyncStream, AProducerThreadAndAConsumerTaskKeepTheOrder) {
    ThreadedRuntime rt;
    SerialExecutor consumer("consumer");
    AsyncStream<int> stream;
    auto t = Task<std::vector<int>>::spawn(consumer, [stream] { return drain(stream); });
    std::thread producer([stream] {
        for (int i = 0; i < 20000; ++i) stream.yield(i);
        stream.finish();
    });
    // The join shows only that everything was yielded; the consumer may still be draining, hence
    // the polling.
    producer.join();
    while (!t.isFinished()) std::this_thread::sleep_for(1ms);
    std::vector<int> got = t.get();
    // Stops the test before the loop could index past the end of a short result.
    ASSERT_EQ(got.size(), 20000u);
    for (int i = 0; i < 20000; ++i) ASSERT_EQ(got[i], i);
}

}  // namespace
}  // namespace quillet
