// AsyncStream<T>: an unbounded stream with one consumer. Any thread may yield or finish;
// the consumer, a task, takes the values in order with `co_await stream.next()`, which
// gives none once the stream is finished and drained. Cancelling the consuming task ends
// the stream: its waiting next() gives none at once and later yields are dropped.
#pragma once

#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/concurrency/task.h"

namespace quillet {

template <class T>
class AsyncStream {
public:
    AsyncStream() : state_(std::make_shared<State>()) {}

    // Copies share the stream.
    AsyncStream(const AsyncStream&) = default;
    AsyncStream& operator=(const AsyncStream&) = default;

    // Delivers value to the waiting consumer or buffers it; false when the stream has ended.
    bool yield(T value) const {
        std::shared_ptr<Waiter> w;
        {
            std::lock_guard<std::mutex> lock(state_->m);
            if (state_->finished) return false;
            if (state_->waiter) {
                w = std::move(state_->waiter);
                w->value.emplace(std::move(value));
            } else {
                state_->buffer.push_back(std::move(value));
            }
        }
        if (w) wake(*w);
        return true;
    }

    // Ends the stream; values already buffered are still delivered.
    void finish() const {
        std::shared_ptr<Waiter> w;
        {
            std::lock_guard<std::mutex> lock(state_->m);
            state_->finished = true;
            w = std::move(state_->waiter);
        }
        if (w) wake(*w);
    }

    bool isFinished() const {
        std::lock_guard<std::mutex> lock(state_->m);
        return state_->finished;
    }

    std::size_t bufferedCount() const {
        std::lock_guard<std::mutex> lock(state_->m);
        return state_->buffer.size();
    }

    class NextAwaiter;
    // co_await next(): the next value, or none after finish.
    NextAwaiter next() const { return NextAwaiter(state_); }

private:
    struct Waiter {
        std::coroutine_handle<> handle;
        std::shared_ptr<detail::TaskContext> ctx;  // keeps the consumer alive while it waits
        std::shared_ptr<detail::Queue> queue;
        std::optional<T> value;
    };
    struct State {
        std::mutex m;
        std::deque<T> buffer;
        bool finished = false;
        std::shared_ptr<Waiter> waiter;
    };

    static void wake(Waiter& w) {
        std::shared_ptr<detail::Queue> q = std::move(w.queue);
        detail::scheduleResume(q, std::move(w.ctx), w.handle);
    }

    // The consumer was cancelled: end the stream and wake it with none.
    static void terminate(const std::shared_ptr<State>& state, const std::shared_ptr<Waiter>& expected) {
        std::deque<T> dropped;
        std::shared_ptr<Waiter> w;
        {
            std::lock_guard<std::mutex> lock(state->m);
            state->finished = true;
            dropped.swap(state->buffer);
            if (state->waiter == expected) w = std::move(state->waiter);
        }
        if (w) wake(*w);
    }

    std::shared_ptr<State> state_;

public:
    class NextAwaiter {
    public:
        explicit NextAwaiter(std::shared_ptr<State> state) : state_(std::move(state)) {}
        bool await_ready() const noexcept { return false; }

        template <class P>
        bool await_suspend(std::coroutine_handle<P> h) {
            ctx_ = h.promise().ctx;
            std::deque<T> dropped;  // destroyed after the lock is released
            std::lock_guard<std::mutex> lock(state_->m);
            if (ctx_->isCancelled()) {
                state_->finished = true;
                dropped.swap(state_->buffer);
                return false;
            }
            if (!state_->buffer.empty()) {
                result_.emplace(std::move(state_->buffer.front()));
                state_->buffer.pop_front();
                return false;
            }
            if (state_->finished) return false;
            if (state_->waiter) detail::fatal("AsyncStream has one consumer");
            auto w = std::make_shared<Waiter>();
            w->handle = h;
            w->ctx = ctx_->shared_from_this();
            w->queue = ctx_->queue;
            // The hook goes in before the waiter is published, both under the stream's lock,
            // so a wake-up can neither be lost nor overtake the hook's installation.
            std::weak_ptr<State> weakState = state_;
            std::weak_ptr<Waiter> weakWaiter = w;
            const bool installed = ctx_->setCancelHook([weakState, weakWaiter] {
                auto s = weakState.lock();
                auto wt = weakWaiter.lock();
                if (s && wt) AsyncStream::terminate(s, wt);
            });
            if (!installed) {
                state_->finished = true;
                dropped.swap(state_->buffer);
                return false;
            }
            waiter_ = w;
            state_->waiter = std::move(w);
            return true;
        }

        std::optional<T> await_resume() {
            ctx_->clearCancelHook();
            if (waiter_) return std::move(waiter_->value);
            return std::move(result_);
        }

    private:
        std::shared_ptr<State> state_;
        detail::TaskContext* ctx_ = nullptr;
        std::shared_ptr<Waiter> waiter_;
        std::optional<T> result_;
    };
};

}  // namespace quillet
