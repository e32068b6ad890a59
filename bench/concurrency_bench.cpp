// The runtime's per-keystroke costs: Locked::withLock against a bare mutex, posting a job and
// asking isCurrent, a hop to an actor and back, and the latency from AsyncStream::yield to the
// consumer's next(). Benchmarks with a reference in the program report "x_reference": the
// reference's time per item over ours (above 1: ours is faster); the Locked benchmarks get the
// ratio to the bare mutex after the table.

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/locked.h"
#include "platform/concurrency/async_stream.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/threaded_runtime.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;

void BM_MutexLockUnlock(benchmark::State& state) {
    std::mutex m;
    long value = 0;
    for (auto _ : state) {
        m.lock();
        ++value;
        m.unlock();
    }
    benchmark::DoNotOptimize(value);
}
BENCHMARK(BM_MutexLockUnlock);

void BM_LockedWithLock(benchmark::State& state) {
    Locked<long> box(0);
    for (auto _ : state) box.withLock([](long& v) { ++v; });
    benchmark::DoNotOptimize(box.value());
}
BENCHMARK(BM_LockedWithLock);

void BM_LockedValue(benchmark::State& state) {
    Locked<long> box(42);
    for (auto _ : state) benchmark::DoNotOptimize(box.value());
}
BENCHMARK(BM_LockedValue);
QUILLET_BENCH_REFERENCE(BM_LockedWithLock, BM_MutexLockUnlock);
QUILLET_BENCH_REFERENCE(BM_LockedValue, BM_MutexLockUnlock);

void waitFinished(const TaskHandle<void>& t) {
    while (!t.isFinished()) std::this_thread::yield();
}

constexpr int kHops = 1000;

// The reference for posting: the binding as an executor made it on every call before it had a
// fast path (ask the installed runtime, take a mutex, copy the queue's handle).
class SlowPathBinding {
public:
    explicit SlowPathBinding(std::string label) : label_(std::move(label)) {}
    std::shared_ptr<detail::Queue> queue() {
        Runtime& rt = Runtime::current();
        std::lock_guard<std::mutex> lock(m_);
        if (bound_ != rt.id() || !queue_) {
            queue_ = rt.makeSerialQueue(label_);
            bound_ = rt.id();
        }
        return queue_;
    }

private:
    std::string label_;
    std::mutex m_;
    std::uint64_t bound_ = 0;
    std::shared_ptr<detail::Queue> queue_;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void reportAgainstReference(benchmark::State& state, double ours, double reference, long items) {
    state.SetItemsProcessed(items);
    state.counters["ns_per_item"] = ours * 1e9 / static_cast<double>(items);
    state.counters["reference_ns_per_item"] = reference * 1e9 / static_cast<double>(items);
    state.counters["x_reference"] = ours > 0 ? reference / ours : 0;
}

constexpr int kBatch = 256;

// One item: Executor::enqueue of an empty job onto an actor (manual runtime, drained per batch
// outside the timed part). Reference: the same through the slow path.
void BM_Enqueue_Manual(benchmark::State& state) {
    ManualRuntime rt;
    SerialExecutor actor("bench.actor");
    SlowPathBinding reference("bench.reference");
    double ours = 0;
    double theirs = 0;
    long ran = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) actor.enqueue([&ran] { ++ran; });
        const double t = secondsSince(start);
        ours += t;
        state.SetIterationTime(t);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) reference.queue()->enqueue([&ran] { ++ran; });
        theirs += secondsSince(start);
        rt.runUntilIdle();
    }
    benchmark::DoNotOptimize(ran);
    reportAgainstReference(state, ours, theirs, state.iterations() * kBatch);
}
BENCHMARK(BM_Enqueue_Manual)->UseManualTime();

// One item: Executor::isCurrent from the benchmark thread (false). Reference: the slow path.
void BM_IsCurrent(benchmark::State& state) {
    ManualRuntime rt;
    SerialExecutor actor("bench.actor");
    SlowPathBinding reference("bench.reference");
    double ours = 0;
    double theirs = 0;
    long yes = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) yes += actor.isCurrent();
        const double t = secondsSince(start);
        ours += t;
        state.SetIterationTime(t);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) yes += reference.queue()->isCurrent();
        theirs += secondsSince(start);
    }
    benchmark::DoNotOptimize(yes);
    reportAgainstReference(state, ours, theirs, state.iterations() * kBatch);
}
BENCHMARK(BM_IsCurrent)->UseManualTime();

