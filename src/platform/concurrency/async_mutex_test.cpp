// The async mutex's contract, on the manual runtime and on the threaded one.
#include "platform/concurrency/async_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/locked.h"
#include "platform/concurrency/continuation.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/runtime_test_support.h"
#include "platform/concurrency/task.h"

namespace quillet {
namespace {

using quillet::testing::ManualHarness;
using quillet::testing::ThreadedHarness;

// A point a task suspends at until the test opens it.
class Gate {
public:
    Task<void> pass() {
        auto wait = withContinuation<void>([this](Continuation<void> c) { held_.withLock([&](auto& h) { h = c; }); });
        co_await wait;
    }
    bool isWaiting() const {
        return held_.withLock([](const auto& h) { return h.has_value(); });
    }
    void open() {
        std::optional<Continuation<void>> c = held_.withLock([](auto& h) { return std::exchange(h, std::nullopt); });
        if (c) c->resume();
    }

private:
    Locked<std::optional<Continuation<void>>> held_;
};

template <class H>
class AsyncMutexContract : public ::testing::Test {
protected:
    H h;
};

using Harnesses = ::testing::Types<ManualHarness, ThreadedHarness>;
TYPED_TEST_SUITE(AsyncMutexContract, Harnesses);

// Sections that suspend while holding it never overlap, and waiters enter in arrival order,
// each on the executor it waited from, also after a hop.
TYPED_TEST(AsyncMutexContract, WaitersEnterOneAtATimeInArrivalOrderOnTheirOwnExecutor) {
    AsyncMutex mutex;
    constexpr int kTasks = 5;
    std::vector<std::unique_ptr<SerialExecutor>> actors;
    std::vector<Gate> gates(kTasks);
    Locked<std::vector<std::string>> events;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> wrongExecutor{0};
    std::vector<TaskHandle<void>> tasks;
    for (int i = 0; i < kTasks; ++i) {
        actors.push_back(std::make_unique<SerialExecutor>("test.mutex." + std::to_string(i)));
        SerialExecutor& actor = *actors.back();
        Gate& gate = gates[i];
        // Odd tasks start on the main queue and hop to their actor before they wait.
        const Executor& start = i % 2 ? static_cast<const Executor&>(mainQueue()) : actor;
        tasks.push_back(Task<void>::spawn(start, [&, i]() -> Task<void> {
            if (i % 2) co_await on(actor);
            AsyncMutex::Guard guard = co_await mutex.lock();
            if (!actor.isCurrent()) ++wrongExecutor;
            if (++inside > 1) ++overlaps;
            events.withLock([&](auto& v) { v.push_back("enter " + std::to_string(i)); });
            co_await gate.pass();
            events.withLock([&](auto& v) { v.push_back("leave " + std::to_string(i)); });
            --inside;
        }));
        // The next task arrives only once this one holds the mutex or waits for it.
        ASSERT_TRUE(this->h.waitFor(
            [&] { return i == 0 ? gates[0].isWaiting() : mutex.waiterCount() == static_cast<std::size_t>(i); }));
    }
    for (int i = 0; i < kTasks; ++i) {
        ASSERT_TRUE(this->h.waitFor([&] { return gates[i].isWaiting(); })) << i;
        gates[i].open();
    }
    ASSERT_TRUE(this->h.waitFor([&] {
        for (const auto& t : tasks)
            if (!t.isFinished()) return false;
        return true;
    }));
    std::vector<std::string> expected;
    for (int i = 0; i < kTasks; ++i) {
        expected.push_back("enter " + std::to_string(i));
        expected.push_back("leave " + std::to_string(i));
    }
    EXPECT_EQ(events.value(), expected);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(wrongExecutor.load(), 0);
    EXPECT_FALSE(mutex.isHeld());
}

// A cancelled waiter still waits its turn and enters; the cancellation shows after.
TYPED_TEST(AsyncMutexContract, CancellingAWaiterDoesNotEndItsWait) {
    AsyncMutex mutex;
    SerialExecutor actor("test.mutex.cancel");
    Gate gate;
    std::atomic<bool> waiterEntered{false};
    auto holder = Task<void>::spawn(actor, [&]() -> Task<void> {
        AsyncMutex::Guard guard = co_await mutex.lock();
        co_await gate.pass();
    });
    ASSERT_TRUE(this->h.waitFor([&] { return gate.isWaiting(); }));
    auto waiter = Task<void>::spawn(actor, [&]() -> Task<void> {
        AsyncMutex::Guard guard = co_await mutex.lock();
        waiterEntered = true;
        TaskBase::checkCancellation();
    });
    ASSERT_TRUE(this->h.waitFor([&] { return mutex.waiterCount() == 1; }));
    waiter.cancel();
    this->h.settle();
    EXPECT_FALSE(waiter.isFinished());
    EXPECT_EQ(mutex.waiterCount(), 1u);
    gate.open();
    ASSERT_TRUE(this->h.waitFor([&] { return waiter.isFinished() && holder.isFinished(); }));
    EXPECT_TRUE(waiterEntered.load());
    EXPECT_THROW(waiter.get(), CancellationError);
    EXPECT_FALSE(mutex.isHeld());
}

// Without contention the lock is taken at once; a guard released early, or moved, releases once.
TYPED_TEST(AsyncMutexContract, GuardsReleaseExactlyOnce) {
    AsyncMutex mutex;
    SerialExecutor actor("test.mutex.guard");
    auto task = Task<std::vector<bool>>::spawn(actor, [&]() -> Task<std::vector<bool>> {
        std::vector<bool> held;
        {
            AsyncMutex::Guard first = co_await mutex.lock();
            held.push_back(mutex.isHeld());
            first.unlock();
            held.push_back(mutex.isHeld());
        }
        held.push_back(mutex.isHeld());
        AsyncMutex::Guard second = co_await mutex.lock();
        AsyncMutex::Guard moved = std::move(second);
        held.push_back(mutex.isHeld());
        second.unlock();  // the moved-from guard holds nothing
        held.push_back(mutex.isHeld());
        moved.unlock();
        held.push_back(mutex.isHeld());
        co_return held;
    });
    ASSERT_TRUE(this->h.waitFor([&] { return task.isFinished(); }));
    EXPECT_EQ(task.get(), (std::vector<bool>{true, false, false, true, true, false}));
}

}  // namespace
}  // namespace quillet
