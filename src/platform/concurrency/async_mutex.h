// AsyncMutex: serialises coroutine sections that suspend while they hold it (the sync's long
// operations), without blocking a thread.
//
//   AsyncMutex::Guard guard = co_await mutex.lock();   // released when the guard goes
//
// Waiters take the mutex in the order they arrived and resume on the executor they waited
// from; the holder's release hands it straight to the next one. Cancelling a waiting task does
// not end its wait: the sections it guards are never cancelled half-way.
#pragma once

#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/concurrency/task.h"

namespace quillet {

class AsyncMutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                unlock();
                mutex_ = std::exchange(other.mutex_, nullptr);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { unlock(); }

        // Releases early; the guard then holds nothing.
        void unlock() {
            if (AsyncMutex* mutex = std::exchange(mutex_, nullptr)) mutex->release();
        }

    private:
        friend class AsyncMutex;
        explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
        AsyncMutex* mutex_;
    };

    class LockAwaiter {
    public:
        bool await_ready() const noexcept { return false; }

        template <class P>
        bool await_suspend(std::coroutine_handle<P> h) {
            detail::TaskContext* ctx = h.promise().ctx;
            std::lock_guard<std::mutex> lock(mutex_.m_);
            if (!mutex_.held_) {
                mutex_.held_ = true;
                return false;
            }
            mutex_.waiters_.push_back(Waiter{h, ctx->shared_from_this(), ctx->queue});
            return true;
        }

        Guard await_resume() noexcept { return Guard(&mutex_); }

    private:
        friend class AsyncMutex;
        explicit LockAwaiter(AsyncMutex& mutex) : mutex_(mutex) {}
        AsyncMutex& mutex_;
    };

    AsyncMutex() = default;
    // Destroyed only when no one holds it and no one waits.
    ~AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Inside a task only.
    LockAwaiter lock() { return LockAwaiter(*this); }

    // For tests and diagnostics: whether a section holds it, and how many wait.
    bool isHeld() const;
    std::size_t waiterCount() const;

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        std::shared_ptr<detail::TaskContext> ctx;
        std::shared_ptr<detail::Queue> queue;
    };

    void release();

    mutable std::mutex m_;
    bool held_ = false;
    std::deque<Waiter> waiters_;
};

}  // namespace quillet
