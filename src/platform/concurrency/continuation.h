// Continuation<T>: hands a task's suspension to callback-style code (a transfer's completion,
// a delegate call) and lets that code resume the task with a value or an error.
//
//   int n = co_await withContinuation<int>([](Continuation<int> c) {
//       startLookup([c](int result) { c.resume(result); });
//   });
//
// The task resumes on the executor it was on. Resuming exactly once is the contract: a
// second resume is ignored and counted, and dropping every copy unresumed resumes the task
// with ContinuationDroppedError rather than leaving it waiting for ever. With an onCancel
// handler, cancelling the waiting task calls it once (at once when the task already is
// cancelled); the handler asks the callback-style code to finish early, which still resumes.
//
// Closures that own something (a shared_ptr capture) go into a named awaiter first,
// `auto wait = withContinuation<T>(body, onCancel); T v = co_await wait;`: GCC 12 destroys
// such temporaries twice when they sit in the operand of co_await across the suspension.
#pragma once

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "foundation/error.h"
#include "platform/concurrency/task.h"

namespace quillet {

// What a task waiting on a continuation gets when every copy went without a resume.
class ContinuationDroppedError : public Error {
public:
    ContinuationDroppedError() : Error("continuation dropped without a resume") {}
};

// Second and later resumes ignored, over every continuation of the process (for tests).
std::uint64_t continuationIgnoredResumeCount();

namespace detail {

void countIgnoredContinuationResume();

template <class T>
struct ContinuationState {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::mutex m;
    bool resumed = false;
    bool suspended = false;  // the awaiting coroutine has suspended and waits to be scheduled
    std::optional<Stored> value;
    std::exception_ptr error;
    std::coroutine_handle<> handle;
    std::shared_ptr<TaskContext> ctx;
    std::shared_ptr<Queue> queue;
    std::atomic<std::uint64_t> ignoredResumes{0};

    // True for the first result; schedules the task when it already waits.
    bool deliver(std::optional<Stored> v, std::exception_ptr e) {
        std::coroutine_handle<> h;
        std::shared_ptr<TaskContext> c;
        std::shared_ptr<Queue> q;
        {
            std::lock_guard<std::mutex> lock(m);
            if (resumed) {
                ignoredResumes.fetch_add(1, std::memory_order_relaxed);
                countIgnoredContinuationResume();
                return false;
            }
            resumed = true;
            value = std::move(v);
            error = std::move(e);
            if (!suspended) return true;  // await_suspend sees it and does not suspend
            h = handle;
            c = std::move(ctx);
            q = std::move(queue);
        }
        scheduleResume(q, std::move(c), h);
        return true;
    }
};

// Shared by the copies of one Continuation; the last one to go resumes an unresumed task.
template <class T>
struct ContinuationHandle {
    explicit ContinuationHandle(std::shared_ptr<ContinuationState<T>> s) : state(std::move(s)) {}
    ~ContinuationHandle() {
        bool pending;
        {
            std::lock_guard<std::mutex> lock(state->m);
            pending = !state->resumed;
        }
        if (pending) state->deliver(std::nullopt, std::make_exception_ptr(ContinuationDroppedError()));
    }
    ContinuationHandle(const ContinuationHandle&) = delete;
    ContinuationHandle& operator=(const ContinuationHandle&) = delete;
    std::shared_ptr<ContinuationState<T>> state;
};

}  // namespace detail

template <class T>
class Continuation {
public:
    static_assert(!std::is_same_v<T, std::exception_ptr>, "resume(std::exception_ptr) resumes with an error");

    // Copies share the continuation. Any thread.
    void resume(typename detail::ContinuationState<T>::Stored value) const requires(!std::is_void_v<T>) {
        handle_->state->deliver(std::move(value), nullptr);
    }
    void resume() const requires std::is_void_v<T> { handle_->state->deliver(std::monostate{}, nullptr); }
    void resume(std::exception_ptr error) const { handle_->state->deliver(std::nullopt, std::move(error)); }

    // Resumes after the first that were ignored.
    std::uint64_t ignoredResumeCount() const { return handle_->state->ignoredResumes.load(); }

private:
    template <class U, class Body, class OnCancel>
    friend class ContinuationAwaiter;
    explicit Continuation(std::shared_ptr<detail::ContinuationHandle<T>> handle) : handle_(std::move(handle)) {}

    std::shared_ptr<detail::ContinuationHandle<T>> handle_;
};

template <class T, class Body, class OnCancel>
class ContinuationAwaiter {
public:
    ContinuationAwaiter(Body body, OnCancel onCancel) : body_(std::move(body)), onCancel_(std::move(onCancel)) {}

    bool await_ready() const noexcept { return false; }

    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        ctx_ = h.promise().ctx;
        state_ = std::make_shared<State>();
        state_->handle = h;
        state_->ctx = ctx_->shared_from_this();
        state_->queue = ctx_->queue;
        body_(Continuation<T>(std::make_shared<detail::ContinuationHandle<T>>(state_)));
        if constexpr (!std::is_same_v<OnCancel, std::nullptr_t>) {
            // After the body, so that what the handler cancels exists. The handler is shared
            // with the hook: a hook that runs late finds a value it may still call.
            auto handler = std::make_shared<OnCancel>(std::move(onCancel_));
            if (!ctx_->setCancelHook([handler] { (*handler)(); })) (*handler)();
        }
        std::lock_guard<std::mutex> lock(state_->m);
        if (state_->resumed) {
            // Resumed within the body (or meanwhile on another thread): go on at once.
            state_->ctx.reset();
            state_->queue.reset();
            return false;
        }
        state_->suspended = true;
        return true;
    }

    auto await_resume() {
        if constexpr (!std::is_same_v<OnCancel, std::nullptr_t>) ctx_->clearCancelHook();
        std::exception_ptr error;
        {
            std::lock_guard<std::mutex> lock(state_->m);
            error = state_->error;
        }
        if (error) std::rethrow_exception(error);
        if constexpr (!std::is_void_v<T>) return std::move(*state_->value);
    }

private:
    using State = detail::ContinuationState<T>;
    Body body_;
    OnCancel onCancel_;
    detail::TaskContext* ctx_ = nullptr;
    std::shared_ptr<State> state_;
};

// co_await withContinuation<T>(body): body gets the Continuation, which resumes the task.
template <class T, class Body>
ContinuationAwaiter<T, std::decay_t<Body>, std::nullptr_t> withContinuation(Body&& body) {
    return ContinuationAwaiter<T, std::decay_t<Body>, std::nullptr_t>(std::forward<Body>(body), nullptr);
}

// The same, and onCancel runs once when the waiting task is cancelled.
template <class T, class Body, class OnCancel>
ContinuationAwaiter<T, std::decay_t<Body>, std::decay_t<OnCancel>> withContinuation(Body&& body, OnCancel&& onCancel) {
    return ContinuationAwaiter<T, std::decay_t<Body>, std::decay_t<OnCancel>>(std::forward<Body>(body),
                                                                              std::forward<OnCancel>(onCancel));
}

}  // namespace quillet
