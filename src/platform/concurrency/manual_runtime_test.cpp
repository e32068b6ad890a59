/*
 * Drives ManualRuntime's simulated clocks and executors from the test body, which acts as the main
 * thread, and checks what runs, in which order and at which clock reading. Jobs are queued on the
 * main queue, the global executor or a SerialExecutor, and then run when a call such as
 * runUntilIdle, advance, simulateSleep or runUntil drives the runtime. Most tests append to a
 * vector and compare the whole sequence, so an extra, missing or reordered job fails them. A
 * shared token's use_count shows whether a discarded job's captures were really destroyed. An
 * executor finds the installed runtime when it is used, so a test creates its runtime before
 * queueing work.
 */
#include "platform/concurrency/manual_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/async_mutex.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

TEST(ManualRuntime, ClocksStartAtFixedValues) {
    ManualRuntime rt;
    EXPECT_EQ(Clock::now(), ManualRuntime::kInitialNow);
    EXPECT_DOUBLE_EQ(Clock::secondsSince1970(), ManualRuntime::kInitialSecondsSince1970);
    // CFAbsoluteTime counts from a later reference date than 1970, so the same instant reads lower
    // by a fixed offset.
    EXPECT_DOUBLE_EQ(CFAbsoluteTimeGetCurrent(), ManualRuntime::kInitialSecondsSince1970 - 978307200.0);
    EXPECT_DOUBLE_EQ(CACurrentMediaTime(), toSeconds(ManualRuntime::kInitialNow.time_since_epoch()));
}

TEST(ManualRuntime, AdvanceMovesEveryClock) {
    ManualRuntime rt;
    const double media = CACurrentMediaTime();
    rt.advance(1500ms);
    EXPECT_EQ(Clock::now(), ManualRuntime::kInitialNow + 1500ms);
    EXPECT_DOUBLE_EQ(Clock::secondsSince1970(), ManualRuntime::kInitialSecondsSince1970 + 1.5);
    EXPECT_DOUBLE_EQ(CACurrentMediaTime(), media + 1.5);
}

// The wall clock can be set on its own, while continuous and media time keep their readings. A
// later advance adds to the value that was set: 1e9 plus 2 s reads 1e9 + 2.
TEST(ManualRuntime, SetWallClockMovesOnlyTheWallClock) {
    ManualRuntime rt;
    const double media = CACurrentMediaTime();
    rt.setWallClock(1e9);
    EXPECT_DOUBLE_EQ(Clock::secondsSince1970(), 1e9);
    EXPECT_EQ(Clock::now(), ManualRuntime::kInitialNow);
    EXPECT_DOUBLE_EQ(CACurrentMediaTime(), media);
    rt.advance(2s);
    EXPECT_DOUBLE_EQ(Clock::secondsSince1970(), 1e9 + 2);
}

TEST(ManualRuntime, SimulatedSleepStopsTheMediaClockAndRunsDueWorkAfterTheWake) {
    ManualRuntime rt;
    const double media = CACurrentMediaTime();
    std::vector<std::pair<int, Clock::time_point>> ran;
    // The later deadline is queued first, so the expected order 1, 2 can't come from posting
    // order.
    mainQueue().enqueueAfter(2s, [&] { ran.emplace_back(2, Clock::now()); });
    mainQueue().enqueueAfter(1s, [&] { ran.emplace_back(1, Clock::now()); });
    rt.simulateSleep(1h);
    EXPECT_EQ(Clock::now(), ManualRuntime::kInitialNow + 1h);
    EXPECT_DOUBLE_EQ(Clock::secondsSince1970(), ManualRuntime::kInitialSecondsSince1970 + 3600);
    // Media time stands still through the hour, while the continuous and wall clocks both gain
    // 3600 s.
    EXPECT_DOUBLE_EQ(CACurrentMediaTime(), media);
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0].first, 1);  // still in time order
    EXPECT_EQ(ran[1].first, 2);
    EXPECT_EQ(ran[0].second, ManualRuntime::kInitialNow + 1h);  // both at the wake
}

