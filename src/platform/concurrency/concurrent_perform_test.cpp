/*
 * Checks a parallel loop three ways: on a ManualRuntime, on WorkerPools the tests make, and on the
 * process's shared pool under a ThreadedRuntime. Loop bodies report their thread to a ThreadsSeen,
 * which holds the first few back until enough distinct threads have come. That makes the number of
 * threads a loop used something a test can assert, instead of leaving it to scheduling.
 */
#include "platform/concurrency/concurrent_perform.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/threaded_runtime.h"

namespace quillet {
namespace {

TEST(ConcurrentPerform, ManualRuntimeRunsInIndexOrder) {
    ManualRuntime runtime;
    std::vector<int> order;
    // The body appends to a plain vector with no lock although four threads are asked for, so this
    // relies on the iterations running one at a time.
    concurrentPerform(
        5, [&](int i) { order.push_back(i); }, 4);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    concurrentPerform(
        0, [&](int) { order.push_back(-1); }, 4);
    // A call for a count of zero would have appended -1 and made the size 6.
    EXPECT_EQ(order.size(), 5u);
}

TEST(ConcurrentPerform, EveryIterationRunsOnceOnAnyPoolSize) {
    for (const int workers : {0, 1, 3, 8}) {
        ScopedWorkerPool scoped(workers);
        for (const int n : {1, 2, 7, 100}) {
            // One counter per index: a single total would miss one iteration run twice while
            // another was skipped.
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(n));
            concurrentPerform(
                n, [&](int i) { runs[static_cast<std::size_t>(i)].fetch_add(1); }, 1);
            for (int i = 0; i < n; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << workers << " " << n;
        }
    }
}

TEST(ConcurrentPerform, AnIterationsExceptionReachesTheCallerAfterTheJoin) {
    ScopedWorkerPool scoped(3);
    std::atomic<int> finished{0};
    EXPECT_THROW(concurrentPerform(
                     20,
                     [&](int i) {
                         if (i == 4) throw std::runtime_error("iteration");
                         finished.fetch_add(1);
                     },
                     1),
                 std::runtime_error);
    // Index 4 throws before it counts, so 19 of 20 means that the error stopped no other iteration
    // and that all had ended before the throw reached the caller.
    EXPECT_EQ(finished.load(), 19);
    // The pool is usable afterwards.
    std::atomic<int> again{0};
    concurrentPerform(
        10, [&](int) { again.fetch_add(1); }, 1);
    EXPECT_EQ(again.load(), 10);
}

// The threads that ran a loop's iterations. The first `meet` of them wait for each other, so
// that the loop has spread over that many before it goes on.
class ThreadsSeen {
public:
    explicit ThreadsSeen(std::size_t meet) : meet_(meet) {}
    void note() {
        std::unique_lock lock(mutex_);
        // Only a thread's first call can wait. The insert comes before the size check, so a thread
        // beyond meet_ passes straight through but still raises count(), which lets a test notice
        // one thread too many.
        if (!ids_.insert(std::this_thread::get_id()).second || ids_.size() > meet_) return;
        met_.notify_all();
        // With meet_ at 3, two threads wait here and the third wakes them. There is no timeout: a
        // loop that never gets that many threads hangs the test.
        met_.wait(lock, [&] { return ids_.size() >= meet_; });
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return ids_.size();
    }
    bool onlyCaller(std::thread::id caller) {
        std::lock_guard lock(mutex_);
        return ids_ == std::set<std::thread::id>{caller};
    }

private:
    std::mutex mutex_;
    std::condition_variable met_;
    std::set<std::thread::id> ids_;
    std::size_t meet_;
};

TEST(ConcurrentPerform, APoolOnDemandStartsOnlyTheWorkersALoopMayUse) {
    WorkerPool pool(6, true);
    EXPECT_EQ(pool.workerCount(), 0);
    // A meeting of one never blocks, as the first insert already fulfils it.
    ThreadsSeen alone(1);
    pool.perform(
        200, [&](int) { alone.note(); }, 0);
    EXPECT_EQ(pool.workerCount(), 0);
    EXPECT_TRUE(alone.onlyCaller(std::this_thread::get_id()));
    // One iteration is the caller's: a loop of two needs one worker, however many it may have.
    pool.perform(
        2, [](int) {}, 5);
    EXPECT_EQ(pool.workerCount(), 1);
    ThreadsSeen three(3);
    pool.perform(
        200, [&](int) { three.note(); }, 2);
    // The worker from the loop before is kept and one is added; with the caller that makes the
    // three threads that `three` waits for.
    EXPECT_EQ(pool.workerCount(), 2);
    EXPECT_EQ(three.count(), 3u);
    // Never beyond its size.
    pool.perform(
        200, [](int) {}, 100);
    EXPECT_EQ(pool.workerCount(), 6);
}

TEST(ConcurrentPerform, AWideLoopsWorkersSitOutANarrowerOne) {
    WorkerPool pool(6);
    for (const int workers : {0, 1, 2}) {
        // The caller takes part too, so two workers mean a meeting of three.
        ThreadsSeen seen(static_cast<std::size_t>(workers) + 1);
        pool.perform(
            2000, [&](int) { seen.note(); }, workers);
        EXPECT_EQ(seen.count(), static_cast<std::size_t>(workers) + 1) << workers;
    }
}

TEST(ConcurrentPerform, TheProcessPoolLendsOneWorkerFewerThanTheLoopsThreads) {
    // The threaded runtime: the process's pool runs the loop.
    ThreadedRuntime runtime;
    ThreadsSeen alone(1);
    concurrentPerform(
        200, [&](int) { alone.note(); }, 1);
    EXPECT_TRUE(alone.onlyCaller(std::this_thread::get_id()));
    // Capped by the host's CPUs, so that the meeting is not set higher than they allow.
    const int threads = std::min(3, hostThreadCount());
    ThreadsSeen seen(static_cast<std::size_t>(threads));
    concurrentPerform(
        500, [&](int) { seen.note(); }, threads);
    EXPECT_EQ(seen.count(), static_cast<std::size_t>(threads));
    EXPECT_LE(WorkerPool::shared().workerCount(), threads - 1);
}

TEST(ConcurrentPerform, TheHostsThreadsFollowTheAffinity) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(hostThreadCount(), CPU_COUNT(&all));
    // This thread alone on its first CPU, as `taskset` would start the process.
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const int narrowed = hostThreadCount();
    // Restored before the check, since this thread and those it starts later would otherwise stay
    // on one CPU.
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(narrowed, 1);
}

}  // namespace
}  // namespace quillet
