// The machinery behind task.h: promises, the state of spawned tasks, the awaiters. Include
// task.h, not this file.
#pragma once

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/concurrency/runtime.h"
#include "platform/concurrency/task.h"

namespace quillet {
namespace detail {

// One spawned task: its cancellation flag and where it runs.
class TaskContext : public std::enable_shared_from_this<TaskContext> {
public:
    virtual ~TaskContext() = default;

    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }
    // Sets the flag, wakes the current suspension and cancels the children.
    void cancel();

    // The hook that wakes the task's current suspension on cancellation. Returns false and
    // installs nothing when the task is already cancelled.
    bool setCancelHook(std::function<void()> hook);
    void clearCancelHook();

    // A child is cancelled with this task (at once when this one already is).
    void addChild(const std::shared_ptr<TaskContext>& child);

    // Destroys the frames of a task that can never run again (its queue was killed), unrun,
    // with what its body captured; it never finishes. Only between jobs.
    virtual void abandon();

    // The queue the task runs on; touched only by the task's own steps.
    std::shared_ptr<Queue> queue;

private:
    std::atomic<bool> cancelled_{false};
    std::mutex m_;
    std::function<void()> hook_;
    std::vector<std::weak_ptr<TaskContext>> children_;
};

// The task whose step the calling thread runs (null outside tasks).
TaskContext* currentTaskContext();

// Resumes h as a step of ctx on q, in a job that keeps the task alive.
void scheduleResume(const std::shared_ptr<Queue>& q, std::shared_ptr<TaskContext> ctx, std::coroutine_handle<> h);
// Resumes h as a step of ctx on the calling thread (already on ctx's queue).
void resumeHere(std::shared_ptr<TaskContext> ctx, std::coroutine_handle<> h);
// Within a step: h runs next, once the coroutine that calls this has suspended. Transfers
// between a task's coroutines go through resumeHere's loop rather than symmetric transfer,
// which is not a tail call in unoptimised and sanitizer builds: the stack stays flat.
void transferTo(std::coroutine_handle<> h) noexcept;

// The root of a spawned task: completion and the coroutines awaiting it.
class SpawnedBase : public TaskContext {
public:
    bool isFinished() const { return finished_.load(std::memory_order_acquire); }
    // Resumes h (of task ctx, on q) once this task finishes; false when it already has.
    bool addAwaiter(std::coroutine_handle<> h, std::shared_ptr<TaskContext> ctx, std::shared_ptr<Queue> q);
    void complete();
    // Those awaiting it are let go as well: it will never finish.
    void abandon() override;

private:
    struct Awaiter {
        std::coroutine_handle<> handle;
        std::shared_ptr<TaskContext> ctx;
        std::shared_ptr<Queue> queue;
    };
    std::atomic<bool> finished_{false};
    std::mutex m_;
    std::vector<Awaiter> awaiters_;
};

class PromiseBase {
public:
    TaskContext* ctx = nullptr;            // the task this coroutine runs in
    std::coroutine_handle<> continuation;  // the awaiting coroutine, for an async function
    std::shared_ptr<Queue> returnQueue;    // where the awaiting coroutine was
    SpawnedBase* spawned = nullptr;        // set on the root coroutine of a spawned task
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        void await_suspend(std::coroutine_handle<P> h) noexcept {
            finish(h.promise());
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }

private:
    static void finish(PromiseBase& p) noexcept;
};

template <class T>
class Promise final : public PromiseBase {
public:
    Task<T> get_return_object() noexcept { return Task<T>(std::coroutine_handle<Promise>::from_promise(*this)); }
    template <class U>
    requires std::is_constructible_v<T, U&&>
    void return_value(U&& v) { value_.emplace(std::forward<U>(v)); }
    T take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value_);
    }
    T copy() const {
        if (error) std::rethrow_exception(error);
        return *value_;
    }

private:
    std::optional<T> value_;
};

template <>
class Promise<void> final : public PromiseBase {
public:
    Task<void> get_return_object() noexcept { return Task<void>(std::coroutine_handle<Promise>::from_promise(*this)); }
    void return_void() noexcept {}
    void take() {
        if (error) std::rethrow_exception(error);
    }
    void copy() const {
        if (error) std::rethrow_exception(error);
    }
};

struct BodyBase {
    virtual ~BodyBase() = default;
};
template <class F>
struct BodyHolder final : BodyBase {
    template <class G>
    explicit BodyHolder(G&& g) : f(std::forward<G>(g)) {}
    F f;
};

