/*
 * Builds the main queue, the global pool and the serial queues out of ThreadQueues, and installs
 * itself as the runtime once the first two exist. Serial queues are handed to their callers and
 * remembered here through weak pointers, so that the destructor can close those still alive. The
 * main queue runs either on a thread started in the constructor or on the one that calls
 * runMain().
 */
#include "platform/concurrency/threaded_runtime.h"

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/concurrency/thread_queue.h"

namespace quillet {

using detail::ThreadQueue;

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
    ThreadQueue::Options mainOptions;
    mainOptions.isMain = true;
    impl_->main = std::make_shared<ThreadQueue>(kMainQueueLabel, std::move(mainOptions));
    if (!options.mainOnCallingThread) impl_->main->start(1);
    int n = options.globalThreads;
    // hardware_concurrency() may return 0 when the count is unknown; the clamp turns that into 1,
    // and 16 into 4.
    if (n <= 0) n = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    impl_->global = ThreadQueue::started(kGlobalQueueLabel, n);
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
    // Closed only after the lock is released: close() joins threads, and a job still running on
    // one may be inside makeSerialQueue(), waiting for that same lock.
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
    auto q = ThreadQueue::started(label);
    std::lock_guard<std::mutex> lock(impl_->m);
    // Drops the entries of queues already destroyed, so that the list does not grow with every
    // queue ever made.
    std::erase_if(impl_->serial, [](const auto& w) { return w.expired(); });
    impl_->serial.push_back(q);
    return q;
}

// Not tracked: the queue's owner closes it, not the runtime's end.
std::shared_ptr<detail::Queue> ThreadedRuntime::makeDedicatedThreadQueue(const std::string& label) {
    return ThreadQueue::started(label);
}

}  // namespace quillet
