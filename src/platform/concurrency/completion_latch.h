// CompletionLatch: how a caller waits for one job posted to a queue (Executor::sync).
// LatchedJob opens its latch when it is destroyed, so the waiter wakes both after the job
// ran and when a closed queue discarded it unrun (the job says which by what it recorded).
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/concurrency/job.h"

namespace quillet::detail {

class CompletionLatch {
public:
    void open() {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    bool isOpen() const {
        std::lock_guard<std::mutex> lock(m_);
        return open_;
    }
    void wait() const {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return open_; });
    }
    // False when the latch was still closed after `timeout`.
    template <class Rep, class Period>
    bool waitFor(std::chrono::duration<Rep, Period> timeout) const {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, timeout, [&] { return open_; });
    }

private:
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    bool open_ = false;
};

class LatchedJob {
public:
    LatchedJob(Job job, std::shared_ptr<CompletionLatch> latch) : job_(std::move(job)), latch_(std::move(latch)) {}
    LatchedJob(LatchedJob&&) = default;
    LatchedJob& operator=(LatchedJob&&) = delete;
    ~LatchedJob() {
        job_ = Job();  // what the job captured goes before its waiter wakes
        if (latch_) latch_->open();
    }
    void operator()() { job_(); }

private:
    Job job_;
    std::shared_ptr<CompletionLatch> latch_;
};

}  // namespace quillet::detail