template <class T>
class SpawnedState final : public SpawnedBase {
public:
    ~SpawnedState() override {
        // The frame first: its locals may refer to the body's captures.
        if (root) root.destroy();
        body.reset();
    }
    void abandon() override {
        // A finished task keeps its value for its handles.
        if (isFinished()) return;
        SpawnedBase::abandon();
        // The frame first, as above. Its locals may release more tasks (a handle, a guard).
        if (auto frame = std::exchange(root, {})) frame.destroy();
        body.reset();
    }
    std::unique_ptr<BodyBase> body;
    std::coroutine_handle<Promise<T>> root;
};

// Cancels a child task when the last handle to it goes (an unawaited async let).
struct ChildToken {
    std::weak_ptr<SpawnedBase> child;
    ~ChildToken() {
        if (auto c = child.lock(); c && !c->isFinished()) c->cancel();
    }
};

template <class T>
struct IsTask : std::false_type {};
template <class U>
struct IsTask<Task<U>> : std::true_type {};

// The private parts of Task and TaskHandle that the machinery uses.
struct TaskAccess {
    template <class T>
    static std::coroutine_handle<Promise<T>> release(Task<T>& task) {
        return std::exchange(task.handle_, {});
    }
    template <class T>
    static TaskHandle<T> handle(std::shared_ptr<SpawnedState<T>> state, std::shared_ptr<ChildToken> token = {}) {
        return TaskHandle<T>(std::move(state), std::move(token));
    }
    template <class T>
    static const std::shared_ptr<SpawnedState<T>>& state(const TaskHandle<T>& handle) {
        return handle.state_;
    }
};

template <class T, class F>
Task<T> wrapPlainBody(F& f) {
    if constexpr (std::is_void_v<T>) {
        f();
        co_return;
    } else {
        co_return f();
    }
}

template <class T, class F>
Task<T> invokeBody(F& f) {
    using R = std::invoke_result_t<F&>;
    if constexpr (IsTask<R>::value) {
        static_assert(std::is_same_v<R, Task<T>>, "the body's Task type must match");
        return f();
    } else {
        return wrapPlainBody<T>(f);
    }
}

template <class T, class F>
std::shared_ptr<SpawnedState<T>> startSpawned(std::shared_ptr<Queue> queue, F&& body, TaskContext* parent) {
    auto state = std::make_shared<SpawnedState<T>>();
    if (parent) parent->addChild(state);
    auto holder = std::make_unique<BodyHolder<std::decay_t<F>>>(std::forward<F>(body));
    Task<T> root = invokeBody<T>(holder->f);
    state->body = std::move(holder);
    state->root = TaskAccess::release(root);
    Promise<T>& p = state->root.promise();
    p.ctx = state.get();
    p.spawned = state.get();
    state->queue = queue;
    Runtime::current().trackTask(state);
    scheduleResume(queue, state, state->root);
    return state;
}

// co_await on an async function: runs it inline, then takes its value. Owns the frame from
// the await on, so the Task it came from is left empty.
template <class T>
class AsyncFunctionAwaiter {
public:
    explicit AsyncFunctionAwaiter(std::coroutine_handle<Promise<T>> h) noexcept : h_(h) {}
    AsyncFunctionAwaiter(AsyncFunctionAwaiter&& other) noexcept : h_(std::exchange(other.h_, {})) {}
    AsyncFunctionAwaiter(const AsyncFunctionAwaiter&) = delete;
    AsyncFunctionAwaiter& operator=(const AsyncFunctionAwaiter&) = delete;
    ~AsyncFunctionAwaiter() {
        if (h_) h_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> awaiting) {
        if (!h_) fatal("co_await on an async function's Task that was already awaited or moved from");
        TaskContext* ctx = awaiting.promise().ctx;
        Promise<T>& p = h_.promise();
        p.ctx = ctx;
        p.continuation = awaiting;
        p.returnQueue = ctx->queue;
        transferTo(h_);
    }
    T await_resume() { return h_.promise().take(); }

private:
    std::coroutine_handle<Promise<T>> h_;
};

// co_await on a spawned task: waits for it, then copies its value.
template <class T>
class SpawnedTaskAwaiter {
public:
    explicit SpawnedTaskAwaiter(std::shared_ptr<SpawnedState<T>> state) noexcept : state_(std::move(state)) {}

