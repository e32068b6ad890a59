/*
 * Checks the behaviour of tasks, mostly on a ManualRuntime, where spawned work waits until
 * runUntilIdle() or advance() drives it, so that order and elapsed time can be asserted exactly.
 * The usual path is to spawn a body, drive the runtime, then read the handle with get(), which is
 * allowed once the task has finished. The runtime is built before the first spawn because spawning
 * asks for the current one. One test uses real threads and polls instead, and the last one checks
 * misuse that ends the process.
 */
#include "platform/concurrency/task.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/threaded_runtime.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// The 10 ms sleep lets callers count awaits by the clock.
Task<int> addLater(int a, int b) {
    co_await sleepFor(10ms);
    co_return a + b;
}

// Ends with the task still on actor; the way back to the caller's queue is taken when the
// coroutine finishes.
Task<std::string> onActor(const Executor& actor) {
    co_await on(actor);
    co_return actor.isCurrent() ? "on actor" : "elsewhere";
}

// Yields first so that the error is raised in a later job than the one that began the await, and
// has to travel through the promise.
Task<void> failAfterYield() {
    co_await yieldNow();
    throw std::runtime_error("async failure");
}

// Has no task state of its own: it runs within the awaiting task's step and so reads that task's
// flag.
Task<bool> seesCancellation() { co_return TaskBase::isCurrentCancelled(); }

// What the type split leaves to the compiler: an async function is moved, never copied, and
// awaited only as an rvalue; a handle is copied and always names a task.
template <class T>
concept AwaitableAsLvalue = requires(T& t) {
    // Calls the operator by name because a co_await expression cannot stand outside a coroutine.
    // Task's operator is &&-qualified, so the call is ill-formed for an lvalue and the concept is
    // false.
    t.operator co_await();
};
static_assert(!std::is_copy_constructible_v<Task<int>> && std::is_nothrow_move_constructible_v<Task<int>>);
static_assert(!std::is_default_constructible_v<Task<int>> && !AwaitableAsLvalue<Task<int>>);
static_assert(std::is_copy_constructible_v<TaskHandle<int>> && !std::is_default_constructible_v<TaskHandle<int>>);
// The const case matters because a handle captured by value in a non-mutable lambda is const when
// awaited.
static_assert(AwaitableAsLvalue<TaskHandle<int>> && AwaitableAsLvalue<const TaskHandle<int>>);

TEST(Task, AStoredAsyncFunctionRunsOnlyWhenAwaited) {
    ManualRuntime rt;
    bool started = false;
    // The closure has to outlive the coroutine, which reaches started through it rather than
    // through a copy in its frame.
    auto five = [&]() -> Task<int> {
        started = true;
        co_return 5;
    };
    auto t = Task<int>::spawn(mainQueue(), [&]() -> Task<int> {
        Task<int> later = five();
        Task<int> moved = std::move(later);
        // Gives the stored function a chance to start on its own; a result of -1 would show that
        // it had.
        co_await yieldNow();
        const bool early = started;
        const int v = co_await std::move(moved);
        co_return early ? -1 : v;
    });
    rt.runUntilIdle();
    EXPECT_EQ(t.get(), 5);
}

TEST(Task, AsyncFunctionsRunInlineInTheAwaitingTask) {
    ManualRuntime rt;
    auto t = Task<int>::spawn(mainQueue(), []() -> Task<int> {
        int a = co_await addLater(1, 2);
        int b = co_await addLater(a, 10);
        co_return b;
    });
    // The first sleep ends at 10 ms and the second, begun at that moment, is due at 20 ms. At 15
    // ms the task is therefore inside the second call, and 5 ms more finishes it with 1 + 2 + 10 =
    // 13.
    rt.advance(15ms);
    EXPECT_FALSE(t.isFinished());
    rt.advance(5ms);
    ASSERT_TRUE(t.isFinished());
    EXPECT_EQ(t.get(), 13);
}

