#include "platform/concurrency/concurrent_perform.h"

#include <algorithm>
#include <atomic>

#include "platform/concurrency/alternate_signal_stack.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/runtime.h"

namespace quillet {

namespace {
std::atomic<WorkerPool*> overridePool{nullptr};
}  // namespace

WorkerPool::WorkerPool(int workers) {
    for (int i = 0; i < workers; ++i) {
        threads_.emplace_back([this] {
            const ScopedAlternateSignalStack signalStack;
            workerLoop();
        });
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

WorkerPool& WorkerPool::shared() {
    static WorkerPool pool(std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1));
    return pool;
}

void WorkerPool::runIterations(std::unique_lock<std::mutex>& lock) {
    // Iterations run without the lock.
    while (next_ < count_) {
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
        if (failure && !error_) error_ = failure;
        if (++finished_ == count_) done_.notify_all();
    }
}

void WorkerPool::workerLoop() {
    std::unique_lock lock(mutex_);
    std::uint64_t seen = 0;
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || (generation_ != seen && next_ < count_); });
        if (stopping_) return;
        seen = generation_;
        ++busyWorkers_;
        runIterations(lock);
        --busyWorkers_;
        done_.notify_all();
    }
}

void WorkerPool::perform(int n, const std::function<void(int)>& body) {
    if (n <= 0) return;
    std::lock_guard serial(performMutex_);
    std::unique_lock lock(mutex_);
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
    body_ = nullptr;
    count_ = 0;
    next_ = 0;
    const auto error = error_;
    error_ = nullptr;
    lock.unlock();
    if (error) std::rethrow_exception(error);
}

void concurrentPerform(int n, const std::function<void(int)>& body) {
    if (WorkerPool* pool = overridePool.load()) return pool->perform(n, body);
    if (dynamic_cast<ManualRuntime*>(Runtime::installed())) {
        for (int i = 0; i < n; ++i) body(i);
        return;
    }
    WorkerPool::shared().perform(n, body);
}

ScopedWorkerPool::ScopedWorkerPool(int workers) : pool_(workers), previous_(overridePool.exchange(&pool_)) {}

ScopedWorkerPool::~ScopedWorkerPool() { overridePool.store(previous_); }

}  // namespace quillet
