/*
 * Connects the long-lived Executor objects to queues of whichever runtime is installed. Posts,
 * syncs and isCurrent go through queue(), which returns the published binding or has rebind() make
 * a new one when the runtime's id has changed. Dedicated executors are bound in their constructor
 * instead and keep that queue. The serial and dedicated classes close their queue when destroyed;
 * the shared main and global ones do not.
 */
#include "platform/concurrency/executor.h"

#include "platform/concurrency/runtime.h"
#include "platform/concurrency/thread_queue.h"

namespace quillet {

Executor::Executor(Kind kind, std::string label) : kind_(kind), label_(std::move(label)) {}

Executor::~Executor() = default;

const std::shared_ptr<detail::Queue>& Executor::queue() const {
    // The fast path: bound to the installed runtime already (or never rebound).
    const Binding* b = binding_.load(std::memory_order_acquire);
    if (b && (b->runtimeId == detail::installedRuntimeId.load(std::memory_order_acquire) || kind_ == Kind::dedicated)) {
        return b->queue;
    }
    return rebind();
}

const std::shared_ptr<detail::Queue>& Executor::rebind() const {
    Runtime& rt = Runtime::current();
    // Filled under bindMutex_ but closed after its release, so that whatever close() sets off can
    // use this executor without locking the mutex twice.
    std::shared_ptr<detail::Queue> stale;
    const Binding* bound;
    {
        std::lock_guard<std::mutex> lock(bindMutex_);
        bound = binding_.load(std::memory_order_relaxed);
        // Checked again under the lock, as another thread may have rebound since the fast path
        // failed. Relaxed order is enough above because every store happens under this mutex.
        if (!bound || bound->runtimeId != rt.id()) {
            if (bound) stale = bound->queue;
            std::shared_ptr<detail::Queue> q;
            switch (kind_) {
                case Kind::main:
                    q = rt.mainQueue();
                    break;
                case Kind::global:
                    q = rt.globalQueue();
                    break;
                case Kind::serial:
                    q = rt.makeSerialQueue(label_);
                    break;
                case Kind::dedicated:
                    detail::fatal("a dedicated-thread executor is bound once, when made");
            }
            // The old binding stays in the list, so references that queue() gave out remain valid;
            // the unique_ptr keeps each Binding in place when the vector grows.
            bindings_.push_back(std::make_unique<const Binding>(Binding{rt.id(), std::move(q)}));
            bound = bindings_.back().get();
            // Pairs with the acquire load in queue(): a thread that sees the pointer also sees the
            // finished Binding.
            binding_.store(bound, std::memory_order_release);
        }
    }
    // A serial queue of a runtime that was replaced: its jobs cannot run any more.
    if (stale && kind_ == Kind::serial) stale->close();
    return bound->queue;
}

void Executor::enqueue(Job job) const { queue()->enqueue(std::move(job)); }

void Executor::enqueueAfter(Duration delay, Job job) const { enqueueAt(Clock::now() + delay, std::move(job)); }

void Executor::enqueueAt(Clock::time_point deadline, Job job) const {
    // Held for the call: a relayed timed job may run, and drop the queue, before the relay returns.
    std::shared_ptr<detail::Queue> q = queue();
    q->enqueueAt(deadline, std::move(job));
}

void Executor::enqueueAt(Date deadline, Job job) const {
    std::shared_ptr<detail::Queue> q = queue();
    q->enqueueAtWall(deadline.timeIntervalSince1970, std::move(job));
}

bool Executor::isCurrent() const { return queue()->isCurrent(); }

void Executor::syncJob(Job job) const {
    // Held for the wait: a job run meanwhile may destroy this executor.
    std::shared_ptr<detail::Queue> q = queue();
    q->sync(std::move(job));
}

bool Executor::syncFor(Duration timeout, Job job) const {
    // Waiting here for its own queue would block the very job that has to end first, so the job
    // runs inline and the timeout plays no part.
    if (isCurrent()) {
        job();
        return true;
    }
    // Held for the wait: a job run meanwhile may destroy this executor.
    std::shared_ptr<detail::Queue> q = queue();
    return q->syncFor(std::move(job), timeout);
}

void Executor::closeQueue() {
    std::shared_ptr<detail::Queue> q;
    {
        std::lock_guard<std::mutex> lock(bindMutex_);
        // Reads the binding directly, since queue() would bind an executor that was never used
        // just to close it.
        if (const Binding* b = binding_.load(std::memory_order_relaxed)) q = b->queue;
    }
    if (q) q->close();
}

void Executor::bindForGood(std::shared_ptr<detail::Queue> queue) {
    std::lock_guard<std::mutex> lock(bindMutex_);
    // The id 0 is never compared: the fast path accepts a dedicated executor's binding whatever
    // runtime is installed.
    bindings_.push_back(std::make_unique<const Binding>(Binding{0, std::move(queue)}));
    binding_.store(bindings_.back().get(), std::memory_order_release);
}

SerialExecutor::SerialExecutor(std::string label) : Executor(Kind::serial, std::move(label)) {}

SerialExecutor::~SerialExecutor() { closeQueue(); }

DedicatedThreadExecutor::DedicatedThreadExecutor(std::string label) : Executor(Kind::dedicated, std::move(label)) {
    // May be null, which the call below allows for. That call needs this->label() because the
    // parameter of the same name hides it and has been moved from.
    Runtime* rt = Runtime::installed();
    // With no runtime, a thread of its own on the machine's clock.
    bindForGood(rt ? rt->makeDedicatedThreadQueue(this->label()) : detail::ThreadQueue::started(this->label()));
}

DedicatedThreadExecutor::~DedicatedThreadExecutor() { closeQueue(); }

namespace {
class SharedExecutor final : public Executor {
public:
    explicit SharedExecutor(bool isMain)
        : Executor(isMain ? Kind::main : Kind::global, isMain ? kMainQueueLabel : kGlobalQueueLabel) {}
};
}  // namespace

Executor& mainQueue() {
    // Made on first use; its queue is bound later, by the first call that needs it.
    static SharedExecutor main(true);
    return main;
}

Executor& globalExecutor() {
    static SharedExecutor global(false);
    return global;
}

// The null test comes first because isCurrent() may go through rebind(), which asks for
// Runtime::current().
bool isMainThread() { return Runtime::installed() != nullptr && mainQueue().isCurrent(); }

std::string currentExecutorLabel() {
    if (const detail::Queue* q = detail::currentQueue()) return q->label();
    // Covers the main thread outside any job, where there is no current queue to ask.
    if (isMainThread()) return mainQueue().label();
    return {};
}

}  // namespace quillet