// Jobs due at 1, 2 and 3 s sit on three different executors and are posted in reverse. All are
// overdue at the wake, yet each is run to completion in deadline order, together with what it
// posts: "posted by global 1" comes before "main 2". The 2 h job is still an hour away and stays
// queued.
TEST(ManualRuntime, WhatFellDueDuringASleepRunsInTimeOrderAcrossExecutors) {
    ManualRuntime rt;
    SerialExecutor actor("actor");
    std::vector<std::string> ran;
    actor.enqueueAfter(3s, [&] { ran.push_back("actor 3"); });
    mainQueue().enqueueAfter(2s, [&] { ran.push_back("main 2"); });
    globalExecutor().enqueueAfter(1s, [&] {
        ran.push_back("global 1");
        mainQueue().enqueue([&] { ran.push_back("posted by global 1"); });
    });
    mainQueue().enqueueAfter(2h, [&] { ran.push_back("after the wake"); });
    rt.simulateSleep(1h);
    EXPECT_EQ(ran, (std::vector<std::string>{"global 1", "posted by global 1", "main 2", "actor 3"}));
    EXPECT_EQ(Clock::now(), ManualRuntime::kInitialNow + 1h);
}

TEST(ManualRuntime, WallClockDeadlinesMoveWithTheWallClock) {
    ManualRuntime rt;
    const Date start = Date::now();
    std::vector<std::pair<std::string, double>> ran;  // name, wall clock when it ran
    // Records seconds since start as the wall clock tells them, so a job's entry shows the reading
    // it saw, not the moment it was queued.
    auto at = [&](const std::string& name) { ran.emplace_back(name, Date::now().timeIntervalSince(start)); };
    mainQueue().enqueueAt(start.addingTimeInterval(10), [&] { at("wall 10"); });
    mainQueue().enqueueAfter(5s, [&] { at("continuous 5"); });
    mainQueue().enqueueAt(start.addingTimeInterval(3600), [&] { at("wall 3600"); });

    rt.advance(10s);  // in time order with the continuous jobs, each at its deadline
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0], std::make_pair(std::string("continuous 5"), 5.0));
    EXPECT_EQ(ran[1], std::make_pair(std::string("wall 10"), 10.0));

    // Set back: the deadline lies further ahead in continuous time.
    rt.setWallClock(start.addingTimeInterval(-3600));
    // The wall clock now reads start - 3600 s and the deadline is start + 3600 s, so 7200 s
    // remain. A deadline converted once, when the job was queued, would give a different answer
    // here.
    EXPECT_EQ(*rt.nextDeadline(), Clock::now() + 2h);
    // After this hour the wall clock is back at start, still 3600 s short of the deadline, so
    // nothing runs.
    rt.advance(1h);
    EXPECT_EQ(ran.size(), 2u);
    // Set forward past it: due at the next drain, with nothing else moving.
    const Clock::time_point before = Clock::now();
    // Jumps to start + 7200 s, an hour past the deadline. The job becomes overdue without the
    // continuous clock moving, which the comparison with before confirms.
    rt.setWallClock(start.addingTimeInterval(7200));
    EXPECT_EQ(ran.size(), 2u) << "setting the clock runs nothing by itself";
    rt.runUntilIdle();
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[2].first, "wall 3600");
    EXPECT_EQ(Clock::now(), before);

    // Time asleep counts, and what fell due runs after the wake.
    mainQueue().enqueueAt(Date::now().addingTimeInterval(1800), [&] { at("after the wake"); });
    // The deadline is 1800 s ahead and the sleep lasts 3600 s, so the job is already due when the
    // runtime wakes.
    rt.simulateSleep(1h);
    ASSERT_EQ(ran.size(), 4u);
    EXPECT_EQ(ran[3].first, "after the wake");
    EXPECT_EQ(rt.pendingJobs(), 0u);
}

