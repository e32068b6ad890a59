// Serial executors: the main queue, actors' executors and the global pool.
//
// An Executor is a stable front end. The work itself goes to a queue of the installed
// runtime (threaded in production, manual in tests), bound on first use and bound again
// when another runtime is installed, so process-wide objects may own executors. While the
// runtime stays the same, posting and isCurrent take no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/date.h"
#include "foundation/error.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/job.h"

namespace quillet {

namespace detail {
class Queue;
}

// Thrown by Executor::sync when the executor was closed before the job could run.
class ExecutorClosedError : public Error {
public:
    explicit ExecutorClosedError(const std::string& label) : Error("executor closed: " + label) {}
};

class Executor {
public:
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Runs job on this executor after the jobs enqueued before it (FIFO). Any thread.
    void enqueue(Job job) const;
    // Runs job once the continuous clock reaches now + delay; jobs fall due in time order.
    void enqueueAfter(Duration delay, Job job) const;
    void enqueueAt(Clock::time_point deadline, Job job) const;
    // Runs job once the wall clock reads deadline (asyncAfter(wallDeadline:)): a change of the
    // clock moves it, and time asleep counts. A past deadline is due at once.
    void enqueueAt(Date deadline, Job job) const;

    // True while the calling code runs as a job of this executor. The main queue is
    // also current on the thread that runs the main loop (in the manual runtime: the test body).
    bool isCurrent() const;

    // Runs f on this executor and waits for it; returns its value or rethrows its error.
    // Runs inline when already on the executor. The manual runtime runs the executor's
    // queue on the calling thread, so it never deadlocks there (a cycle of syncs, which
    // would deadlock anywhere, stops the process with a message).
    template <class F>
    auto sync(F&& f) const -> std::invoke_result_t<F&>;

    // As sync, but waits at most `timeout` and tells whether the job ran; one not run by then
    // still runs later, so it must own what it uses. Inline when already on the executor; the
    // manual runtime runs the queue on the calling thread, as for sync.
    bool syncFor(Duration timeout, Job job) const;

    const std::string& label() const { return label_; }

    // The queue bound to the installed runtime (for the runtime's own types). The reference
    // stays valid while the executor lives.
    const std::shared_ptr<detail::Queue>& queue() const;

protected:
    enum class Kind { main, global, serial, dedicated };
    Executor(Kind kind, std::string label);
    ~Executor();

    void closeQueue();
    // For an executor whose queue never changes: binds it now, for good.
    void bindForGood(std::shared_ptr<detail::Queue> queue);

private:
    // One queue of one runtime. Never changed once published, and kept until the executor
    // goes: a post on the fast path may still be using one that was replaced.
    struct Binding {
        std::uint64_t runtimeId;
        std::shared_ptr<detail::Queue> queue;
    };

    const std::shared_ptr<detail::Queue>& rebind() const;
    void syncJob(Job job) const;

    Kind kind_;
    std::string label_;
    mutable std::atomic<const Binding*> binding_{nullptr};
    mutable std::mutex bindMutex_;
    mutable std::vector<std::unique_ptr<const Binding>> bindings_;  // every one published
};

// An actor's executor or a serial dispatch queue: production gives it one thread.
// Destroying it discards the jobs it has not run.
class SerialExecutor final : public Executor {
public:
    explicit SerialExecutor(std::string label);
    ~SerialExecutor();
};

// A serial executor with a thread of its own in every runtime, the manual one included, and
// with none installed: for work that blocks the thread it runs on (a database connection).
// The thread carries the label as its name. Its queue is made once, by the runtime installed
// then, and is never bound again: what lives on the thread stays there for the executor's
// life. Destroying it discards the jobs not yet run and waits for the one running.
class DedicatedThreadExecutor final : public Executor {
public:
    explicit DedicatedThreadExecutor(std::string label);
    ~DedicatedThreadExecutor();
};

// The main thread's queue ("com.apple.main-thread").
Executor& mainQueue();

// The shared concurrent pool and the global dispatch queues (priorities are ignored).
// The manual runtime runs it as one more serial queue.
Executor& globalExecutor();

// Whether the caller runs on the main thread (mainQueue().isCurrent()).
bool isMainThread();

// Label of the executor the caller runs on, or empty when none.
std::string currentExecutorLabel();

template <class F>
auto Executor::sync(F&& f) const -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    static_assert(!std::is_reference_v<R>, "Executor::sync returns values, not references");
    if (isCurrent()) return f();
    bool ran = false;
    std::exception_ptr error;
    if constexpr (std::is_void_v<R>) {
        syncJob([&] {
            ran = true;
            try {
                f();
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (!ran) throw ExecutorClosedError(label_);
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<R> result;
        syncJob([&] {
            ran = true;
            try {
                result.emplace(f());
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (!ran) throw ExecutorClosedError(label_);
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
}

}  // namespace quillet
