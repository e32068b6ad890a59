// Helpers for tests that run the same contract on both runtimes (header only, no gtest).
//
//   template <class H> class MyTest : public ::testing::Test { protected: H h; };
//   using Runtimes = ::testing::Types<ManualHarness, ThreadedHarness>;
//
// waitFor(predicate) drives the runtime until predicate() holds: the manual harness runs due
// work and moves its clock from deadline to deadline; the threaded one polls in real time.
#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/concurrency/executor.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/threaded_runtime.h"

namespace quillet::testing {

// Spawns the task on the main queue, runs the manual runtime until nothing is due and gives the
// task's value, or rethrows its error; a task still waiting then fails the test (thrown).
template <class F>
auto runToEnd(ManualRuntime& runtime, F&& entry) {
    using T = typename std::invoke_result_t<F&>::value_type;
    auto handle = Task<T>::spawn(mainQueue(), std::forward<F>(entry));
    runtime.runUntilIdle();
    if (!handle.isFinished()) throw std::logic_error("the task still waits when the runtime has nothing left to run");
    return handle.get();
}

class ManualHarness {
public:
    static constexpr bool isManual = true;

    // Runs due work, then jumps from deadline to deadline until predicate() holds, at most
    // virtualLimit of clock time ahead. False when it does not.
    bool waitFor(const std::function<bool()>& predicate, Duration virtualLimit = std::chrono::hours(1)) {
        const Clock::time_point limit = rt.now() + virtualLimit;
        rt.runUntilIdle();
        while (!predicate()) {
            std::optional<Clock::time_point> next = rt.nextDeadline();
            if (!next || *next > limit) return false;
            rt.advanceToNextDeadline();
        }
        return true;
    }
    // Runs what is due now.
    void settle() { rt.runUntilIdle(); }

    ManualRuntime rt;
};

class ThreadedHarness {
public:
    static constexpr bool isManual = false;

    bool waitFor(const std::function<bool()>& predicate, Duration realLimit = std::chrono::seconds(10)) {
        const auto limit = std::chrono::steady_clock::now() + realLimit;
        while (!predicate()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    // Gives the threads a moment (only for checks that something does NOT happen).
    void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

    ThreadedRuntime rt;
};

}  // namespace quillet::testing