TEST(Task, AfterAnAsyncFunctionTheCallerIsBackOnItsExecutor) {
    ManualRuntime rt;
    SerialExecutor actor("actor");
    auto t = Task<std::string>::spawn(mainQueue(), [&]() -> Task<std::string> {
        // onActor finishes with the task's queue set to the actor's while the recorded return
        // queue is main's. The two differ, so the caller is queued on main instead of being
        // resumed in place.
        std::string inside = co_await onActor(actor);
        co_return inside + (mainQueue().isCurrent() ? ", back on main" : ", left on the actor");
    });
    rt.runUntilIdle();
    ASSERT_TRUE(t.isFinished());
    EXPECT_EQ(t.get(), "on actor, back on main");
}

TEST(Task, ErrorsPassThroughAwaits) {
    ManualRuntime rt;
    auto t = Task<std::string>::spawn(mainQueue(), []() -> Task<std::string> {
        try {
            // The exception is stored in the callee's promise and rethrown when the await takes
            // the result, which puts it inside this try block.
            co_await failAfterYield();
        } catch (const std::runtime_error& e) {
            // The text is copied into the promise's std::string while the exception object is
            // still alive.
            co_return e.what();
        }
        co_return "none";
    });
    rt.runUntilIdle();
    EXPECT_EQ(t.get(), "async failure");
}

TEST(Task, AnUncaughtErrorIsTheTasksResult) {
    ManualRuntime rt;
    // The error passes through two promises: failAfterYield's, then the root coroutine's, where
    // get() finds it. A task that ends by throwing counts as finished.
    auto t = Task<void>::spawn(mainQueue(), []() -> Task<void> { co_await failAfterYield(); });
    rt.runUntilIdle();
    ASSERT_TRUE(t.isFinished());
    EXPECT_THROW(t.get(), std::runtime_error);
}

TEST(Task, AsyncFunctionsShareTheirTasksCancellation) {
    ManualRuntime rt;
    std::vector<bool> seen;
    auto t = Task<void>::spawn(mainQueue(), [&]() -> Task<void> {
        seen.push_back(co_await seesCancellation());
        co_await yieldNow();
        seen.push_back(co_await seesCancellation());
        seen.push_back(TaskBase::isCurrentCancelled());
    });
    // Run the first step only, then cancel.
    rt.runUntilIdle();
    // Nothing has cancelled t, which has run to its end by now, so its three reads all give false.
    EXPECT_EQ(seen, (std::vector<bool>{false, false, false}));

    seen.clear();
    auto u = Task<void>::spawn(mainQueue(), [&]() -> Task<void> {
        seen.push_back(co_await seesCancellation());
        co_await yieldNow();
        seen.push_back(co_await seesCancellation());
    });
    // The queue holds u's first step, then this job. The yield puts the second step behind both,
    // so the flag is set exactly between the two reads.
    mainQueue().enqueue([&] { u.cancel(); });  // between its two steps
    rt.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    EXPECT_FALSE(TaskBase::isCurrentCancelled());  // outside any task
}

TEST(Task, CheckCancellationThrowsInACancelledTask) {
    ManualRuntime rt;
    auto t = Task<int>::spawn(mainQueue(), []() -> Task<int> {
        TaskBase::checkCancellation();
        co_return 1;
    });
    // Cancelling does not take the queued first step away: the body still starts, and its own
    // check is what throws.
    t.cancel();
    rt.runUntilIdle();
    EXPECT_THROW(t.get(), CancellationError);
    EXPECT_NO_THROW(TaskBase::checkCancellation());  // no running task
}

TEST(Task, SleepInATaskCancelledBeforehandThrowsAtOnce) {
    ManualRuntime rt;
    auto t = Task<int>::spawn(mainQueue(), []() -> Task<int> {
        co_await sleepFor(1h);
        co_return 1;
    });
    // The flag is set before the sleep begins, so the cancel hook is refused, no timer is queued
    // and the await throws in the same step. The clock assertion below confirms that no time had
    // to pass.
    t.cancel();
    rt.runUntilIdle();
    ASSERT_TRUE(t.isFinished());
    EXPECT_THROW(t.get(), CancellationError);
    EXPECT_EQ(Clock::now(), ManualRuntime::kInitialNow);
}

