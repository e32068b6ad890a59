// The runtime's per-keystroke costs: Locked::withLock against a bare mutex, a hop to an
// actor and back, and the latency from AsyncStream::yield to the consumer's next().
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "foundation/locked.h"
#include "platform/concurrency/async_stream.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/threaded_runtime.h"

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

void waitFinished(const Task<void>& t) {
    while (!t.isFinished()) std::this_thread::yield();
}

constexpr int kHops = 1000;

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

// The same on the manual runtime: the runtime's own cost, with no thread wake-ups.
void BM_HopToActorAndBack_Manual(benchmark::State& state) {
    ManualRuntime rt;
    SerialExecutor home("bench.home");
    SerialExecutor actor("bench.actor");
    for (auto _ : state) {
        auto t = Task<void>::spawn(home, [&]() -> Task<void> {
            for (int i = 0; i < kHops; ++i) {
                co_await on(actor);
                co_await on(home);
            }
        });
        rt.runUntilIdle();
    }
    state.SetItemsProcessed(state.iterations() * kHops);
}
BENCHMARK(BM_HopToActorAndBack_Manual);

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

BENCHMARK_MAIN();
