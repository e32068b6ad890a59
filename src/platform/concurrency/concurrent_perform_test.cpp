#include "platform/concurrency/concurrent_perform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

TEST(ConcurrentPerform, ManualRuntimeRunsInIndexOrder) {
    ManualRuntime runtime;
    std::vector<int> order;
    concurrentPerform(5, [&](int i) { order.push_back(i); });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    concurrentPerform(0, [&](int) { order.push_back(-1); });
    EXPECT_EQ(order.size(), 5u);
}

TEST(ConcurrentPerform, EveryIterationRunsOnceOnAnyPoolSize) {
    for (const int workers : {0, 1, 3, 8}) {
        ScopedWorkerPool scoped(workers);
        for (const int n : {1, 2, 7, 100}) {
            std::vector<std::atomic<int>> runs(static_cast<std::size_t>(n));
            concurrentPerform(n, [&](int i) { runs[static_cast<std::size_t>(i)].fetch_add(1); });
            for (int i = 0; i < n; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << workers << " " << n;
        }
    }
}

TEST(ConcurrentPerform, AnIterationsExceptionReachesTheCallerAfterTheJoin) {
    ScopedWorkerPool scoped(3);
    std::atomic<int> finished{0};
    EXPECT_THROW(concurrentPerform(20,
                                   [&](int i) {
                                       if (i == 4) throw std::runtime_error("iteration");
                                       finished.fetch_add(1);
                                   }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 19);
    // The pool is usable afterwards.
    std::atomic<int> again{0};
    concurrentPerform(10, [&](int) { again.fetch_add(1); });
    EXPECT_EQ(again.load(), 10);
}

}  // namespace
}  // namespace quillet