    bool await_ready() const noexcept { return state_->isFinished(); }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> awaiting) {
        TaskContext* ctx = awaiting.promise().ctx;
        // false: it finished meanwhile, go on at once
        return state_->addAwaiter(awaiting, ctx->shared_from_this(), ctx->queue);
    }
    T await_resume() { return state_->root.promise().copy(); }

private:
    std::shared_ptr<SpawnedState<T>> state_;
};

class OnAwaiter {
public:
    explicit OnAwaiter(const Executor& executor) : executor_(executor) {}
    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        return hop(h.promise().ctx, h);
    }
    void await_resume() const noexcept {}

private:
    bool hop(TaskContext* ctx, std::coroutine_handle<> h);
    const Executor& executor_;
};

class SleepAwaiter {
public:
    explicit SleepAwaiter(Clock::time_point deadline) : deadline_(deadline) {}
    bool await_ready() const noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
        ctx_ = h.promise().ctx;
        return suspend(ctx_, h, deadline_);
    }
    void await_resume() const;

private:
    static bool suspend(TaskContext* ctx, std::coroutine_handle<> h, Clock::time_point deadline);
    Clock::time_point deadline_;
    TaskContext* ctx_ = nullptr;
};

class YieldAwaiter {
public:
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        TaskContext* ctx = h.promise().ctx;
        scheduleResume(ctx->queue, ctx->shared_from_this(), h);
    }
    void await_resume() const noexcept {}
};

}  // namespace detail

// ---- Task ----

template <class T>
Task<T>::Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}

template <class T>
Task<T>& Task<T>::operator=(Task&& other) noexcept {
    if (this != &other) {
        if (handle_) handle_.destroy();
        handle_ = std::exchange(other.handle_, {});
    }
    return *this;
}

template <class T>
Task<T>::~Task() {
    if (handle_) handle_.destroy();
}

template <class T>
template <class F>
TaskHandle<T> Task<T>::spawn(const Executor& executor, F&& body, TaskPriority priority) {
    (void)priority;
    return detail::TaskAccess::handle(detail::startSpawned<T>(executor.queue(), std::forward<F>(body), nullptr));
}

template <class T>
template <class F>
TaskHandle<T> Task<T>::detached(F&& body, TaskPriority priority) {
    return spawn(globalExecutor(), std::forward<F>(body), priority);
}

template <class T>
template <class F>
TaskHandle<T> Task<T>::spawnChild(const Executor& executor, F&& body) {
    auto state = detail::startSpawned<T>(executor.queue(), std::forward<F>(body), detail::currentTaskContext());
    // Made in place: a temporary token would cancel the child when it goes.
    auto token = std::make_shared<detail::ChildToken>();
    token->child = state;
    return detail::TaskAccess::handle(std::move(state), std::move(token));
}

template <class T>
template <class F>
TaskHandle<T> Task<T>::spawnChild(F&& body) {
    return spawnChild(globalExecutor(), std::forward<F>(body));
}

template <class T>
detail::AsyncFunctionAwaiter<T> Task<T>::operator co_await() && noexcept {
    return detail::AsyncFunctionAwaiter<T>(std::exchange(handle_, {}));
}

// ---- TaskHandle ----

template <class T>
void TaskHandle<T>::cancel() const {
    state_->cancel();
}

template <class T>
bool TaskHandle<T>::isCancelled() const {
    return state_->isCancelled();
}

template <class T>
bool TaskHandle<T>::isFinished() const {
    return state_->isFinished();
}

template <class T>
T TaskHandle<T>::get() const {
    if (!isFinished()) detail::fatal("TaskHandle::get() before the task finished");
    return state_->root.promise().copy();
}

template <class T>
detail::SpawnedTaskAwaiter<T> TaskHandle<T>::operator co_await() const noexcept {
    return detail::SpawnedTaskAwaiter<T>(state_);
}

// ---- awaitables ----

inline detail::OnAwaiter on(const Executor& executor) { return detail::OnAwaiter(executor); }
inline detail::SleepAwaiter sleepFor(Duration d) { return detail::SleepAwaiter(Clock::now() + d); }
inline detail::SleepAwaiter sleepUntil(Clock::time_point deadline) { return detail::SleepAwaiter(deadline); }
inline detail::YieldAwaiter yieldNow() { return {}; }

}  // namespace quillet
