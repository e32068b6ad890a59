// A parallel loop: runs body(i) for i in 0 ..< n and returns when all have finished. Under
// the manual runtime the iterations run in index order on the caller; otherwise on a fixed
// pool of worker threads together with the caller. Callers merge results in index order, so
// their outcome never depends on scheduling.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quillet {

class WorkerPool {
public:
    // Threads beside the caller; 0 runs every iteration on the caller.
    explicit WorkerPool(int workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // One loop at a time; a second caller waits for the first. The first exception an
    // iteration throws is rethrown after the join.
    void perform(int n, const std::function<void(int)>& body);

    int workerCount() const { return static_cast<int>(threads_.size()); }

    // The process's pool: one worker fewer than the hardware threads.
    static WorkerPool& shared();

private:
    void workerLoop();
    void runIterations(std::unique_lock<std::mutex>& lock);

    std::mutex performMutex_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)>* body_ = nullptr;
    int count_ = 0;
    int next_ = 0;
    int finished_ = 0;
    int busyWorkers_ = 0;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
    std::exception_ptr error_;
    std::vector<std::thread> threads_;
};

void concurrentPerform(int n, const std::function<void(int)>& body);

// While it lives, concurrentPerform uses this pool, under any runtime (tests pick a size).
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