// A job waiting on a wall-clock deadline is owned by its executor and its runtime. Destroying
// either one frees the closure, and with it the token copy, without running it.
TEST(ManualRuntime, WallClockJobsGoWithTheirExecutorAndTheRuntime) {
    auto token = std::make_shared<int>(0);
    bool ran = false;
    {
        ManualRuntime rt;
        {
            SerialExecutor actor("actor");
            actor.enqueueAt(Date::now().addingTimeInterval(1), [token, &ran] { ran = true; });
            EXPECT_EQ(rt.pendingJobs(), 1u);
        }
        EXPECT_EQ(token.use_count(), 1) << "discarded with the executor";
        mainQueue().enqueueAt(Date::now().addingTimeInterval(1), [token, &ran] { ran = true; });
        EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_EQ(token.use_count(), 1) << "discarded with the runtime";
    EXPECT_FALSE(ran);
}

TEST(ManualRuntime, AdvanceRunsWhatFallsDueInTimeOrderWithTheClockAtEachDeadline) {
    ManualRuntime rt;
    SerialExecutor actor("actor");
    std::vector<std::pair<std::string, Duration>> ran;
    // Stores the offset from the initial time, so the expected values below are plain delays.
    auto at = [&](const std::string& name) { ran.emplace_back(name, Clock::now() - ManualRuntime::kInitialNow); };
    actor.enqueueAfter(300ms, [&] { at("actor 300"); });
    mainQueue().enqueueAfter(100ms, [&] {
        // The delay counts from the clock reading inside this job: 100 ms + 150 ms = 250 ms. That
        // puts it ahead of "actor 300", which was queued earlier, so advance has to look for the
        // next deadline again after each job.
        at("main 100");
        // Posted while the clock reads 100 ms: falls due at 250 ms, inside this advance.
        actor.enqueueAfter(150ms, [&] { at("actor 250"); });
    });
    mainQueue().enqueueAfter(2s, [&] { at("main 2000"); });
    rt.advance(1s);
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[0], std::make_pair(std::string("main 100"), Duration(100ms)));
    EXPECT_EQ(ran[1], std::make_pair(std::string("actor 250"), Duration(250ms)));
    EXPECT_EQ(ran[2], std::make_pair(std::string("actor 300"), Duration(300ms)));
    // The last job ran at 300 ms, but the clock still ends at the full second asked for.
    EXPECT_EQ(Clock::now(), ManualRuntime::kInitialNow + 1s);
    ASSERT_TRUE(rt.nextDeadline());
    EXPECT_EQ(*rt.nextDeadline(), ManualRuntime::kInitialNow + 2s);
}

TEST(ManualRuntime, RunUntilIdleRunsOnlyWhatIsDue) {
    ManualRuntime rt;
    int now = 0, later = 0;
    mainQueue().enqueue([&] { ++now; });
    // A zero delay is due at once and counts with the plain job, while the 1 ns job below needs
    // the clock to move.
    mainQueue().enqueueAfter(Duration::zero(), [&] { ++now; });
    mainQueue().enqueueAfter(1ns, [&] { ++later; });
    EXPECT_EQ(now, 0);  // never inline
    rt.runUntilIdle();
    EXPECT_EQ(now, 2);
    EXPECT_EQ(later, 0);
    EXPECT_EQ(rt.pendingJobs(), 1u);
    // Moves the clock by the single nanosecond left and runs the job there. The second call
    // returns false because no deadline remains.
    EXPECT_TRUE(rt.advanceToNextDeadline());
    EXPECT_EQ(later, 1);
    EXPECT_FALSE(rt.advanceToNextDeadline());
}

// Each round gives every executor one job: the main queue first, then the global executor, then
// serial executors in order of first use. "second" goes before "first" because it was enqueued on
// first, although it was constructed later. "main 2" waits for the next round.
TEST(ManualRuntime, ExecutorsTakeTurnsInAFixedOrder) {
    ManualRuntime rt;
    SerialExecutor first("first");
    SerialExecutor second("second");
    std::vector<std::string> ran;
    second.enqueue([&] { ran.push_back("second"); });  // used first: its turn comes first
    first.enqueue([&] { ran.push_back("first"); });
    globalExecutor().enqueue([&] { ran.push_back("global"); });
    mainQueue().enqueue([&] { ran.push_back("main 1"); });
    mainQueue().enqueue([&] { ran.push_back("main 2"); });
    rt.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"main 1", "global", "second", "first", "main 2"}));
}

