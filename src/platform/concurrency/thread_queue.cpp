#include "platform/concurrency/thread_queue.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>

#include "foundation/while_alive.h"
#include "platform/concurrency/alternate_signal_stack.h"
#include "platform/concurrency/completion_latch.h"
#include "platform/concurrency/main_queue_exception_handler.h"

namespace quillet::detail {

ThreadQueue::ThreadQueue(std::string label, Options options)
    : Queue(std::move(label)),
      isMain_(options.isMain),
      timerRelay_(std::move(options.timerRelay)),
      wallTimerRelay_(std::move(options.wallTimerRelay)) {}

namespace {

Clock::time_point wallPoint(double secondsSince1970) {
    return Clock::time_point(Duration(std::llround(secondsSince1970 * 1e9)));
}

// A waiting thread cannot see the wall clock being set or the machine sleeping (its waits run
// on the monotonic clock), so while wall-clock jobs wait it looks at the clock this often.
constexpr Duration kWallClockRecheck = std::chrono::seconds(1);

}  // namespace

ThreadQueue::ThreadQueue(std::string label) : ThreadQueue(std::move(label), Options()) {}

std::shared_ptr<ThreadQueue> ThreadQueue::started(std::string label, int threads) {
    return started(std::move(label), threads, Options());
}

std::shared_ptr<ThreadQueue> ThreadQueue::started(std::string label, int threads, Options options) {
    auto q = std::make_shared<ThreadQueue>(std::move(label), std::move(options));
    q->start(threads);
    return q;
}

void ThreadQueue::start(int threads) {
    std::lock_guard<std::mutex> lock(m_);
    for (int i = 0; i < threads; ++i) {
        threads_.emplace_back([self = shared_from_this()] {
            const ScopedAlternateSignalStack signalStack;
            self->loop(false);
        });
    }
}

// Both posts wake a thread under the lock: once it is released the job may run and drop the
// queue's last owner (a job that destroys its own executor), so nothing of the queue is
// touched after that.
void ThreadQueue::enqueue(Job job) {
    std::lock_guard<std::mutex> lock(m_);
    if (closed_) return;  // the job is destroyed on return, outside the lock
    ready_.push_back(std::move(job));
    if (idle_ > 0) cv_.notify_one();
}

void ThreadQueue::enqueueAt(Clock::time_point deadline, Job job) {
    if (timerRelay_) {
        timerRelay_(deadline, whileAlive(weak_from_this(), [job = std::move(job)](ThreadQueue& q) mutable {
                        q.enqueue(std::move(job));
                    }));
        return;
    }
    std::lock_guard<std::mutex> lock(m_);
    if (closed_) return;
    if (timers_.push(deadline, std::move(job)) && idle_ > 0) cv_.notify_all();
}

void ThreadQueue::enqueueAtWall(double secondsSince1970, Job job) {
    if (wallTimerRelay_) {
        wallTimerRelay_(secondsSince1970, whileAlive(weak_from_this(), [job = std::move(job)](ThreadQueue& q) mutable {
                            q.enqueue(std::move(job));
                        }));
        return;
    }
    std::lock_guard<std::mutex> lock(m_);
    if (closed_) return;
    if (wallTimers_.push(wallPoint(secondsSince1970), std::move(job)) && idle_ > 0) cv_.notify_all();
}

void ThreadQueue::sync(Job job) {
    if (isCurrent()) {
        job();
        return;
    }
    auto latch = std::make_shared<CompletionLatch>();
    enqueue(LatchedJob(std::move(job), latch));
    latch->wait();
}

bool ThreadQueue::syncFor(Job job, Duration timeout) {
    if (isCurrent()) {
        job();
        return true;
    }
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto latch = std::make_shared<CompletionLatch>();
    enqueue(LatchedJob(
        [job = std::move(job), ran]() mutable {
            job();
            ran->store(true);
        },
        latch));
    latch->waitFor(timeout);
    return ran->load();
}

void ThreadQueue::close() {
    std::deque<Job> ready;
    std::vector<Job> timers;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_);
        closed_ = true;
        ready.swap(ready_);
        timers = timers_.takeAll();
        for (auto& job : wallTimers_.takeAll()) timers.push_back(std::move(job));
        threads.swap(threads_);
    }
    cv_.notify_all();
    for (auto& t : threads) {
        // A job of this queue may drop the last owner of its own executor.
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();
        } else {
            t.join();
        }
    }
    // ready and timers are discarded here, outside the lock.
}

void ThreadQueue::runOnCallingThread() {
    loop(true);
    std::lock_guard<std::mutex> lock(m_);
    stopRequested_ = false;
}

void ThreadQueue::requestStop() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stopRequested_ = true;
    }
    cv_.notify_all();
}

void ThreadQueue::loop(bool untilStop) {
    if (!untilStop) {
        // The kernel keeps 15 bytes of a thread's name.
        std::string name = label().substr(0, 15);
        pthread_setname_np(pthread_self(), name.c_str());
    }
    CurrentQueueScope scope(this);
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        if (closed_ || (untilStop && stopRequested_)) return;
        Clock::time_point now{};
        Clock::time_point wallNow{};
        if (!timers_.empty()) {
            now = realContinuousNow();
            timers_.popDue(now, [&](NoTarget, Job job) { ready_.push_back(std::move(job)); });
        }
        if (!wallTimers_.empty()) {
            wallNow = wallPoint(realSecondsSince1970());
            wallTimers_.popDue(wallNow, [&](NoTarget, Job job) { ready_.push_back(std::move(job)); });
        }
        if (!ready_.empty()) {
            Job job = std::move(ready_.front());
            ready_.pop_front();
            lock.unlock();
            if (isMain_) {
                runMainQueueJob(job);
            } else {
                job();
            }
            job = Job();  // what the job captured is released here, on this queue
            lock.lock();
            continue;
        }
        ++idle_;
        std::optional<Duration> wait;
        if (auto next = timers_.nextDeadline()) wait = *next - now;
        if (auto next = wallTimers_.nextDeadline()) {
            const Duration untilWall = std::min(*next - wallNow, kWallClockRecheck);
            wait = wait ? std::min(*wait, untilWall) : untilWall;
        }
        if (wait) {
            cv_.wait_for(lock, *wait);
        } else {
            cv_.wait(lock);
        }
        --idle_;
    }
}

}  // namespace quillet::detail
