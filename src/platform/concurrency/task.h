// Task<T>: the program's C++20 coroutine type, both for async functions and for the
// platform's tasks.
//
//   Task<int> load() { co_await on(db); co_return 42; }     // an async function: lazy, runs
//   int v = co_await load();                                  // inline in the awaiting task
//
//   auto t = Task<int>::spawn(mainQueue(), [this]() -> Task<int> { ... });  // Task { } on an actor
//   t.cancel();  int v = co_await t;                          // value, or its error rethrown
//
// A spawned task is the unit of cancellation; async functions it awaits share it. After an
// awaited async function returns, the caller continues on the executor it was on (as Swift
// returns to the caller's actor). A task's frame stays alive while it is scheduled or
// waiting; dropping every Task handle does not cancel it (TaskHolder does that), except for
// child tasks, which are cancelled with their parent and when their last handle goes.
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

#include "foundation/error.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/runtime.h"

namespace quillet {

// What a cancelled task's sleep throws (Swift's CancellationError).
class CancellationError : public Error {
public:
    CancellationError() : Error("CancellationError()") {}
};

// Accepted and ignored.
enum class TaskPriority { high, medium, low, userInitiated, utility, background };

template <class T = void>
class Task;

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
    Task<T> get_return_object() noexcept;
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
    Task<void> get_return_object() noexcept;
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

}  // namespace detail

// The static queries about the running task.
class TaskBase {
public:
    // Throws CancellationError when the running task is cancelled.
    static void checkCancellation() {
        if (isCurrentCancelled()) throw CancellationError();
    }
    static bool isCurrentCancelled() {
        const detail::TaskContext* ctx = detail::currentTaskContext();
        return ctx && ctx->isCancelled();
    }
};

template <class T>
class [[nodiscard]] Task final : public TaskBase {
public:
    using promise_type = detail::Promise<T>;
    using value_type = T;

    Task() = default;
    Task(Task&& other) noexcept
        : lazy_(std::exchange(other.lazy_, {})),
          spawned_(std::move(other.spawned_)),
          childToken_(std::move(other.childToken_)) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            lazy_ = std::exchange(other.lazy_, {});
            spawned_ = std::move(other.spawned_);
            childToken_ = std::move(other.childToken_);
        }
        return *this;
    }
    // Handles of spawned tasks are shared; an async function's Task is not copyable.
    Task(const Task& other) : spawned_(other.spawned_), childToken_(other.childToken_) {
        if (other.lazy_) detail::fatal("an async function's Task cannot be copied");
    }
    Task& operator=(const Task& other) {
        if (this != &other) *this = Task(other);
        return *this;
    }
    ~Task() { reset(); }

    // Starts body on executor (the platform's Task { } on an actor). body returns a Task<T>
    // (a coroutine lambda, kept alive as long as the task) or is a plain callable returning T.
    template <class F>
    static Task spawn(const Executor& executor, F&& body, TaskPriority priority = TaskPriority::medium) {
        (void)priority;
        auto state = std::make_shared<detail::SpawnedState<T>>();
        start(state, executor.queue(), std::forward<F>(body));
        return Task(std::move(state));
    }

    // Starts body on the global executor, with no parent.
    template <class F>
    static Task detached(F&& body, TaskPriority priority = TaskPriority::medium) {
        return spawn(globalExecutor(), std::forward<F>(body), priority);
    }

    // A child of the running task (async let): cancelled with it, and when its last handle
    // goes unfinished. Outside a task it has no parent.
    template <class F>
    static Task spawnChild(const Executor& executor, F&& body) {
        auto state = std::make_shared<detail::SpawnedState<T>>();
        if (detail::TaskContext* parent = detail::currentTaskContext()) parent->addChild(state);
        start(state, executor.queue(), std::forward<F>(body));
        Task task(state);
        task.childToken_ = std::make_shared<detail::ChildToken>(detail::ChildToken{state});
        return task;
    }
    template <class F>
    static Task spawnChild(F&& body) {
        return spawnChild(globalExecutor(), std::forward<F>(body));
    }

    explicit operator bool() const { return lazy_ || spawned_; }

    // Requests cancellation; the task sees it at its next check or suspension.
    void cancel() const {
        if (spawned_) spawned_->cancel();
    }
    bool isCancelled() const { return spawned_ && spawned_->isCancelled(); }
    bool isFinished() const { return spawned_ && spawned_->isFinished(); }

    // For callers that are not coroutines (tests), once isFinished(): the value, or rethrows.
    T get() const {
        if (!isFinished()) detail::fatal("Task::get() before the task finished");
        return spawned_->root.promise().copy();
    }

    // co_await on an async function's Task runs it inline; on a spawned task, waits for it.
    auto operator co_await() const& { return Awaiter{this}; }
    auto operator co_await() const&& { return Awaiter{this}; }

