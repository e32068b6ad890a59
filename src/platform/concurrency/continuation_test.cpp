/*
 * Drives tasks through withContinuation on a ManualRuntime, whose jobs run only when the test runs
 * the loop. A test can therefore stop while a task is suspended, resume, drop or cancel it from
 * outside, and then run it on to see the result. Parked carries the continuation out of the body
 * for that purpose.
 */
#include "platform/concurrency/continuation.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// Keeps the continuation that the body hands over, as callback-style code would.
template <class T>
struct Parked {
    std::optional<Continuation<T>> continuation;
    auto park() {
        // The lambda keeps a pointer to this Parked, which must stay in place until the body has
        // run. Moving the argument in leaves Parked with the only copy.
        return [this](Continuation<T> c) { continuation.emplace(std::move(c)); };
    }
};

TEST(Continuation, ResumesOnTheTasksExecutorWithTheValueOrTheError) {
    ManualRuntime rt;
    SerialExecutor actor("test.continuation.actor");
    Parked<std::string> parked;
    bool onActor = false;
    auto t = Task<std::string>::spawn(actor, [&]() -> Task<std::string> {
        std::string v = co_await withContinuation<std::string>(parked.park());
        onActor = actor.isCurrent();
        co_return v;
    });
    // Runs the task up to its suspension; the body has been called by then, so the continuation is
    // parked.
    rt.runUntilIdle();
    ASSERT_TRUE(parked.continuation);
    EXPECT_FALSE(t.isFinished());
    // From the main queue, as a delegate's callback would.
    parked.continuation->resume("done");
    // The resume only schedules the task on the actor's queue; its code goes on once the loop
    // runs.
    rt.runUntilIdle();
    ASSERT_TRUE(t.isFinished());
    EXPECT_EQ(t.get(), "done");
    EXPECT_TRUE(onActor);

    Parked<int> failing;
    auto f =
        Task<int>::spawn(mainQueue(), [&]() -> Task<int> { co_return co_await withContinuation<int>(failing.park()); });
    rt.runUntilIdle();
    // An exception_ptr selects the error overload; await_resume rethrows it inside the task, and
    // get() passes it on.
    failing.continuation->resume(std::make_exception_ptr(std::runtime_error("refused")));
    rt.runUntilIdle();
    EXPECT_THROW(f.get(), std::runtime_error);
}

TEST(Continuation, AResumeInsideTheBodyGoesOnWithoutSuspendingAndASecondOneIsIgnoredAndCounted) {
    ManualRuntime rt;
    const std::uint64_t before = continuationIgnoredResumeCount();
    std::optional<Continuation<void>> kept;
    bool resumedVoid = false;
    auto t = Task<int>::spawn(mainQueue(), [&]() -> Task<int> {
        // The first resume marks the state before await_suspend looks at it, so the task does not
        // suspend; the second leaves the value at 1.
        const int v = co_await withContinuation<int>([](Continuation<int> c) {
            c.resume(1);
            c.resume(2);
        });
        co_await withContinuation<void>([&](Continuation<void> c) {
            // This copy keeps the state alive after the await, so that the late resume below still
            // has something to be counted on.
            kept.emplace(c);
            c.resume();
        });
        resumedVoid = true;
        co_return v;
    });
    rt.runUntilIdle();
    ASSERT_TRUE(t.isFinished());
    EXPECT_EQ(t.get(), 1);
    EXPECT_TRUE(resumedVoid);
    kept->resume();
    EXPECT_EQ(kept->ignoredResumeCount(), 1u);
    // One from c.resume(2) and one from kept->resume(). The difference is taken because other
    // tests in the process add to the same counter.
    EXPECT_EQ(continuationIgnoredResumeCount() - before, 2u);
}

TEST(Continuation, DroppingEveryCopyUnresumedResumesWithAnError) {
    ManualRuntime rt;
    Parked<int> parked;
    auto t =
        Task<int>::spawn(mainQueue(), [&]() -> Task<int> { co_return co_await withContinuation<int>(parked.park()); });
    rt.runUntilIdle();
    EXPECT_FALSE(t.isFinished());
    // The last copy goes, and the handle's destructor delivers the error.
    parked.continuation.reset();
    rt.runUntilIdle();
    ASSERT_TRUE(t.isFinished());
    EXPECT_THROW(t.get(), ContinuationDroppedError);
}

TEST(Continuation, CancellingTheWaitingTaskCallsTheHandlerOnceWhichMayResumeIt) {
    ManualRuntime rt;
    Parked<int> parked;
    int cancels = 0;
    auto t = Task<int>::spawn(mainQueue(), [&]() -> Task<int> {
        co_return co_await withContinuation<int>(parked.park(), [&] {
            ++cancels;
            parked.continuation->resume(std::make_exception_ptr(CancellationError()));
        });
    });
    rt.runUntilIdle();
    t.cancel();
    // Comes before the task has run again, so await_resume has not yet cleared the hook; the
    // handler must still not run twice.
    t.cancel();
    rt.runUntilIdle();
    ASSERT_TRUE(t.isFinished());
    EXPECT_EQ(cancels, 1);
    EXPECT_THROW(t.get(), CancellationError);

    // Already cancelled when it waits: the handler runs at once, after the body.
    std::vector<std::string> order;
    Parked<int> late;
    auto u = Task<int>::spawn(mainQueue(), [&]() -> Task<int> {
        // Gives the cancellation time to be in place before the continuation is awaited.
        co_await yieldNow();
        co_return co_await withContinuation<int>(
            [&](Continuation<int> c) {
                order.push_back("body");
                late.continuation.emplace(c);
            },
            [&] {
                order.push_back("cancel");
                // Runs inside await_suspend, so the task goes on with 7 without suspending. Were
                // the handler called before the body, the optional would still be empty here.
                late.continuation->resume(7);
            });
    });
    u.cancel();
    rt.runUntilIdle();
    ASSERT_TRUE(u.isFinished());
    EXPECT_EQ(u.get(), 7);
    EXPECT_EQ(order, (std::vector<std::string>{"body", "cancel"}));
}

TEST(Continuation, AResumeFromAnotherThreadReachesTheWaitingTask) {
    ManualRuntime rt;
    std::thread worker;
    auto t = Task<int>::spawn(mainQueue(), [&]() -> Task<int> {
        // The thread may resume before or after the task has suspended; the state's mutex settles
        // which, and either way 42 arrives. Its copy of c outlives the body's parameter.
        co_return co_await withContinuation<int>(
            [&](Continuation<int> c) { worker = std::thread([c] { c.resume(42); }); });
    });
    // runUntilIdle could return before the thread has posted anything, so this waits for the
    // result itself.
    ASSERT_TRUE(rt.runUntil([&] { return t.isFinished(); }, 10s));
    worker.join();
    EXPECT_EQ(t.get(), 42);
}

}  // namespace
}  // namespace quillet