TEST(ManualRuntime, TheTestBodyIsTheMainThread) {
    ManualRuntime rt;
    EXPECT_TRUE(isMainThread());
    EXPECT_TRUE(mainQueue().isCurrent());
    EXPECT_EQ(currentExecutorLabel(), kMainQueueLabel);
    // The caller is already on the main queue, so the closure runs directly; waiting for a turn
    // would block the thread that provides it.
    int v = mainQueue().sync([] { return 3; });  // inline
    EXPECT_EQ(v, 3);
    SerialExecutor actor("actor");
    bool mainInActor = true;
    // Starts out true, so the check below fails if the job never runs as well as if it claims to
    // be on the main thread.
    actor.enqueue([&] { mainInActor = isMainThread(); });
    rt.runUntilIdle();
    EXPECT_FALSE(mainInActor);
}

// A sync from a job on one serial executor to another first runs what the target already had
// queued, then the closure with the target current. When it returns, the calling executor is
// current again, which the last entry checks.
TEST(ManualRuntime, NestedSyncRunsTheTargetsEarlierJobsFirst) {
    ManualRuntime rt;
    SerialExecutor a("a");
    SerialExecutor b("b");
    std::vector<std::string> ran;
    a.enqueue([&] {
        ran.push_back("a start");
        b.enqueue([&] { ran.push_back("b earlier"); });
        ran.push_back(b.sync([&] { return std::string(b.isCurrent() ? "b sync on b" : "b sync elsewhere"); }));
        ran.push_back(a.isCurrent() ? "a end on a" : "a end elsewhere");
    });
    rt.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"a start", "b earlier", "b sync on b", "a end on a"}));
}

TEST(ManualRuntime, SyncFromAnotherThreadWaitsForTheDriver) {
    ManualRuntime rt;
    SerialExecutor actor("actor");
    std::atomic<int> result{0};
    // The sync blocks this thread until the test body drives the actor. Zero means no result yet;
    // -1 would end the wait too, so running on the wrong executor shows up in the final comparison
    // instead of as a timeout.
    std::thread io([&] { result = actor.sync([&] { return actor.isCurrent() ? 5 : -1; }); });
    EXPECT_TRUE(rt.runUntil([&] { return result.load() != 0; }, 10s));
    io.join();
    EXPECT_EQ(result, 5);
}

TEST(ManualRuntime, RunUntilWaitsForOutsideWorkAndTimesOut) {
    ManualRuntime rt;
    std::atomic<bool> done{false};
    std::thread io([&] {
        // Real time, so the job most likely arrives while the test body is already waiting in
        // runUntil.
        std::this_thread::sleep_for(20ms);
        mainQueue().enqueue([&] { done = true; });
    });
    EXPECT_TRUE(rt.runUntil([&] { return done.load(); }, 10s));
    io.join();
    EXPECT_EQ(Clock::now(), ManualRuntime::kInitialNow);  // real waiting, no clock movement
    // The condition can't become true, so this returns false once 30 ms of real time have passed.
    EXPECT_FALSE(rt.runUntil([] { return false; }, 30ms));
}

// blockFor stands in for a job that holds up its thread. The clock passes the timer's 100 ms
// deadline while the job is still inside the call, yet the timer runs after the job has finished,
// with the clock at 250 ms.
TEST(ManualRuntime, BlockForMovesTheClockAndRunsNothingMeanwhile) {
    ManualRuntime rt;
    std::vector<std::string> ran;
    mainQueue().enqueueAfter(100ms, [&] { ran.push_back("timer"); });
    mainQueue().enqueue([&] {
        blockFor(250ms);
        ran.push_back("blocked");
    });
    rt.runUntilIdle();
    EXPECT_EQ(Clock::now(), ManualRuntime::kInitialNow + 250ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"blocked", "timer"}));  // the timer at the next drain
}

