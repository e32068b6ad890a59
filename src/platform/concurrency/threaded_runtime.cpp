#include "platform/concurrency/threaded_runtime.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/concurrency/main_queue_exception_handler.h"

namespace quillet {

namespace {

struct TimedJob {
    Clock::time_point deadline;
    std::uint64_t seq;
    Job job;
};
// Heap order: the earliest deadline (then the earliest posted) on top.
bool laterThan(const TimedJob& a, const TimedJob& b) {
    return a.deadline != b.deadline ? a.deadline > b.deadline : a.seq > b.seq;
}

// Signals its waiter when destroyed: after the job ran, or when a closed queue discarded it.
struct SyncLatch {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    void signal() {
        std::lock_guard<std::mutex> lock(m);
        done = true;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return done; });
    }
};
struct LatchedJob {
    Job job;
    std::shared_ptr<SyncLatch> latch;
    LatchedJob(Job j, std::shared_ptr<SyncLatch> l) : job(std::move(j)), latch(std::move(l)) {}
    LatchedJob(LatchedJob&&) = default;
    ~LatchedJob() {
        if (latch) latch->signal();
    }
    void operator()() { job(); }
};

class ThreadQueue final : public detail::Queue, public std::enable_shared_from_this<ThreadQueue> {
public:
    explicit ThreadQueue(std::string label, bool isMain = false) : detail::Queue(std::move(label)), isMain_(isMain) {}

    void start(int threads) {
        std::lock_guard<std::mutex> lock(m_);
        for (int i = 0; i < threads; ++i) {
            threads_.emplace_back([self = shared_from_this()] { self->loop(false); });
        }
    }

    void enqueue(Job job) override {
        {
            std::lock_guard<std::mutex> lock(m_);
            if (closed_) return;  // the job is destroyed on return, outside the lock
            ready_.push_back(std::move(job));
        }
        cv_.notify_one();
    }

    void enqueueAt(Clock::time_point deadline, Job job) override {
        bool earliest;
        {
            std::lock_guard<std::mutex> lock(m_);
            if (closed_) return;
            timers_.push_back(TimedJob{deadline, seq_++, std::move(job)});
            std::push_heap(timers_.begin(), timers_.end(), laterThan);
            earliest = timers_.front().seq == seq_ - 1;
        }
        if (earliest) cv_.notify_all();
    }

    bool isCurrent() const override { return detail::currentQueue() == this; }

    void sync(Job job) override {
        if (isCurrent()) {
            job();
            return;
        }
        auto latch = std::make_shared<SyncLatch>();
        enqueue(LatchedJob(std::move(job), latch));
        latch->wait();
    }

    void close() override {
        std::deque<Job> ready;
        std::vector<TimedJob> timers;
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_);
            closed_ = true;
            ready.swap(ready_);
            timers.swap(timers_);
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

    // The caller-driven main queue: runs jobs until requestStop().
    void runOnCallingThread() {
        loop(true);
        std::lock_guard<std::mutex> lock(m_);
        stopRequested_ = false;
    }
    void requestStop() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stopRequested_ = true;
        }
        cv_.notify_all();
    }

private:
    void loop(bool untilStop) {
        if (!untilStop) {
            std::string name = label().substr(0, 15);
            pthread_setname_np(pthread_self(), name.c_str());
        }
        detail::CurrentQueueScope scope(this);
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            if (closed_ || (untilStop && stopRequested_)) return;
            Clock::time_point now{};
            if (!timers_.empty()) {
                now = detail::realContinuousNow();
                while (!timers_.empty() && timers_.front().deadline <= now) {
                    std::pop_heap(timers_.begin(), timers_.end(), laterThan);
                    ready_.push_back(std::move(timers_.back().job));
                    timers_.pop_back();
                }
            }
            if (!ready_.empty()) {
                Job job = std::move(ready_.front());
                ready_.pop_front();
                lock.unlock();
                if (isMain_) {
                    detail::runMainQueueJob(job);
                } else {
                    job();
                }
                job = Job();  // what the job captured is released here, on this queue
                lock.lock();
                continue;
            }
            if (timers_.empty()) {
                cv_.wait(lock);
            } else {
                cv_.wait_for(lock, timers_.front().deadline - now);
            }
        }
    }

    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Job> ready_;
    std::vector<TimedJob> timers_;
    std::uint64_t seq_ = 0;
    const bool isMain_;
    bool closed_ = false;
    bool stopRequested_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

struct ThreadedRuntime::Impl {
    Options options;
    std::shared_ptr<ThreadQueue> main;
    std::shared_ptr<ThreadQueue> global;
    std::mutex m;
    std::vector<std::weak_ptr<ThreadQueue>> serial;
};

ThreadedRuntime::ThreadedRuntime() : ThreadedRuntime(Options{}) {}

ThreadedRuntime::ThreadedRuntime(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
    impl_->main = std::make_shared<ThreadQueue>(kMainQueueLabel, true);
    if (!options.mainOnCallingThread) impl_->main->start(1);
    int n = options.globalThreads;
    if (n <= 0) n = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    impl_->global = std::make_shared<ThreadQueue>(kGlobalQueueLabel);
    impl_->global->start(n);
    install();
}

ThreadedRuntime::~ThreadedRuntime() {
    std::vector<std::shared_ptr<ThreadQueue>> serial;
    {
        std::lock_guard<std::mutex> lock(impl_->m);
        for (auto& w : impl_->serial) {
            if (auto q = w.lock()) serial.push_back(std::move(q));
        }
        impl_->serial.clear();
    }
    for (auto& q : serial) q->close();
    impl_->global->close();
    impl_->main->close();
    cancelTrackedTasks();
    uninstall();
}

void ThreadedRuntime::runMain() {
    if (!impl_->options.mainOnCallingThread) detail::fatal("runMain() needs Options::mainOnCallingThread");
    impl_->main->runOnCallingThread();
}

void ThreadedRuntime::stopMain() { impl_->main->requestStop(); }

Clock::time_point ThreadedRuntime::now() const { return detail::realContinuousNow(); }
double ThreadedRuntime::mediaSeconds() const { return detail::realMediaSeconds(); }
double ThreadedRuntime::secondsSince1970() const { return detail::realSecondsSince1970(); }

void ThreadedRuntime::blockFor(Duration d) {
    if (d > Duration::zero()) std::this_thread::sleep_for(d);
}

std::shared_ptr<detail::Queue> ThreadedRuntime::mainQueue() { return impl_->main; }
std::shared_ptr<detail::Queue> ThreadedRuntime::globalQueue() { return impl_->global; }

std::shared_ptr<detail::Queue> ThreadedRuntime::makeSerialQueue(const std::string& label) {
    auto q = std::make_shared<ThreadQueue>(label);
    q->start(1);
    std::lock_guard<std::mutex> lock(impl_->m);
    std::erase_if(impl_->serial, [](const auto& w) { return w.expired(); });
    impl_->serial.push_back(q);
    return q;
}

}  // namespace quillet
