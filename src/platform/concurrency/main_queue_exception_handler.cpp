/*
 * Keeps one process-wide handler in a mutex-guarded slot. Installing swaps it and hands back the
 * old one; running a job reads the flag first and takes the lock only once a job has thrown.
 */
#include "platform/concurrency/main_queue_exception_handler.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace quillet {

namespace {

struct HandlerSlot {
    std::mutex mutex;
    MainQueueExceptionHandler handler;
    // Lets a job run without a try block, exactly as before, while no handler is installed.
    std::atomic<bool> installed{false};
};

HandlerSlot& slot() {
    static HandlerSlot s;
    return s;
}

}  // namespace

MainQueueExceptionHandler setMainQueueExceptionHandler(MainQueueExceptionHandler handler) {
    HandlerSlot& s = slot();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.installed.store(static_cast<bool>(handler), std::memory_order_release);
    return std::exchange(s.handler, std::move(handler));
}

namespace detail {

void runMainQueueJob(Job& job) {
    HandlerSlot& s = slot();
    if (!s.installed.load(std::memory_order_acquire)) {
        job();
        return;
    }
    try {
        job();
    } catch (...) {
        MainQueueExceptionHandler handler;
        {
            // Copied so that the call below runs unlocked: a handler that installs another would
            // otherwise block on this non-recursive mutex.
            std::lock_guard<std::mutex> lock(s.mutex);
            handler = s.handler;
        }
        // The handler may have been removed after the flag was read.
        if (!handler) throw;
        handler(std::current_exception());
    }
}

}  // namespace detail

}  // namespace quillet
