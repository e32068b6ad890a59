// Tasks: the program's C++20 coroutines.
//
// Task<T> is an async function: lazy, move-only, run by awaiting it, inline in the awaiting task.
//   Task<int> load() { co_await on(db); co_return 42; }
//   int v = co_await load();
//
// TaskHandle<T> is a spawned task (the platform's Task { }): a copyable handle that shares it.
//   TaskHandle<int> t = Task<int>::spawn(mainQueue(), [this]() -> Task<int> { ... });
//   t.cancel();  int v = co_await t;                          // value, or its error rethrown
//
// A spawned task is the unit of cancellation; async functions it awaits share it. After an
// awaited async function returns, the caller continues on the executor it was on (as Swift
// returns to the caller's actor). A task's frame stays alive while it is scheduled or
// waiting; dropping every handle does not cancel it (TaskHolder does that), except for child
// tasks, which are cancelled with their parent and when their last handle goes.
//
// The machinery (promises, task state, awaiters) is in task_internal.h, included at the end.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>

#include "foundation/error.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"

namespace quillet {

// What a cancelled task's sleep throws (Swift's CancellationError).
class CancellationError : public Error {
public:
    CancellationError() : Error("CancellationError()") {}
    // Whether a caught failure is a cancellation (and nothing else).
    static bool matches(const std::exception_ptr& error);
};

// Accepted and ignored.
enum class TaskPriority { high, medium, low, userInitiated, utility, background };

template <class T = void>
class Task;
template <class T = void>
class TaskHandle;

namespace detail {
template <class T>
class Promise;
template <class T>
class SpawnedState;
template <class T>
class AsyncFunctionAwaiter;
template <class T>
class SpawnedTaskAwaiter;
struct ChildToken;
struct TaskAccess;
class OnAwaiter;
class SleepAwaiter;
class YieldAwaiter;
}  // namespace detail

// The queries about the running task.
class TaskBase {
public:
    // Throws CancellationError when the running task is cancelled.
    static void checkCancellation();
    // False outside tasks.
    static bool isCurrentCancelled();
};

// An async function. It starts when awaited, once: `co_await f()`, or `co_await std::move(t)`
// for one kept in a variable. One never awaited is destroyed unrun.
template <class T>
class [[nodiscard]] Task final : public TaskBase {
public:
    using promise_type = detail::Promise<T>;
    using value_type = T;

    Task(Task&& other) noexcept;
    Task& operator=(Task&& other) noexcept;
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task();

    // Starts body on executor (the platform's Task { } on an actor). body returns a Task<T>
    // (a coroutine lambda, kept alive as long as the task) or is a plain callable returning T.
    template <class F>
    static TaskHandle<T> spawn(const Executor& executor, F&& body, TaskPriority priority = TaskPriority::medium);

    // Starts body on the global executor, with no parent.
    template <class F>
    static TaskHandle<T> detached(F&& body, TaskPriority priority = TaskPriority::medium);

    // A child of the running task (async let): cancelled with it, and when its last handle
    // goes unfinished. Outside a task it has no parent.
    template <class F>
    static TaskHandle<T> spawnChild(const Executor& executor, F&& body);
    template <class F>
    static TaskHandle<T> spawnChild(F&& body);

    // Runs the function inline in the awaiting task and gives its value or rethrows.
    detail::AsyncFunctionAwaiter<T> operator co_await() && noexcept;

private:
    friend class detail::Promise<T>;
    friend struct detail::TaskAccess;
    explicit Task(std::coroutine_handle<promise_type> h) noexcept : handle_(h) {}

    std::coroutine_handle<promise_type> handle_;
};

// A spawned task. Copies share it; a handle always names a task (hold a
// std::optional<TaskHandle<T>> for "none yet"), and moving one copies it.
template <class T>
class [[nodiscard]] TaskHandle final : public TaskBase {
public:
    using value_type = T;

    TaskHandle(const TaskHandle&) = default;
    TaskHandle& operator=(const TaskHandle&) = default;
    ~TaskHandle() = default;

    // Requests cancellation; the task sees it at its next check or suspension.
    void cancel() const;
    bool isCancelled() const;
    bool isFinished() const;

    // For callers that are not coroutines (tests), once isFinished(): the value, or rethrows.
    // Before that it stops the process: wait for isFinished() or await the handle.
    T get() const;

    // Waits for the task; gives its value or rethrows its error. May be awaited many times.
    detail::SpawnedTaskAwaiter<T> operator co_await() const noexcept;

private:
    friend struct detail::TaskAccess;
    TaskHandle(std::shared_ptr<detail::SpawnedState<T>> state, std::shared_ptr<detail::ChildToken> childToken)
        : state_(std::move(state)), childToken_(std::move(childToken)) {}

    std::shared_ptr<detail::SpawnedState<T>> state_;
    std::shared_ptr<detail::ChildToken> childToken_;
};

// co_await on(executor): continues the running task on executor (at once when already there).
inline detail::OnAwaiter on(const Executor& executor);

// co_await sleepFor(d): suspends for d of the continuous clock. Throws CancellationError when
// the task is cancelled, waking at once.
inline detail::SleepAwaiter sleepFor(Duration d);
inline detail::SleepAwaiter sleepUntil(Clock::time_point deadline);

// co_await yieldNow(): lets the executor run other jobs first (Task.yield()).
inline detail::YieldAwaiter yieldNow();

}  // namespace quillet

#include "platform/concurrency/task_internal.h"  // IWYU pragma: export