// One item: a task on one actor hops to another and back (two cross-thread hand-offs).
void BM_HopToActorAndBack_Threaded(benchmark::State& state) {
    ThreadedRuntime rt;
    SerialExecutor home("bench.home");
    SerialExecutor actor("bench.actor");
    for (auto _ : state) {
        auto t = Task<void>::spawn(home, [&]() -> Task<void> {
            for (int i = 0; i < kHops; ++i) {
                co_await on(actor);
                co_await on(home);
            }
        });
        waitFinished(t);
    }
    state.SetItemsProcessed(state.iterations() * kHops);
}
BENCHMARK(BM_HopToActorAndBack_Threaded)->UseRealTime();

// The same on the manual runtime: the runtime's own cost, with no thread wake-ups. Reference:
// the least a hop pair does, two jobs through a bare mutex and queue, pushed, popped and run.
void BM_HopToActorAndBack_Manual(benchmark::State& state) {
    ManualRuntime rt;
    SerialExecutor home("bench.home");
    SerialExecutor actor("bench.actor");
    std::mutex m;
    std::deque<Job> bare;
    long steps = 0;
    double ours = 0;
    double theirs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto t = Task<void>::spawn(home, [&]() -> Task<void> {
            for (int i = 0; i < kHops; ++i) {
                co_await on(actor);
                co_await on(home);
            }
        });
        rt.runUntilIdle();
        const double elapsed = secondsSince(start);
        ours += elapsed;
        state.SetIterationTime(elapsed);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < 2 * kHops; ++i) {
            {
                std::lock_guard<std::mutex> lock(m);
                bare.push_back([&steps] { ++steps; });
            }
            Job job;
            {
                std::lock_guard<std::mutex> lock(m);
                job = std::move(bare.front());
                bare.pop_front();
            }
            job();
        }
        theirs += secondsSince(start);
    }
    benchmark::DoNotOptimize(steps);
    reportAgainstReference(state, ours, theirs, state.iterations() * kHops);
}
BENCHMARK(BM_HopToActorAndBack_Manual)->UseManualTime();

// One item: Executor::sync onto an actor's thread from the benchmark thread.
void BM_SyncRoundTrip_Threaded(benchmark::State& state) {
    ThreadedRuntime rt;
    SerialExecutor actor("bench.actor");
    long n = 0;
    for (auto _ : state) actor.sync([&] { ++n; });
    benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_SyncRoundTrip_Threaded)->UseRealTime();

// Latency: the benchmark thread yields one value and waits until the consumer task on an
// actor has taken it with next() (the consumer waits in next() each time).
void BM_StreamYieldToNext_Threaded(benchmark::State& state) {
    ThreadedRuntime rt;
    SerialExecutor consumer("bench.consumer");
    AsyncStream<long> stream;
    std::atomic<long> taken{0};
    auto t = Task<void>::spawn(consumer, [&, stream]() -> Task<void> {
        while (auto v = co_await stream.next()) taken.store(*v, std::memory_order_release);
    });
    long i = 0;
    for (auto _ : state) {
        stream.yield(++i);
        while (taken.load(std::memory_order_acquire) != i) {
        }
    }
    stream.finish();
    waitFinished(t);
}
BENCHMARK(BM_StreamYieldToNext_Threaded)->UseRealTime();

// Throughput: 1000 values yielded in a burst, consumed by one task.
void BM_StreamBurst_Threaded(benchmark::State& state) {
    ThreadedRuntime rt;
    SerialExecutor consumer("bench.consumer");
    AsyncStream<long> stream;
    std::atomic<long> taken{0};
    auto t = Task<void>::spawn(consumer, [&, stream]() -> Task<void> {
        while (auto v = co_await stream.next()) taken.store(*v, std::memory_order_release);
    });
    long i = 0;
    for (auto _ : state) {
        for (int k = 0; k < 1000; ++k) stream.yield(++i);
        while (taken.load(std::memory_order_acquire) != i) std::this_thread::yield();
    }
    stream.finish();
    waitFinished(t);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_StreamBurst_Threaded)->UseRealTime();

// The runtime's own cost of yield → next on the manual runtime.
void BM_StreamYieldToNext_Manual(benchmark::State& state) {
    ManualRuntime rt;
    AsyncStream<long> stream;
    long taken = 0;
    auto t = Task<void>::spawn(mainQueue(), [&, stream]() -> Task<void> {
        while (auto v = co_await stream.next()) taken = *v;
    });
    rt.runUntilIdle();
    long i = 0;
    for (auto _ : state) {
        stream.yield(++i);
        rt.runUntilIdle();
    }
    benchmark::DoNotOptimize(taken);
    stream.finish();
    rt.runUntilIdle();
}
BENCHMARK(BM_StreamYieldToNext_Manual);

}  // namespace
