// The runtime's contract, run on the manual runtime and on the threaded one.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/locked.h"
#include "platform/concurrency/async_stream.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/runtime_test_support.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/timer.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;
using quillet::testing::ManualHarness;
using quillet::testing::ThreadedHarness;

// The harness is built before each test body and destroyed after it, so a runtime is installed for
// the whole body and the body's own executors go before the runtime does.
template <class H>
class RuntimeContract : public ::testing::Test {
protected:
    // Bodies write this->h because the base class depends on the template parameter.
    H h;
};

// Default index names: ctest lists each case as RuntimeContract.<Case><quillet::testing::ManualHarness>.
using Harnesses = ::testing::Types<ManualHarness, ThreadedHarness>;
TYPED_TEST_SUITE(RuntimeContract, Harnesses);

TYPED_TEST(RuntimeContract, JobsOfOneExecutorRunInOrder) {
    SerialExecutor actor("test.fifo");
    // Locked because on the threaded runtime the jobs append while the test thread's predicate
    // reads.
    Locked<std::vector<int>> order;
    for (int i = 0; i < 500; ++i) {
        actor.enqueue([&order, i] { order.withLock([i](auto& v) { v.push_back(i); }); });
    }
    ASSERT_TRUE(this->h.waitFor([&] { return order.value().size() == 500; }));
    std::vector<int> v = order.value();
    for (int i = 0; i < 500; ++i) ASSERT_EQ(v[i], i);
}

TYPED_TEST(RuntimeContract, MainQueueRunsInOrder) {
    Locked<std::vector<int>> order;
    for (int i = 0; i < 100; ++i) {
        mainQueue().enqueue([&order, i] { order.withLock([i](auto& v) { v.push_back(i); }); });
    }
    // The threaded waitFor only polls, so there the main queue must be served without help from
    // the test thread; the manual one runs the jobs inside this call.
    ASSERT_TRUE(this->h.waitFor([&] { return order.value().size() == 100; }));
    std::vector<int> v = order.value();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(v[i], i);
}

TYPED_TEST(RuntimeContract, EnqueueAfterFiresInTimeOrderAndNotEarly) {
    SerialExecutor actor("test.after");
    struct Fired {
        int id;
        Duration late;
    };
    Locked<std::vector<Fired>> fired;
    const Clock::time_point start = Clock::now();
    // Plain locals rather than a structured binding: clang before 16 cannot capture one.
    for (const auto& entry : {std::pair{3, 150ms}, std::pair{1, 50ms}, std::pair{2, 100ms}}) {
        // Ids give the expected firing order, not the order of enqueueing: a queue that ignored
        // deadlines would record 3, 1, 2.
        const int id = entry.first;
        const Clock::time_point due = start + entry.second;
        actor.enqueueAt(due, [&fired, id, due] {
            // Lateness is measured inside the job, so a negative value means it ran before its
            // deadline.
            fired.withLock([&](auto& v) { v.push_back(Fired{id, Clock::now() - due}); });
        });
    }
    ASSERT_TRUE(this->h.waitFor([&] { return fired.value().size() == 3; }));
    auto v = fired.value();
    EXPECT_EQ(v[0].id, 1);
    EXPECT_EQ(v[1].id, 2);
    EXPECT_EQ(v[2].id, 3);
    for (const auto& f : v) EXPECT_GE(f.late, Duration::zero());
    // The manual clock jumps from deadline to deadline and stands exactly on one when its job
    // runs, so lateness is zero there. Real time only gives the lower bound.
    if constexpr (TypeParam::isManual) {
        for (const auto& f : v) EXPECT_EQ(f.late, Duration::zero());
    }
}

