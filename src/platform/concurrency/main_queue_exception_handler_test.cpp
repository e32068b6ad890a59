/*
 * Checks which exceptions the installed handler receives and which still leave the runner, by
 * queueing jobs that throw. Most cases drain a manual runtime on the test's own thread, so an
 * escaping exception reaches EXPECT_THROW; the last uses a threaded runtime and waits on a
 * condition variable.
 */
#include "platform/concurrency/main_queue_exception_handler.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/concurrency/executor.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/threaded_runtime.h"

namespace quillet {
namespace {

// Installs a handler for one test and puts the previous one back.
class ScopedHandler {
public:
    explicit ScopedHandler(MainQueueExceptionHandler handler)
        : previous_(setMainQueueExceptionHandler(std::move(handler))) {}
    // Nested scopes must end in reverse order, as each puts back what it found.
    ~ScopedHandler() { setMainQueueExceptionHandler(std::move(previous_)); }

private:
    MainQueueExceptionHandler previous_;
};

std::string messageOf(std::exception_ptr error) {
    try {
        // Rethrowing is the way to reach the object behind an exception_ptr; one not derived from
        // std::exception passes on to the caller.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST(MainQueueExceptionHandler, WithoutHandlerTheExceptionLeavesTheRunner) {
    ManualRuntime rt;
    mainQueue().enqueue([] { throw std::runtime_error("boom"); });
    EXPECT_THROW(rt.runUntilIdle(), std::runtime_error);
}

TEST(MainQueueExceptionHandler, TheHandlerTakesTheExceptionAndTheLoopGoesOn) {
    ManualRuntime rt;
    std::vector<std::string> seen;
    bool wasMain = false;
    ScopedHandler handler([&](std::exception_ptr error) {
        wasMain = isMainThread();
        seen.push_back(messageOf(error));
    });
    bool nextRan = false;
    mainQueue().enqueue([] { throw std::runtime_error("first"); });
    mainQueue().enqueue([&] { nextRan = true; });
    mainQueue().enqueueAfter(std::chrono::seconds(1), [] { throw std::logic_error("timed"); });
    rt.runUntilIdle();
    // The drain above leaves the clock alone, so seen holds only "first" until this step makes the
    // one-second job due.
    rt.advance(std::chrono::seconds(1));
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "timed"}));
    EXPECT_TRUE(nextRan);
    EXPECT_TRUE(wasMain);
}

TEST(MainQueueExceptionHandler, OtherQueuesAreNotCovered) {
    ManualRuntime rt;
    int calls = 0;
    ScopedHandler handler([&](std::exception_ptr) { ++calls; });
    SerialExecutor actor("actor");
    actor.enqueue([] { throw std::runtime_error("actor"); });
    // The manual runtime calls a serial queue's job directly, without runMainQueueJob, so the
    // handler count stays 0.
    EXPECT_THROW(rt.runUntilIdle(), std::runtime_error);
    EXPECT_EQ(calls, 0);
}

TEST(MainQueueExceptionHandler, WhatTheHandlerRethrowsLeavesTheRunner) {
    ManualRuntime rt;
    ScopedHandler handler([](std::exception_ptr error) { std::rethrow_exception(error); });
    // An int shows that the catch-all and the exception_ptr keep the thrown type.
    mainQueue().enqueue([] { throw 42; });
    EXPECT_THROW(rt.runUntilIdle(), int);
}

TEST(MainQueueExceptionHandler, TheThreadedMainQueueGoesOnToo) {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> seen;
    bool nextRan = false;
    ScopedHandler handler([&](std::exception_ptr error) {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back(messageOf(error));
    });
    {
        // Declared after the handler and the state it captures, so the runtime is destroyed before
        // them.
        ThreadedRuntime rt;
        mainQueue().enqueue([] { throw std::runtime_error("threaded"); });
        mainQueue().enqueue([&] {
            std::lock_guard<std::mutex> lock(m);
            nextRan = true;
            cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(m);
        // Waiting releases m, which both the handler and the second job need; the predicate also
        // covers a job that finished before the wait began.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return nextRan; }));
    }
    EXPECT_EQ(seen, std::vector<std::string>{"threaded"});
}

}  // namespace
}  // namespace quillet
