// ThreadQueue: a queue run by real threads of its own, named after its label. The threaded
// runtime's main, global and serial queues are ThreadQueues, and so is every runtime's
// dedicated-thread queue (for work that blocks, such as a database connection).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/concurrency/runtime.h"
#include "platform/concurrency/timed_job_heap.h"

namespace quillet::detail {

class ThreadQueue final : public Queue, public std::enable_shared_from_this<ThreadQueue> {
public:
    // Takes a timed job whose deadline is on another clock than the machine's (the manual
    // runtime's) and posts it back to the queue when it falls due.
    using TimerRelay = std::function<void(Clock::time_point deadline, Job post)>;
    using WallTimerRelay = std::function<void(double secondsSince1970, Job post)>;

    struct Options {
        bool isMain = false;  // jobs run under the main queue's exception handler
        TimerRelay timerRelay;
        WallTimerRelay wallTimerRelay;  // the same for wall-clock deadlines
    };

    explicit ThreadQueue(std::string label);
    ThreadQueue(std::string label, Options options);

    // A queue with `threads` threads running it (one: a serial queue).
    static std::shared_ptr<ThreadQueue> started(std::string label, int threads = 1);
    static std::shared_ptr<ThreadQueue> started(std::string label, int threads, Options options);
    void start(int threads);

    void enqueue(Job job) override;
    void enqueueAt(Clock::time_point deadline, Job job) override;
    void enqueueAtWall(double secondsSince1970, Job job) override;
    bool isCurrent() const override { return currentQueue() == this; }
    void sync(Job job) override;
    bool syncFor(Job job, Duration timeout) override;
    // Discards what has not run and joins the threads (a thread that closes its own queue is
    // let go instead, to end after its job).
    void close() override;

    // For a main queue that no thread of its own runs: runs it on the calling thread until
    // requestStop().
    void runOnCallingThread();
    void requestStop();

private:
    void loop(bool untilStop);

    const bool isMain_;
    const TimerRelay timerRelay_;
    const WallTimerRelay wallTimerRelay_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Job> ready_;
    TimedJobHeap<> timers_;
    // Keyed by the wall clock's nanoseconds since 1970.
    TimedJobHeap<> wallTimers_;
    int idle_ = 0;  // threads waiting for work
    bool closed_ = false;
    bool stopRequested_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace quillet::detail