TYPED_TEST(RuntimeContract, WallClockDeadlinesFireInOrderAndNotEarly) {
    SerialExecutor actor("test.wall");
    Locked<std::vector<int>> fired;
    std::atomic<bool> early{false};
    const Date start = Date::now();
    // Id 0 is enqueued last but was due a second ago, so it must overtake the two that still wait.
    for (const auto& entry : {std::pair{2, 0.1}, std::pair{1, 0.05}, std::pair{0, -1.0}}) {
        const int id = entry.first;
        const Date due = start.addingTimeInterval(entry.second);
        actor.enqueueAt(due, [&fired, &early, id, due] {
            // The flag is only ever set, so a single early job among the three fails the test.
            if (Date::now() < due) early = true;
            fired.withLock([&](auto& v) { v.push_back(id); });
        });
    }
    ASSERT_TRUE(this->h.waitFor([&] { return fired.value().size() == 3; }));
    EXPECT_EQ(fired.value(), (std::vector<int>{0, 1, 2})) << "a past deadline is due at once";
    EXPECT_FALSE(early);
}

TYPED_TEST(RuntimeContract, ADedicatedThreadsWallClockJobsFollowTheRuntimesClock) {
    DedicatedThreadExecutor worker("test.wall");
    std::atomic<bool> ran{false};
    const Date due = Date::now().addingTimeInterval(0.05);
    // One flag carries both conditions: a job on the wrong thread or ahead of time leaves it
    // false, and the wait below fails.
    worker.enqueueAt(due, [&] { ran = worker.isCurrent() && Date::now() >= due; });
    // The branch not taken is not instantiated for the other harness, so it may use calls that
    // only one runtime offers.
    if constexpr (TypeParam::isManual) {
        // One millisecond short of the deadline nothing may run; setting the clock to exactly due
        // must release the job.
        this->h.rt.setWallClock(due.addingTimeInterval(-0.001));
        this->h.rt.runUntilIdle();
        EXPECT_FALSE(ran);
        this->h.rt.setWallClock(due);
        // The job runs on the worker's thread, not this one, so the test has to wait for the flag
        // rather than just run what is due.
        EXPECT_TRUE(this->h.rt.runUntil([&] { return ran.load(); }, 10s));
    } else {
        EXPECT_TRUE(this->h.waitFor([&] { return ran.load(); }));
    }
}

TYPED_TEST(RuntimeContract, IsCurrentOnlyOnItsOwnExecutor) {
    SerialExecutor a("test.a");
    SerialExecutor b("test.b");
    std::atomic<int> checks{0};
    std::atomic<bool> ok{true};
    a.enqueue([&] {
        if (!a.isCurrent() || b.isCurrent() || mainQueue().isCurrent() || isMainThread()) ok = false;
        if (currentExecutorLabel() != "test.a") ok = false;
        // Counted last, so once checks reaches 2 both jobs have finished their comparisons and ok
        // is final.
        ++checks;
    });
    mainQueue().enqueue([&] {
        if (!mainQueue().isCurrent() || !isMainThread() || a.isCurrent()) ok = false;
        ++checks;
    });
    ASSERT_TRUE(this->h.waitFor([&] { return checks == 2; }));
    EXPECT_TRUE(ok);
    // On the manual runtime this same thread has just run a's job, so this also shows that the
    // current queue was reset afterwards.
    EXPECT_FALSE(a.isCurrent());
}