TEST(Task, CancellationErrorIsAQuilletError) {
    CancellationError e;
    const Error& base = e;
    EXPECT_STREQ(base.what(), "CancellationError()");
}

TEST(Task, DroppingTheHandlesDoesNotCancelAndTheFrameGoesWhenDone) {
    ManualRuntime rt;
    auto token = std::make_shared<int>(0);
    bool finished = false;
    {
        auto t = Task<void>::spawn(mainQueue(), [token, &finished]() -> Task<void> {
            co_await sleepFor(1s);
            finished = !TaskBase::isCurrentCancelled();
        });
    }
    // One count is this variable and the other is the lambda's capture, held by the task's state.
    // The handle is gone, so the queued job is what keeps that state alive.
    EXPECT_EQ(token.use_count(), 2);  // the body lives while the task is scheduled
    // The body has not started yet. Its first step runs within this call and sets the sleep's
    // deadline 1 s ahead, which the same call then reaches.
    rt.advance(1s);
    EXPECT_TRUE(finished);
    EXPECT_EQ(token.use_count(), 1);  // body and frame gone
}

TEST(Task, FrameLocalsAreDestroyedWithTheFrame) {
    ManualRuntime rt;
    auto token = std::make_shared<int>(0);
    {
        // A weak capture adds nothing to use_count, so the second count below can come from the
        // frame's local alone.
        auto t = Task<void>::spawn(mainQueue(), [weak = std::weak_ptr<int>(token)]() -> Task<void> {
            auto local = weak.lock();
            co_await sleepFor(1h);
        });
        rt.runUntilIdle();
        EXPECT_EQ(token.use_count(), 2);  // the suspended frame holds it
        // The cancellation throws out of the sleep, and unwinding the coroutine destroys local.
        t.cancel();
        rt.runUntilIdle();
        EXPECT_TRUE(t.isFinished());
    }
    EXPECT_EQ(token.use_count(), 1);
}

TEST(Task, APlainBodyIsWrapped) {
    ManualRuntime rt;
    SerialExecutor actor("actor");
    // The lambda returns an int rather than a Task, so it is run inside a small coroutine made for
    // it, on the actor like any other body.
    auto t = Task<int>::spawn(actor, [&] { return actor.isCurrent() ? 7 : -1; });
    auto v = Task<void>::spawn(actor, [] {});
    rt.runUntilIdle();
    EXPECT_EQ(t.get(), 7);
    EXPECT_TRUE(v.isFinished());
}

TEST(Task, DetachedRunsOnTheGlobalExecutor) {
    ManualRuntime rt;
    auto t = Task<bool>::detached([]() -> Task<bool> { co_return globalExecutor().isCurrent(); });
    rt.runUntilIdle();
    EXPECT_TRUE(t.get());
}

TEST(Task, CopiedHandlesShareOneTask) {
    ManualRuntime rt;
    auto t = Task<int>::spawn(mainQueue(), []() -> Task<int> {
        co_await sleepFor(1s);
        co_return 3;
    });
    TaskHandle<int> copy = t;
    // Brings the task into its sleep, so that the cancellation has a suspension to wake.
    rt.runUntilIdle();
    copy.cancel();
    // The flag shows through the other handle at once, but finishing takes another run, because
    // the hook queues the wake-up.
    EXPECT_TRUE(t.isCancelled());
    rt.runUntilIdle();
    EXPECT_TRUE(t.isFinished());
}

TEST(Task, EveryAwaiterOfAnUnfinishedTaskGetsItsValue) {
    ManualRuntime rt;
    auto shared = Task<std::string>::spawn(mainQueue(), []() -> Task<std::string> {
        co_await sleepFor(1s);
        co_return "measured";
    });
    std::vector<TaskHandle<std::string>> awaiters;
    for (int i = 0; i < 3; ++i) {
        awaiters.push_back(Task<std::string>::spawn(mainQueue(), [shared]() -> Task<std::string> {
            std::string value = co_await shared;
            co_return value;
        }));
    }
    // shared was spawned first and is asleep when the three awaiters reach it, so they are put on
    // its waiting list.
    rt.runUntilIdle();
    for (const auto& a : awaiters) EXPECT_FALSE(a.isFinished());
    rt.advance(1s);
    // Awaiting a handle copies the value rather than moving it out, so three awaiters and the
    // later get() can all read it.
    for (const auto& a : awaiters) EXPECT_EQ(a.get(), "measured");
    EXPECT_EQ(shared.get(), "measured") << "the value stays for later awaiters";
}

