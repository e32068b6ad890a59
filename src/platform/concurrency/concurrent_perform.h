// A parallel loop: runs body(i) for i in 0 ..< n and returns when all have finished. Under
// the manual runtime the iterations run in index order on the caller; otherwise on a pool of
// worker threads together with the caller, on at most the threads the caller allows. Callers
// merge results in index order, so their outcome never depends on scheduling.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace quillet {

// The hardware threads this process may run on (its CPU affinity, which `taskset` and
// container limits narrow), at least one.
int hostThreadCount();

class WorkerPool {
public:
    // Up to `workers` threads beside the caller, all started now unless `onDemand`, in which
    // case a loop starts only those it may use; 0 runs every iteration on the caller.
    explicit WorkerPool(int workers, bool onDemand = false);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // One loop at a time; a second caller waits for the first. The caller and at most
    // `maxWorkers` of the pool's threads run the iterations. The first exception an iteration
    // throws is rethrown after the join.
    void perform(int n, const std::function<void(int)>& body, int maxWorkers = std::numeric_limits<int>::max());

    // The threads started so far.
    int workerCount() const { return started_.load(); }

    // The process's pool: at most one worker fewer than the host's threads, started as loops
    // ask for them.
    static WorkerPool& shared();

private:
    void workerLoop();
    void runIterations(std::unique_lock<std::mutex>& lock);
    void startWorkers(int count);

    std::mutex performMutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)>* body_ = nullptr;
    int count_ = 0;
    int next_ = 0;
    int finished_ = 0;
    int busyWorkers_ = 0;
    int allowedWorkers_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
    std::exception_ptr error_;
    const int capacity_;
    std::atomic<int> started_{0};
    std::vector<std::thread> threads_;  // grows under performMutex_
};

// `threads` counts the caller: the process's pool lends at most threads - 1 workers, so a
// loop never runs on more threads than the work it serves was given (one runs it on the
// caller alone).
void concurrentPerform(int n, const std::function<void(int)>& body, int threads);

// While it lives, concurrentPerform uses this pool whole, under any runtime and whatever the
// loop's thread count (tests pick a size).
class ScopedWorkerPool {
public:
    explicit ScopedWorkerPool(int workers);
    ~ScopedWorkerPool();
    ScopedWorkerPool(const ScopedWorkerPool&) = delete;
    ScopedWorkerPool& operator=(const ScopedWorkerPool&) = delete;
    WorkerPool& pool() { return pool_; }

private:
    WorkerPool pool_;
    WorkerPool* previous_;
};

}  // namespace quillet