TYPED_TEST(RuntimeContract, SyncFromAnotherExecutorReturnsTheValue) {
    SerialExecutor a("test.a");
    SerialExecutor b("test.b");
    std::atomic<int> result{0};
    std::atomic<bool> sawB{false};
    std::atomic<bool> inlineOk{false};
    std::atomic<bool> errorPassed{false};
    a.enqueue([&] {
        // a's job blocks here while b's runs. The manual runtime does this on one thread, so the
        // current queue must change to b for the inner job and back to a after it, which the next
        // sync relies on.
        result = b.sync([&] {
            sawB = b.isCurrent() && !a.isCurrent();
            return 41 + 1;
        });
        // Queueing behind the running job would never return, as a is serial and its only job
        // would be waiting for itself.
        inlineOk = a.sync([&] { return a.isCurrent(); });  // already on a: inline
        try {
            b.sync([]() -> int { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error& e) {
            // Set last, so waiting for this flag also covers the three results stored before it.
            errorPassed = std::string(e.what()) == "boom";
        }
    });
    ASSERT_TRUE(this->h.waitFor([&] { return errorPassed.load(); }));
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(sawB);
    EXPECT_TRUE(inlineOk);
}

TYPED_TEST(RuntimeContract, SyncFromTheTestBody) {
    SerialExecutor a("test.a");
    Locked<std::vector<int>> order;
    a.enqueue([&] { order.withLock([](auto& v) { v.push_back(1); }); });
    // No waitFor is needed: sync itself must get the earlier job run and then its own, on the
    // manual runtime too.
    int value = a.sync([&] {
        order.withLock([](auto& v) { v.push_back(2); });
        return 7;
    });
    EXPECT_EQ(value, 7);
    EXPECT_EQ(order.value(), (std::vector<int>{1, 2}));  // after what was enqueued before it
}

// The bounded wait: after what was enqueued before it, on the target, inline when already
// there; from another executor as from the test body.
TYPED_TEST(RuntimeContract, SyncForRunsTheJobInOrderAndTellsThatItRan) {
    SerialExecutor a("test.a");
    SerialExecutor b("test.b");
    // Shared, not a local captured by reference, because a job given to syncFor still runs after a
    // time-out and could then outlive this body.
    auto order = std::make_shared<Locked<std::vector<int>>>();
    a.enqueue([order] { order->withLock([](auto& v) { v.push_back(1); }); });
    // The job records -2 when it is not on a, so the comparison of the list checks the executor as
    // well as the order.
    const bool ran = a.syncFor(std::chrono::seconds(10),
                               [order, &a] { order->withLock([&](auto& v) { v.push_back(a.isCurrent() ? 2 : -2); }); });
    EXPECT_TRUE(ran);
    EXPECT_EQ(order->value(), (std::vector<int>{1, 2}));

    std::atomic<bool> fromB{false};
    std::atomic<bool> inlineOnA{false};
    std::atomic<bool> done{false};
    b.enqueue([&] {
        auto onA = std::make_shared<std::atomic<bool>>(false);
        // Needs both answers: syncFor reports that the job ran, and the job itself saw that it was
        // on a.
        fromB = a.syncFor(std::chrono::seconds(10), [onA, &a] { *onA = a.isCurrent(); }) && onA->load();
        a.enqueue([&] {
            bool inlineRan = false;
            // Capturing a local by reference is enough here, since an inline job has ended before
            // syncFor returns.
            inlineOnA = a.syncFor(std::chrono::seconds(10), [&inlineRan] { inlineRan = true; }) && inlineRan;
            done = true;
        });
    });
    ASSERT_TRUE(this->h.waitFor([&] { return done.load(); }));
    EXPECT_TRUE(fromB);
    EXPECT_TRUE(inlineOnA);
}

// A target that stays busy past the time-out: the wait ends unrun, and the job runs later.
TYPED_TEST(RuntimeContract, SyncForGivesUpOnABusyExecutorAndTheJobStillRuns) {
    if constexpr (TypeParam::isManual) {
        GTEST_SKIP() << "the manual runtime runs the target's queue on the waiting thread";
    } else {
        // The executor is held by a job that spins until release is set, which keeps its serial
        // queue from reaching the next job.
        SerialExecutor a("test.busy");
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto started = std::make_shared<std::atomic<bool>>(false);
        a.enqueue([release, started] {
            *started = true;
            while (!release->load()) std::this_thread::yield();
        });
        // Makes sure a is inside the spinning job, so the 20 ms below measure a busy executor and
        // not one slow to start.
        ASSERT_TRUE(this->h.waitFor([&] { return started->load(); }));
        auto ran = std::make_shared<std::atomic<bool>>(false);
        // The time-out leaves the job in the queue; it can run only after release is set, which is
        // why the flag must still be false on the next line.
        EXPECT_FALSE(a.syncFor(std::chrono::milliseconds(20), [ran] { *ran = true; }));
        EXPECT_FALSE(ran->load());
        *release = true;
        ASSERT_TRUE(this->h.waitFor([&] { return ran->load(); }));
    }
}

TYPED_TEST(RuntimeContract, TaskSpawnedOnAnActorRunsThere) {
    SerialExecutor actor("test.actor");
    // There is no hop in the body, so its first statement must already run on the actor given to
    // spawn.
    auto task = Task<bool>::spawn(actor, [&]() -> Task<bool> { co_return actor.isCurrent(); });
    ASSERT_TRUE(this->h.waitFor([&] { return task.isFinished(); }));
    EXPECT_TRUE(task.get());
}

TYPED_TEST(RuntimeContract, HopToAnActorAndBack) {
    SerialExecutor actor("test.actor");
    std::atomic<int> stage{0};
    auto task = Task<int>::spawn(mainQueue(), [&]() -> Task<int> {
        // Each negative result names the step that failed: -1 did not start on the main queue, -2
        // did not reach the actor, -3 did not come back.
        if (!mainQueue().isCurrent()) co_return -1;
        co_await on(actor);
        if (!actor.isCurrent() || mainQueue().isCurrent()) co_return -2;
        stage = 1;
        co_await on(mainQueue());
        if (!mainQueue().isCurrent()) co_return -3;
        co_return 1;
    });
    ASSERT_TRUE(this->h.waitFor([&] { return task.isFinished(); }));
    EXPECT_EQ(task.get(), 1);
    EXPECT_EQ(stage, 1);
}

TYPED_TEST(RuntimeContract, CancelledSleeperWakesAtOnceWithCancellationError) {
    SerialExecutor actor("test.sleeper");
    std::atomic<bool> sleeping{false};
    auto task = Task<int>::spawn(actor, [&]() -> Task<int> {
        // Set before the sleep begins, so on the threaded runtime the cancel may arrive just ahead
        // of the sleep. The task must end with the error either way.
        sleeping = true;
        co_await sleepFor(600s);
        co_return 1;
    });
    // The limit of 1 s is far below the 600 s sleep, so the manual clock cannot jump to the
    // sleeper's own deadline and wake it without the cancel. The 5 s limit below serves the same
    // end.
    ASSERT_TRUE(this->h.waitFor([&] { return sleeping.load(); }, 1s));
    const Clock::time_point before = Clock::now();
    const auto realBefore = std::chrono::steady_clock::now();
    task.cancel();
    EXPECT_TRUE(task.isCancelled());
    if constexpr (TypeParam::isManual) {
        this->h.rt.runUntilIdle();  // no clock movement needed
        EXPECT_EQ(Clock::now(), before);
    }
    ASSERT_TRUE(this->h.waitFor([&] { return task.isFinished(); }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - realBefore, 5s);
    // A sleep that simply returned would let the task reach co_return 1, and get would not throw.
    EXPECT_THROW(task.get(), CancellationError);
}

TYPED_TEST(RuntimeContract, SleeperWakesAfterItsDuration) {
    SerialExecutor actor("test.sleeper");
    Clock::time_point start{};
    auto task = Task<Duration>::spawn(actor, [&]() -> Task<Duration> {
        // Taken inside the task, so the time spent waiting for the actor to start it is not
        // counted as sleep.
        start = Clock::now();
        co_await sleepFor(30ms);
        co_return Clock::now() - start;
    });
    ASSERT_TRUE(this->h.waitFor([&] { return task.isFinished(); }));
    EXPECT_GE(task.get(), 30ms);
    if constexpr (TypeParam::isManual) {
        EXPECT_EQ(task.get(), 30ms);
    }
}

TYPED_TEST(RuntimeContract, StreamDeliversInOrderAndEndsAfterFinish) {
    SerialExecutor consumer("test.consumer");
    AsyncStream<int> stream;
    // The copied stream shares its state with the one outside: values yielded there arrive here.
    auto task = Task<std::vector<int>>::spawn(consumer, [stream]() -> Task<std::vector<int>> {
        std::vector<int> got;
        while (auto v = co_await stream.next()) got.push_back(*v);
        co_return got;
    });
    // On the manual runtime the consumer has not run yet, so the stream must buffer all 200
    // values; on the threaded one it may already be reading.
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(stream.yield(i));
    stream.finish();
    // Refused after finish. The size check below confirms that 999 was not delivered and that
    // finish dropped none of the buffered values.
    EXPECT_FALSE(stream.yield(999));
    ASSERT_TRUE(this->h.waitFor([&] { return task.isFinished(); }));
    std::vector<int> got = task.get();
    ASSERT_EQ(got.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(got[i], i);
}

TYPED_TEST(RuntimeContract, StreamFromAnotherExecutorWhileTheConsumerWaits) {
    SerialExecutor consumer("test.consumer");
    SerialExecutor producer("test.producer");
    AsyncStream<std::string> stream;
    auto task = Task<std::string>::spawn(consumer, [stream]() -> Task<std::string> {
        std::string all;
        while (auto v = co_await stream.next()) all += *v;
        co_return all;
    });
    for (const char* s : {"a", "b", "c", "d"}) {
        // On the manual clock all four fall due at the same instant, so jobs with equal deadlines
        // must keep the order in which they were enqueued. The consumer is by then suspended on an
        // empty stream.
        producer.enqueueAfter(5ms, [stream, s] { stream.yield(s); });
    }
    producer.enqueueAfter(10ms, [stream] { stream.finish(); });
    ASSERT_TRUE(this->h.waitFor([&] { return task.isFinished(); }));
    EXPECT_EQ(task.get(), "abcd");
}

TYPED_TEST(RuntimeContract, AwaitingASpawnedTaskGivesItsValueOrError) {
    SerialExecutor a("test.a");
    auto value = Task<int>::spawn(a, []() -> Task<int> { co_return 5; });
    auto failing = Task<int>::spawn(a, []() -> Task<int> {
        // The co_return after the throw is never reached, but without it the lambda would not be a
        // coroutine.
        throw std::runtime_error("failed");
        co_return 0;
    });
    // The handles are copied, and a copy refers to the same task, whether or not that has finished
    // by the time it is awaited.
    auto awaiter = Task<std::string>::spawn(mainQueue(), [=]() -> Task<std::string> {
        int v = co_await value;
        // The awaited task ran on a, yet the awaiter must resume on its own executor.
        if (!mainQueue().isCurrent()) co_return "wrong executor";
        try {
            co_await failing;
        } catch (const std::runtime_error& e) {
            // Joins the value kept from the first await to the error rethrown by the second,
            // giving "5 failed".
            co_return std::to_string(v) + " " + e.what();
        }
        co_return "no error";
    });
    ASSERT_TRUE(this->h.waitFor([&] { return awaiter.isFinished(); }));
    EXPECT_EQ(awaiter.get(), "5 failed");
}

TYPED_TEST(RuntimeContract, RepeatingTimerOnAnActor) {
    SerialExecutor actor("test.timer");
    std::atomic<int> fired{0};
    auto timer = Timer::scheduled(actor, 10ms, true, [&](Timer& t) {
        // The timer is stopped from within its own third firing, so it must cope with being
        // invalidated while its callback runs.
        if (++fired == 3) t.invalidate();
    });
    ASSERT_TRUE(this->h.waitFor([&] { return fired == 3; }));
    // On the threaded runtime the wait can end between the third count and the invalidate. The 20
    // ms pause lets that finish and spans two periods of 10 ms, in which a live timer would count
    // on to 4.
    this->h.settle();
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(timer->isValid());
}

TYPED_TEST(RuntimeContract, ChildTasksAwaitedInOrderAndCancelledWithTheParent) {
    SerialExecutor a("test.parent");
    std::atomic<bool> childrenWaiting{false};
    auto parent = Task<std::string>::spawn(a, [&]() -> Task<std::string> {
        auto first = Task<int>::spawnChild([]() -> Task<int> { co_return 1; });
        auto second = Task<int>::spawnChild([]() -> Task<int> { co_return 2; });
        // Both children exist before the first is awaited; the sum is 1 + 2 = 3 whichever of them
        // finishes first.
        int sum = co_await first;
        sum += co_await second;
        auto sleeper = Task<int>::spawnChild([&]() -> Task<int> {
            childrenWaiting = true;
            co_await sleepFor(600s);
            co_return 3;
        });
        try {
            co_await sleeper;
        } catch (const CancellationError&) {
            // A cancelled parent may still catch the error and return a value, so get gives "3
            // cancelled" instead of throwing.
            co_return std::to_string(sum) + " cancelled";
        }
        co_return "not cancelled";
    });
    ASSERT_TRUE(this->h.waitFor([&] { return childrenWaiting.load(); }, 1s));
    // Only the parent is cancelled. The sleeper must be cancelled through it, or the parent would
    // stay suspended for the 600 s.
    parent.cancel();
    ASSERT_TRUE(this->h.waitFor([&] { return parent.isFinished(); }, 5s));
    EXPECT_EQ(parent.get(), "3 cancelled");
}

TYPED_TEST(RuntimeContract, ADedicatedThreadExecutorRunsOnANamedThreadOfItsOwn) {
    DedicatedThreadExecutor worker("test.dedicated");
    const auto testThread = std::this_thread::get_id();
    struct Seen {
        bool ownThread, current, main;
        std::string label, threadName;
    };
    // No driving needed: in the manual runtime too, the thread runs it.
    const Seen seen = worker.sync([&] {
        // "test.dedicated" has 14 characters, so it fits in 16 bytes with its terminating null.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        // The observations are returned by value and checked on the test thread, because they hold
        // only while the job runs.
        return Seen{std::this_thread::get_id() != testThread, worker.isCurrent(), isMainThread(),
                    currentExecutorLabel(), name};
    });
    EXPECT_TRUE(seen.ownThread);
    EXPECT_TRUE(seen.current);
    EXPECT_FALSE(seen.main);
    EXPECT_EQ(seen.label, "test.dedicated");
    EXPECT_EQ(seen.threadName, "test.dedicated");
    EXPECT_FALSE(worker.isCurrent());
}

TYPED_TEST(RuntimeContract, ADedicatedThreadsTimedJobsFollowTheRuntimesClock) {
    DedicatedThreadExecutor worker("test.timed");
    std::atomic<bool> ran{false};
    // Read before the job is enqueued: on the manual clock both give the same instant, while in
    // real time the job's own deadline can only be the same or later.
    const Clock::time_point due = Clock::now() + 50ms;
    worker.enqueueAfter(50ms, [&] { ran = worker.isCurrent() && Clock::now() >= due; });
    if constexpr (TypeParam::isManual) {
        // Held in the runtime's heap until the manual clock gets there, then run by the thread.
        this->h.rt.advance(49ms);
        // At 49 ms the job must still be pending under its exact deadline; the last millisecond
        // brings the clock to 50.
        EXPECT_EQ(this->h.rt.nextDeadline(), due);
        EXPECT_FALSE(ran);
        this->h.rt.advance(1ms);
        EXPECT_TRUE(this->h.rt.runUntil([&] { return ran.load(); }, 10s));
    } else {
        EXPECT_TRUE(this->h.waitFor([&] { return ran.load(); }));
    }
}

TEST(DedicatedThreadExecutor, NeedsNoRuntimeAndOutlivesTheOneThatMadeIt) {
    // A plain TEST has no harness, so no runtime may be left installed by the tests that ran
    // before.
    ASSERT_EQ(Runtime::installed(), nullptr);
    {
        DedicatedThreadExecutor alone("test.alone");
        EXPECT_EQ(alone.sync([] { return currentExecutorLabel(); }), "test.alone");
        // On the machine's clock: due at once, run after the thread's next look at its heap.
        std::atomic<bool> ran{false};
        alone.enqueueAfter(Duration::zero(), [&] { ran = true; });
        // Each empty sync is a round trip through the worker's thread. The bound of 1000 makes a
        // job that never runs fail the test instead of hanging it.
        for (int i = 0; i < 1000 && !ran; ++i) alone.sync([] {});
        EXPECT_TRUE(ran);
    }
    // Declared outside the block so that the worker, made while rt is installed, is still there
    // after rt is destroyed.
    std::optional<DedicatedThreadExecutor> worker;
    {
        ManualRuntime rt;
        worker.emplace("test.outlives");
        EXPECT_EQ(worker->sync([] { return 1; }), 1);
    }
    EXPECT_EQ(worker->sync([] { return 2; }), 2);
    // Installing another runtime changes the id at which executors rebind; the worker must keep
    // working through that. Declared after the worker, this runtime is destroyed before it, so the
    // worker outlives a second one.
    ThreadedRuntime next;
    EXPECT_EQ(worker->sync([] { return 3; }), 3);
}

}  // namespace
}  // namespace quillet