private:
    friend class detail::Promise<T>;
    explicit Task(std::coroutine_handle<promise_type> h) : lazy_(h) {}
    explicit Task(std::shared_ptr<detail::SpawnedState<T>> s) : spawned_(std::move(s)) {}

    void reset() {
        if (lazy_) std::exchange(lazy_, {}).destroy();
        spawned_.reset();
        childToken_.reset();
    }

    template <class F>
    static Task invokeBody(F& f) {
        using R = std::invoke_result_t<F&>;
        if constexpr (detail::IsTask<R>::value) {
            static_assert(std::is_same_v<R, Task>, "the body's Task type must match");
            return f();
        } else {
            return wrapPlain(f);
        }
    }
    template <class F>
    static Task wrapPlain(F& f) {
        if constexpr (std::is_void_v<T>) {
            f();
            co_return;
        } else {
            co_return f();
        }
    }

    template <class F>
    static void start(const std::shared_ptr<detail::SpawnedState<T>>& state, std::shared_ptr<detail::Queue> queue,
                      F&& body) {
        auto holder = std::make_unique<detail::BodyHolder<std::decay_t<F>>>(std::forward<F>(body));
        Task root = invokeBody(holder->f);
        state->body = std::move(holder);
        state->root = std::exchange(root.lazy_, {});
        promise_type& p = state->root.promise();
        p.ctx = state.get();
        p.spawned = state.get();
        state->queue = queue;
        Runtime::current().trackTask(state);
        detail::scheduleResume(queue, state, state->root);
    }

    struct Awaiter {
        const Task* task;
        bool await_ready() const noexcept { return task->spawned_ && task->spawned_->isFinished(); }
        template <class P>
        bool await_suspend(std::coroutine_handle<P> awaiting) {
            detail::TaskContext* ctx = awaiting.promise().ctx;
            if (task->lazy_) {
                promise_type& p = task->lazy_.promise();
                p.ctx = ctx;
                p.continuation = awaiting;
                p.returnQueue = ctx->queue;
                detail::transferTo(task->lazy_);
                return true;
            }
            if (!task->spawned_) detail::fatal("co_await on an empty Task");
            // false: it finished meanwhile, go on at once
            return task->spawned_->addAwaiter(awaiting, ctx->shared_from_this(), ctx->queue);
        }
        T await_resume() {
            if (task->lazy_) return task->lazy_.promise().take();
            return task->spawned_->root.promise().copy();
        }
    };

    std::coroutine_handle<promise_type> lazy_;
    std::shared_ptr<detail::SpawnedState<T>> spawned_;
    std::shared_ptr<detail::ChildToken> childToken_;
};

template <class T>
Task<T> detail::Promise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> detail::Promise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

namespace detail {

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

// co_await on(executor): continues the running task on executor (at once when already there).
inline detail::OnAwaiter on(const Executor& executor) { return detail::OnAwaiter(executor); }

// co_await sleepFor(d): suspends for d of the continuous clock. Throws CancellationError when
// the task is cancelled, waking at once.
inline detail::SleepAwaiter sleepFor(Duration d) { return detail::SleepAwaiter(Clock::now() + d); }
inline detail::SleepAwaiter sleepUntil(Clock::time_point deadline) { return detail::SleepAwaiter(deadline); }

// co_await yieldNow(): lets the executor run other jobs first (Task.yield()).
inline detail::YieldAwaiter yieldNow() { return {}; }

}  // namespace quillet
