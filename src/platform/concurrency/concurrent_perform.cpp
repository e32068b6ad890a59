/*
 * A parallel loop in which the caller and pool threads claim indices from one shared counter.
 * perform() publishes the loop under mutex_, wakes the workers, runs iterations beside them and
 * waits until all are finished and every worker has left. concurrentPerform() picks the place: an
 * override pool first, then inline on the caller, else the shared pool.
 */
#include "platform/concurrency/concurrent_perform.h"

#include <sched.h>

#include <algorithm>
#include <atomic>

#include "platform/concurrency/alternate_signal_stack.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/runtime.h"

namespace quillet {

namespace {
std::atomic<WorkerPool*> overridePool{nullptr};
}  // namespace

int hostThreadCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        if (const int count = CPU_COUNT(&set); count > 0) return count;
    }
    // hardware_concurrency() may return 0 when the count is unknown, hence the floor of one.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

WorkerPool::WorkerPool(int workers, bool onDemand) : capacity_(std::max(0, workers)) {
    if (!onDemand) startWorkers(capacity_);
}

void WorkerPool::startWorkers(int count) {
    // Counts from the threads that already exist, so only the shortfall is added: with 2 running
    // and 5 wanted, 3 start.
    for (int i = static_cast<int>(threads_.size()); i < std::min(count, capacity_); ++i) {
        threads_.emplace_back([this] {
            const ScopedAlternateSignalStack signalStack;
            workerLoop();
        });
        started_.store(static_cast<int>(threads_.size()));
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so that a worker about to sleep cannot miss it.
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool(hostThreadCount() - 1, true);
    return pool;
}

void WorkerPool::runIterations(std::unique_lock<std::mutex>& lock) {
    // Iterations run without the lock.
    while (next_ < count_) {
        // Claimed under the lock, so no index runs twice.
        const int i = next_++;
        const auto* body = body_;
        lock.unlock();
        std::exception_ptr failure;
        try {
            (*body)(i);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        // Only the first failure is kept; the remaining iterations still run, so finished_ reaches
        // count_.
        if (failure && !error_) error_ = failure;
        if (++finished_ == count_) done_.notify_all();
    }
}

void WorkerPool::workerLoop() {
    std::unique_lock lock(mutex_);
    std::uint64_t seen = 0;
    for (;;) {
        // A worker beyond the loop's allowance sits it out.
        wake_.wait(lock, [&] {
            // Comparing generations keeps a worker from joining the same loop twice.
            return stopping_ || (generation_ != seen && next_ < count_ && busyWorkers_ < allowedWorkers_);
        });
        if (stopping_) return;
        seen = generation_;
        ++busyWorkers_;
        runIterations(lock);
        --busyWorkers_;
        // perform() also waits for busyWorkers_ to reach zero, so this decrement needs its own
        // notification.
        done_.notify_all();
    }
}

void WorkerPool::perform(int n, const std::function<void(int)>& body, int maxWorkers) {
    if (n <= 0) return;
    std::lock_guard serial(performMutex_);
    // The caller takes one iteration itself.
    const int workers = std::clamp(std::min(maxWorkers, n - 1), 0, capacity_);
    // With n = 4 and a capacity of 8, at most 3 workers are needed.
    startWorkers(workers);
    std::unique_lock lock(mutex_);
    allowedWorkers_ = workers;
    body_ = &body;
    count_ = n;
    next_ = 0;
    finished_ = 0;
    error_ = nullptr;
    ++generation_;
    lock.unlock();
    wake_.notify_all();
    lock.lock();
    runIterations(lock);
    // Every iteration finished and no worker still holds the body.
    done_.wait(lock, [&] { return finished_ == count_ && busyWorkers_ == 0; });
    // The body belongs to the caller, so the pointer must not outlast this call.
    body_ = nullptr;
    count_ = 0;
    next_ = 0;
    const auto error = error_;
    error_ = nullptr;
    lock.unlock();
    if (error) std::rethrow_exception(error);
}

void concurrentPerform(int n, const std::function<void(int)>& body, int threads) {
    if (WorkerPool* pool = overridePool.load()) return pool->perform(n, body);
    if (threads <= 1 || n <= 1 || dynamic_cast<ManualRuntime*>(Runtime::installed())) {
        // Here an exception leaves at once and skips the later iterations, unlike in the pool.
        for (int i = 0; i < n; ++i) body(i);
        return;
    }
    WorkerPool::shared().perform(n, body, threads - 1);
}

// pool_ is declared before previous_, so it is fully built before it is published.
ScopedWorkerPool::ScopedWorkerPool(int workers) : pool_(workers), previous_(overridePool.exchange(&pool_)) {}

// Restores the earlier pool before pool_ is destroyed; nested scopes must therefore end in reverse
// order.
ScopedWorkerPool::~ScopedWorkerPool() { overridePool.store(previous_); }

}  // namespace quillet
