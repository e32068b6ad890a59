/*
 * Runs coroutine steps as jobs on queues and carries cancellation from a task to its sleeps and
 * children. A suspended coroutine comes back through scheduleResume or, from a timer, straight
 * through resumeHere, which marks the task current on the thread and keeps resuming whatever
 * transferTo named during the step. When a coroutine ends, finish either completes the spawned
 * task and wakes its awaiters or hands control to the caller, on the caller's queue.
 */
#include "platform/concurrency/task.h"

namespace quillet {

bool CancellationError::matches(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        // Rethrowing is the way to test the type behind an exception_ptr; it needs a non-null
        // pointer, hence the check above.
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

void TaskBase::checkCancellation() {
    if (isCurrentCancelled()) throw CancellationError();
}

bool TaskBase::isCurrentCancelled() {
    const detail::TaskContext* ctx = detail::currentTaskContext();
    return ctx && ctx->isCancelled();
}

}  // namespace quillet

namespace quillet::detail {

namespace {

thread_local TaskContext* tlsCurrentTask = nullptr;
// Set by transferTo during a step and emptied by resumeHere's loop as soon as that step's
// coroutine has suspended.
thread_local std::coroutine_handle<> tlsNext;

class CurrentTaskScope {
public:
    explicit CurrentTaskScope(TaskContext* ctx) : previous_(tlsCurrentTask) { tlsCurrentTask = ctx; }
    ~CurrentTaskScope() { tlsCurrentTask = previous_; }
    CurrentTaskScope(const CurrentTaskScope&) = delete;
    CurrentTaskScope& operator=(const CurrentTaskScope&) = delete;

private:
    TaskContext* previous_;
};

// A sleep's wake-up, shared by its timer and the cancellation hook; the first one wins.
struct SleepWaiter {
    std::atomic<bool> fired{false};
    std::coroutine_handle<> handle;
    std::shared_ptr<TaskContext> ctx;  // keeps the task alive while it sleeps
    std::shared_ptr<Queue> queue;
};

}  // namespace

TaskContext* currentTaskContext() { return tlsCurrentTask; }

// The flag is set and the hook taken under one lock, so a sleep starting meanwhile either sees the
// flag or has its hook run. Hook and children are called after unlocking, since they take other
// locks. A second call finds no old hook.
void TaskContext::cancel() {
    std::function<void()> hook;
    std::vector<std::weak_ptr<TaskContext>> children;
    {
        std::lock_guard<std::mutex> lock(m_);
        cancelled_.store(true, std::memory_order_release);
        hook = std::move(hook_);
        hook_ = nullptr;
        children = children_;
    }
    if (hook) hook();
    for (auto& weak : children) {
        if (auto child = weak.lock()) child->cancel();
    }
}

bool TaskContext::setCancelHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(m_);
    if (cancelled_.load(std::memory_order_relaxed)) return false;
    hook_ = std::move(hook);
    return true;
}

void TaskContext::clearCancelHook() {
    std::function<void()> old;
    std::lock_guard<std::mutex> lock(m_);
    // old is declared before the lock, so the hook's captures are destroyed after the mutex is
    // released.
    old = std::move(hook_);
    hook_ = nullptr;
}

void TaskContext::addChild(const std::shared_ptr<TaskContext>& child) {
    bool cancelNow;
    {
        std::lock_guard<std::mutex> lock(m_);
        // Dropping expired entries keeps a long-lived parent's list from growing with each child
        // it ever had.
        std::erase_if(children_, [](const auto& w) { return w.expired(); });
        children_.push_back(child);
        // Read under the lock that cancel() copies the list under: the child is either in that
        // copy or cancelled below.
        cancelNow = cancelled_.load(std::memory_order_relaxed);
    }
    if (cancelNow) child->cancel();
}

void scheduleResume(const std::shared_ptr<Queue>& q, std::shared_ptr<TaskContext> ctx, std::coroutine_handle<> h) {
    q->enqueue([ctx = std::move(ctx), h]() mutable { resumeHere(std::move(ctx), h); });
}

void resumeHere(std::shared_ptr<TaskContext> ctx, std::coroutine_handle<> h) {
    CurrentTaskScope scope(ctx.get());
    // Saved and restored so that a resumeHere nested inside a running step cannot consume the
    // outer step's pending transfer.
    std::coroutine_handle<> saved = std::exchange(tlsNext, {});
    for (std::coroutine_handle<> next = h; next; next = std::exchange(tlsNext, {})) next.resume();
    tlsNext = saved;
    // ctx goes here: the frame may be destroyed now, after its step
}

void transferTo(std::coroutine_handle<> h) noexcept { tlsNext = h; }

bool SpawnedBase::addAwaiter(std::coroutine_handle<> h, std::shared_ptr<TaskContext> ctx, std::shared_ptr<Queue> q) {
    std::lock_guard<std::mutex> lock(m_);
    // Checked under the mutex complete() holds while it swaps the list out, so no awaiter can be
    // added after the last wake-up.
    if (finished_.load(std::memory_order_relaxed)) return false;
    awaiters_.push_back(Awaiter{h, std::move(ctx), std::move(q)});
    return true;
}

void TaskContext::abandon() { clearCancelHook(); }

void SpawnedBase::abandon() {
    TaskContext::abandon();
    std::vector<Awaiter> awaiters;
    {
        std::lock_guard<std::mutex> lock(m_);
        // Swapped out so that the awaiting tasks' references are released outside the lock,
        // without resuming them.
        awaiters.swap(awaiters_);
    }
}

void SpawnedBase::complete() {
    std::vector<Awaiter> awaiters;
    {
        std::lock_guard<std::mutex> lock(m_);
        finished_.store(true, std::memory_order_release);
        awaiters.swap(awaiters_);
    }
    clearCancelHook();
    for (auto& a : awaiters) scheduleResume(a.queue, std::move(a.ctx), a.handle);
}

void PromiseBase::finish(PromiseBase& p) noexcept {
    if (p.spawned) {
        // The frame stays (suspended at its end) until the task's state goes.
        p.spawned->complete();
        return;
    }
    if (!p.continuation) return;
    if (p.returnQueue && p.ctx->queue != p.returnQueue) {
        // Back to the caller's executor. Nothing of this frame is touched after the hand-off:
        // the caller may resume (and destroy this frame) at once on another thread.
        std::shared_ptr<Queue> q = p.returnQueue;
        std::coroutine_handle<> caller = p.continuation;
        std::shared_ptr<TaskContext> ctx = p.ctx->shared_from_this();
        // Set before scheduling, because the other thread may start the next step, which reads
        // queue, at once.
        ctx->queue = q;
        scheduleResume(q, std::move(ctx), caller);
        return;
    }
    transferTo(p.continuation);
}

bool OnAwaiter::hop(TaskContext* ctx, std::coroutine_handle<> h) {
    const std::shared_ptr<Queue>& q = executor_.queue();
    // Returning false resumes the coroutine without suspending it, in the same job.
    if (ctx->queue == q && q->isCurrent()) return false;
    ctx->queue = q;
    scheduleResume(q, ctx->shared_from_this(), h);
    return true;
}

bool SleepAwaiter::suspend(TaskContext* ctx, std::coroutine_handle<> h, Clock::time_point deadline) {
    std::shared_ptr<Queue> q = ctx->queue;
    auto waiter = std::make_shared<SleepWaiter>();
    waiter->handle = h;
    waiter->ctx = ctx->shared_from_this();
    waiter->queue = q;
    // The hook holds the waiter weakly: the waiter owns the context and the context owns the hook,
    // so a strong pointer would form a cycle.
    std::weak_ptr<SleepWaiter> weak = waiter;
    const bool installed = ctx->setCancelHook([weak] {
        auto w = weak.lock();
        if (!w || w->fired.exchange(true)) return;
        std::shared_ptr<Queue> queue = std::move(w->queue);
        // Queued rather than resumed here, since cancel() may be called from any thread.
        scheduleResume(queue, std::move(w->ctx), w->handle);
    });
    if (!installed) return false;  // already cancelled: resume now and throw
    // From here on only locals: a cancellation may already have resumed the task elsewhere.
    q->enqueueAt(deadline, [waiter] {
        if (waiter->fired.exchange(true)) return;
        waiter->queue.reset();
        // The timer job already runs on the task's queue, so the step can run directly.
        resumeHere(std::move(waiter->ctx), waiter->handle);
    });
    return true;
}

void SleepAwaiter::await_resume() const {
    ctx_->clearCancelHook();
    // Checked whichever side woke the task, so a cancellation that arrives after the timer fired
    // still throws.
    if (ctx_->isCancelled()) throw CancellationError();
}

}  // namespace quillet::detail