TEST(ManualRuntime, DestroyingTheRuntimeDiscardsPendingWork) {
    auto token = std::make_shared<int>(0);
    bool ran = false;
    {
        ManualRuntime rt;
        mainQueue().enqueue([token, &ran] { ran = true; });
        mainQueue().enqueueAfter(1h, [token, &ran] { ran = true; });
        // One reference is the local token, the other two are the copies held by the ready job and
        // the delayed job.
        EXPECT_EQ(token.use_count(), 3);
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(token.use_count(), 1);
}

// Covers a ready job and a delayed one. The advance past the 1 s deadline afterwards shows that
// the runtime kept no timer for the destroyed executor.
TEST(ManualRuntime, DestroyingAnExecutorDiscardsItsJobs) {
    ManualRuntime rt;
    auto token = std::make_shared<int>(0);
    bool ran = false;
    {
        SerialExecutor actor("actor");
        actor.enqueue([token, &ran] { ran = true; });
        actor.enqueueAfter(1s, [token, &ran] { ran = true; });
    }
    EXPECT_EQ(token.use_count(), 1);
    rt.advance(2s);
    EXPECT_FALSE(ran);
}

// An actor whose own task holds it: the cycle that outlives dropping every outside owner.
struct SelfHeldActor {
    // Declared before work, so it is destroyed after it: the handle goes while the executor still
    // exists.
    SerialExecutor executor{"self-held"};
    std::optional<TaskHandle<void>> work;
};

// Builds tasks suspended in different ways (sleeping, queued, hopped, waiting for a mutex, holding
// their own actor) and checks that killExecutors destroys them all without resuming them. Each
// closure copies token, so a use_count of 1 afterwards means none is left. ran counts bodies that
// got past their suspension point.
TEST(ManualRuntime, KillingExecutorsFreesEveryTaskWaitingOnThem) {
    ManualRuntime rt;
    auto a = std::make_unique<SerialExecutor>("a");
    auto b = std::make_unique<SerialExecutor>("b");
    auto token = std::make_shared<int>(0);
    int ran = 0;
    // Sleeping on a; queued on a, never run; hopped from the main queue onto b.
    (void)Task<void>::spawn(*a, [token, &ran]() -> Task<void> {
        co_await sleepFor(1h);
        ++ran;
    });
    (void)Task<void>::spawn(mainQueue(), [token, &ran, &b]() -> Task<void> {
        // From here the task belongs to b although it was spawned on the main queue, so killing b
        // has to free it.
        co_await on(*b);
        co_await sleepFor(1h);
        ++ran;
    });
    // A task whose frame holds its actor, which holds its handle.
    auto actor = std::make_shared<SelfHeldActor>();
    // The closure owns actor, actor owns the handle in work, and the handle refers to this task.
    // Dropping the local pointer can't break that ring; destroying the suspended task does.
    actor->work = Task<void>::spawn(actor->executor, [actor, token, &ran]() -> Task<void> {
        co_await sleepFor(1h);
        ++ran;
    });
    std::weak_ptr<SelfHeldActor> actorGone = actor;
    // A mutex held by a sleeper on a, with one waiter on each executor.
    auto mutex = std::make_shared<AsyncMutex>();
    for (Executor* executor :
         {static_cast<Executor*>(a.get()), static_cast<Executor*>(b.get()), static_cast<Executor*>(a.get())}) {
        (void)Task<void>::spawn(*executor, [mutex, token, &ran]() -> Task<void> {
            // One of the three tasks gets the mutex and sleeps holding it. The other two remain
            // waiters, so they have to be freed from the mutex's own queue as well.
            AsyncMutex::Guard guard = co_await mutex->lock();
            co_await sleepFor(1h);
            ++ran;
        });
    }
    rt.runUntilIdle();
    // Elsewhere: a task on the main queue goes on, and one awaiting a killed task waits for good.
    auto awaited = Task<int>::spawn(actor->executor, []() -> Task<int> {
        co_await sleepFor(1h);
        co_return 1;
    });
    auto other = Task<int>::spawn(mainQueue(), [&ran]() -> Task<int> {
        co_await sleepFor(2h);
        co_return ++ran;
    });
    // Runs on an executor that survives but depends on a task that doesn't, so it must stay
    // unfinished rather than resume or fail.
    auto awaiting = Task<int>::spawn(mainQueue(), [awaited]() -> Task<int> { co_return co_await awaited; });
    rt.runUntilIdle();
    (void)Task<void>::spawn(*a, [token, &ran]() -> Task<void> {
        ++ran;
        co_return;
    });
    // Taken before the local pointer is dropped, since killExecutors still needs the address. The
    // executor stays alive through its own task until then, as the expired() check confirms.
    const SerialExecutor& actorExecutor = actor->executor;
    actor.reset();
    ASSERT_FALSE(actorGone.expired());

    rt.killExecutors({a.get(), b.get(), &actorExecutor});
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_TRUE(actorGone.expired());
    EXPECT_EQ(mutex.use_count(), 1);
    // Later work on a killed executor is discarded; the executors themselves may go at any time.
    a->enqueue([&ran] { ++ran; });
    // Passes the 1 h sleeps of the killed tasks and the 2 h sleep of other. Only other adds to
    // ran, so it returns 1 and the count stays 1.
    rt.advance(3h);
    EXPECT_TRUE(other.isFinished());
    EXPECT_EQ(other.get(), 1);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(awaiting.isFinished());
    EXPECT_FALSE(awaited.isFinished());
    a.reset();
    b.reset();
}

// The executor is created before either runtime. Each round it has to attach to the runtime now
// installed and be current there, so nothing from the destroyed first runtime may linger in it.
TEST(ManualRuntime, AnExecutorOutlivingItsRuntimeWorksWithTheNextOne) {
    SerialExecutor actor("long-lived");
    for (int round = 0; round < 2; ++round) {
        ManualRuntime rt;
        bool ran = false;
        actor.enqueue([&] { ran = actor.isCurrent(); });
        rt.runUntilIdle();
        EXPECT_TRUE(ran);
    }
}

TEST(ManualRuntime, AJobMayDestroyItsOwnExecutor) {
    ManualRuntime rt;
    auto actor = std::make_shared<SerialExecutor>("doomed");
    bool after = false;
    // Captures the pointer by reference, so the reset releases the only owner while the job is
    // still running. The rest of the closure must remain usable after that. If the second job ran,
    // it would turn after back to false.
    actor->enqueue([&actor, &after] {
        actor.reset();
        after = true;
    });
    actor->enqueue([&after] { after = false; });  // discarded with the executor
    rt.runUntilIdle();
    EXPECT_TRUE(after);
}

// An exception thrown by a job leaves through the call that was driving the queue. The second job
// shows that the failure doesn't leave the queue marked as busy.
TEST(ManualRuntime, ErrorsOfAJobReachTheTest) {
    ManualRuntime rt;
    mainQueue().enqueue([] { throw std::runtime_error("job failed"); });
    EXPECT_THROW(rt.runUntilIdle(), std::runtime_error);
    bool ran = false;
    mainQueue().enqueue([&] { ran = true; });
    rt.runUntilIdle();  // the queue still works
    EXPECT_TRUE(ran);
}

// Installing a runtime remembers the one before it, and destruction puts that one back, so scopes
// must end in reverse order of construction.
TEST(ManualRuntime, NestedRuntimesRestoreThePreviousOne) {
    ManualRuntime outer;
    {
        ManualRuntime inner;
        EXPECT_EQ(Runtime::installed(), &inner);
    }
    EXPECT_EQ(Runtime::installed(), &outer);
    EXPECT_EQ(ManualRuntime::installedManual(), &outer);
}

#if !defined(__SANITIZE_THREAD__)
TEST(ManualRuntimeDeathTest, ASyncBackOntoTheTestBodyStopsWithAMessage) {
    // This style runs the test binary again for the child process instead of continuing in a plain
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The test body is the main thread: while it waits in a sync, main cannot run a job.
    EXPECT_DEATH(
        {
            ManualRuntime rt;
            SerialExecutor actor("actor");
            actor.sync([] { mainQueue().sync([] {}); });
        },
        "sync onto busy executor com.apple.main-thread");
}

TEST(ManualRuntimeDeathTest, UsingAnExecutorWithNoRuntimeStopsWithAMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A runtime left installed would accept the job, and the process would not die.
    ASSERT_EQ(Runtime::installed(), nullptr);
    EXPECT_DEATH(mainQueue().enqueue([] {}), "no runtime installed");
}
#endif

}  // namespace
}  // namespace quillet