TEST(Task, AChildIsCancelledWhenItsLastHandleGoesUnfinished) {
    ManualRuntime rt;
    bool childCancelled = false;
    auto parent = Task<void>::spawn(mainQueue(), [&]() -> Task<void> {
        {
            auto child = Task<void>::spawnChild(mainQueue(), [&]() -> Task<void> {
                try {
                    co_await sleepFor(1h);
                } catch (const CancellationError&) {
                    childCancelled = true;
                }
            });
            // The child's first step was queued before this yield's resume, so the child is asleep
            // by the time its handle goes at the end of the block.
            co_await yieldNow();  // the child starts and sleeps
        }
        // The token's cancel has queued the child's wake-up ahead of this resume, so the child
        // catches its error before the parent ends.
        co_await yieldNow();
    });
    rt.runUntilIdle();
    EXPECT_TRUE(parent.isFinished());
    EXPECT_TRUE(childCancelled);
    EXPECT_EQ(Clock::now(), ManualRuntime::kInitialNow);
}

TEST(Task, AChildWhoseHandleIsKeptRunsUncancelled) {
    ManualRuntime rt;
    auto parent = Task<std::string>::spawn(mainQueue(), []() -> Task<std::string> {
        auto child = Task<std::string>::spawnChild(mainQueue(), []() -> Task<std::string> {
            const bool cancelledAtStart = TaskBase::isCurrentCancelled();
            co_await sleepFor(1s);
            co_return cancelledAtStart ? "cancelled at start" : "slept";
        });
        // child stays in the parent's frame during the wait, and its token with it. The token goes
        // when the parent ends, by which time the child has finished and is not cancelled.
        co_return co_await child;
    });
    rt.runUntilIdle();
    EXPECT_FALSE(parent.isFinished()) << "the child sleeps";
    rt.advance(1s);
    ASSERT_TRUE(parent.isFinished());
    EXPECT_EQ(parent.get(), "slept");
}

TEST(Task, AChildOfACancelledParentStartsCancelled) {
    ManualRuntime rt;
    auto parent = Task<bool>::spawn(mainQueue(), []() -> Task<bool> {
        // The parent's flag is already set, so registering the child cancels it before its first
        // step is queued.
        auto child = Task<bool>::spawnChild([]() -> Task<bool> { co_return TaskBase::isCurrentCancelled(); });
        // Waiting for another task installs no cancel hook, so the cancelled parent still waits
        // and receives the child's value.
        co_return co_await child;
    });
    parent.cancel();
    rt.runUntilIdle();
    EXPECT_TRUE(parent.get());
}

TEST(Task, SpawnedTasksAreNotChildren) {
    ManualRuntime rt;
    // Optional because a handle has no empty state and this one is filled in only when outer runs.
    std::optional<TaskHandle<bool>> inner;
    auto outer = Task<void>::spawn(mainQueue(), [&]() -> Task<void> {
        inner = Task<bool>::spawn(mainQueue(), []() -> Task<bool> {
            co_await yieldNow();
            co_return TaskBase::isCurrentCancelled();
        });
        co_return;
    });
    // outer is cancelled before it starts, yet its body still runs and spawns inner. spawn()
    // passes no parent, so the flag does not reach inner, even across its yield.
    outer.cancel();
    rt.runUntilIdle();
    EXPECT_FALSE(inner->get());
}

TEST(Task, YieldLetsOtherJobsRunFirst) {
    ManualRuntime rt;
    std::vector<std::string> ran;
    auto t = Task<void>::spawn(mainQueue(), [&]() -> Task<void> {
        ran.push_back("task 1");
        mainQueue().enqueue([&] { ran.push_back("job"); });
        // The rest of the task is queued behind the job added just above, which gives the order
        // asserted below.
        co_await yieldNow();
        ran.push_back("task 2");
    });
    rt.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"task 1", "job", "task 2"}));
}

