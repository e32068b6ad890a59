/*
 * Exercises the runtime with real threads and the machine's clocks. Each test builds its own
 * runtime and posts jobs through executors, which may run at any moment from then on. Tests
 * therefore wait for an outcome, by polling with waitUntil() or by blocking in runMain(), before
 * they look at the results.
 */
#include "platform/concurrency/threaded_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/concurrency/executor.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// The predicate is tested before the deadline, so one that already holds returns true without
// sleeping.
template <class P>
bool waitUntil(P predicate, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

TEST(ThreadedRuntime, RunMainRunsTheMainQueueOnTheCallingThreadUntilStopped) {
    ThreadedRuntime rt(ThreadedRuntime::Options{.mainOnCallingThread = true});
    const auto caller = std::this_thread::get_id();
    EXPECT_FALSE(isMainThread());  // not while the loop is not running
    std::atomic<bool> onCaller{false}, wasMain{false};
    SerialExecutor actor("actor");
    actor.enqueue([&] {
        mainQueue().enqueue([&] {
            onCaller = std::this_thread::get_id() == caller;
            wasMain = isMainThread();
            rt.stopMain();
        });
    });
    // The main job may be posted before or after the loop starts: it waits in the queue, and since
    // it alone requests the stop, the stop always comes while the loop runs.
    rt.runMain();
    EXPECT_TRUE(onCaller);
    EXPECT_TRUE(wasMain);
}

TEST(ThreadedRuntime, TheClocksAreTheMachines) {
    ThreadedRuntime rt;
    EXPECT_NEAR(Clock::secondsSince1970(), detail::realSecondsSince1970(), 1.0);
    const auto a = Clock::now();
    blockFor(2ms);
    EXPECT_GE(Clock::now() - a, 2ms);
    EXPECT_GT(CACurrentMediaTime(), 0.0);
}

TEST(ThreadedRuntime, AJobMayDestroyItsOwnExecutor) {
    ThreadedRuntime rt;
    auto actor = std::make_shared<SerialExecutor>("doomed");
    std::atomic<bool> after{false};
    auto* raw = actor.get();
    // The job owns the only shared_ptr, so reset() destroys the executor on its own thread; that
    // thread cannot join itself, so close() detaches it.
    raw->enqueue([a = std::move(actor), &after]() mutable {
        a.reset();  // the executor's thread closes its own queue
        after = true;
    });
    EXPECT_TRUE(waitUntil([&] { return after.load(); }));
}

TEST(ThreadedRuntime, TheGlobalExecutorRunsJobsInParallel) {
    ThreadedRuntime rt(ThreadedRuntime::Options{.globalThreads = 2});
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    std::atomic<int> met{0};
    for (int i = 0; i < 2; ++i) {
        globalExecutor().enqueue([&] {
            std::unique_lock<std::mutex> lock(m);
            ++arrived;
            cv.notify_all();
            // Each job holds its thread until the other arrives. With a single thread the first
            // would time out at arrived == 1, the second would pass, and met would stop at 1.
            if (cv.wait_for(lock, 5s, [&] { return arrived == 2; })) ++met;
        });
    }
    EXPECT_TRUE(waitUntil([&] { return met == 2; }));
}

TEST(ThreadedRuntime, DestroyingTheRuntimeDiscardsWorkNotYetDue) {
    auto token = std::make_shared<int>(0);
    std::atomic<bool> ran{false};
    {
        ThreadedRuntime rt;
        SerialExecutor actor("actor");
        actor.enqueueAfter(1h, [token, &ran] { ran = true; });
        mainQueue().enqueueAfter(1h, [token, &ran] { ran = true; });
    }
    EXPECT_FALSE(ran);
    // Back to 1 means the discarded jobs were destroyed too, releasing both captured copies of the
    // token.
    EXPECT_EQ(token.use_count(), 1);
}

TEST(ThreadedRuntime, ManyProducersKeepPerProducerOrder) {
    ThreadedRuntime rt;
    SerialExecutor actor("actor");
    constexpr int kProducers = 4, kEach = 2000;
    std::vector<int> last(kProducers, -1);  // touched only on the actor
    std::atomic<bool> ordered{true};
    std::atomic<int> done{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kEach; ++i) {
                actor.enqueue([&, p, i] {
                    // Producers interleave freely, so order is checked per producer: after job 4
                    // of one, the next from it must be 5.
                    if (last[p] != i - 1) ordered = false;
                    last[p] = i;
                    ++done;
                });
            }
        });
    }
    for (auto& t : producers) t.join();
    EXPECT_TRUE(waitUntil([&] { return done == kProducers * kEach; }));
    EXPECT_TRUE(ordered);
}

}  // namespace
}  // namespace quillet