TEST(Task, AHopToTheCurrentExecutorDoesNotSuspend) {
    ManualRuntime rt;
    std::vector<std::string> ran;
    auto t = Task<void>::spawn(mainQueue(), [&]() -> Task<void> {
        mainQueue().enqueue([&] { ran.push_back("job"); });
        // The task is already on this queue, so the await goes on within the same step. Had it
        // suspended, the job queued before it would have run first.
        co_await on(mainQueue());
        ran.push_back("task");
    });
    rt.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"task", "job"}));
}

TEST(Task, ASleepAfterAHopWakesOnTheNewExecutor) {
    ManualRuntime rt;
    SerialExecutor actor("actor");
    auto t = Task<bool>::spawn(mainQueue(), [&]() -> Task<bool> {
        co_await on(actor);
        // The hop changed the task's queue to the actor's, and the sleep puts its timer on
        // whichever queue the task has at that moment.
        co_await sleepFor(5ms);
        co_return actor.isCurrent();
    });
    rt.advance(5ms);
    EXPECT_TRUE(t.get());
}

Task<int> immediate(int i) { co_return i; }

TEST(Task, ManyImmediateAwaitsDoNotGrowTheStack) {
    ManualRuntime rt;
    auto t = Task<long>::spawn(mainQueue(), []() -> Task<long> {
        long sum = 0;
        // Each await hands over through the loop in resumeHere, so one resume has returned before
        // the next begins. Nested resumes would need stack space in proportion to the million
        // awaits.
        for (int i = 0; i < 1'000'000; ++i) sum += co_await immediate(1);
        co_return sum;
    });
    rt.runUntilIdle();
    EXPECT_EQ(t.get(), 1'000'000);
}

TEST(Task, TasksOnTheThreadedRuntimeFinishAndReleaseTheirFrames) {
    auto token = std::make_shared<int>(0);
    {
        // The inner scope destroys the handles, then the executors, then the runtime before the
        // count is read.
        ThreadedRuntime rt;
        SerialExecutor a("a");
        SerialExecutor b("b");
        std::vector<TaskHandle<int>> tasks;
        for (int i = 0; i < 50; ++i) {
            // Odd tasks start on a and hop to b, even ones the other way: task 3 goes from a to b,
            // task 4 from b to a. The two queues thus hand tasks to each other in both directions.
            tasks.push_back(Task<int>::spawn(i % 2 ? a : b, [&a, &b, token, i]() -> Task<int> {
                co_await on(i % 2 ? b : a);
                co_await sleepFor(1ms);
                co_await on(globalExecutor());
                co_return i;
            }));
        }
        // This thread is not a coroutine and cannot await, and get() on an unfinished task would
        // stop the process, so it polls.
        for (auto& t : tasks) {
            while (!t.isFinished()) std::this_thread::sleep_for(1ms);
        }
        for (int i = 0; i < 50; ++i) EXPECT_EQ(tasks[i].get(), i);
    }
    // Every body captured a copy of token, so a count of 1 means that all fifty bodies were
    // released.
    EXPECT_EQ(token.use_count(), 1);
}

#if !defined(__SANITIZE_THREAD__)
TEST(TaskDeathTest, MisuseLeftToRunTimeStopsWithAMessage) {
    // In this style the child process starts the test binary afresh instead of only forking, which
    // suits a process that may have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            ManualRuntime rt;
            auto t = Task<int>::spawn(mainQueue(), [] { return 1; });
            (void)t.get();
        },
        "TaskHandle::get\\(\\) before the task finished");
    EXPECT_DEATH(
        {
            ManualRuntime rt;
            auto t = Task<void>::spawn(mainQueue(), []() -> Task<void> {
                Task<int> once = immediate(1);
                // The await takes the frame out of once and leaves it empty, so the second await
                // below finds no coroutine to start and stops the process.
                co_await std::move(once);
                co_await std::move(once);
            });
            rt.runUntilIdle();
        },
        "already awaited or moved from");
}
#endif

}  // namespace
}  // namespace quillet
