#include "platform/concurrency/executor.h"

#include "platform/concurrency/runtime.h"

namespace quillet {

Executor::Executor(Kind kind, std::string label) : kind_(kind), label_(std::move(label)) {}

Executor::~Executor() = default;

std::shared_ptr<detail::Queue> Executor::queue() const {
    Runtime& rt = Runtime::current();
    std::shared_ptr<detail::Queue> stale;
    std::shared_ptr<detail::Queue> bound;
    {
        std::lock_guard<std::mutex> lock(bindMutex_);
        if (boundRuntime_ != rt.id() || !queue_) {
            stale = std::move(queue_);
            switch (kind_) {
                case Kind::main:
                    queue_ = rt.mainQueue();
                    break;
                case Kind::global:
                    queue_ = rt.globalQueue();
                    break;
                case Kind::serial:
                    queue_ = rt.makeSerialQueue(label_);
                    break;
            }
            boundRuntime_ = rt.id();
        }
        bound = queue_;
    }
    // A serial queue of a runtime that was replaced: its jobs cannot run any more.
    if (stale && kind_ == Kind::serial) stale->close();
    return bound;
}

void Executor::enqueue(Job job) const { queue()->enqueue(std::move(job)); }

void Executor::enqueueAfter(Duration delay, Job job) const { queue()->enqueueAt(Clock::now() + delay, std::move(job)); }

void Executor::enqueueAt(Clock::time_point deadline, Job job) const { queue()->enqueueAt(deadline, std::move(job)); }

bool Executor::isCurrent() const { return queue()->isCurrent(); }

void Executor::syncJob(Job job) const { queue()->sync(std::move(job)); }

void Executor::closeQueue() {
    std::shared_ptr<detail::Queue> q;
    {
        std::lock_guard<std::mutex> lock(bindMutex_);
        q = std::move(queue_);
        boundRuntime_ = 0;
    }
    if (q) q->close();
}

SerialExecutor::SerialExecutor(std::string label) : Executor(Kind::serial, std::move(label)) {}

SerialExecutor::~SerialExecutor() { closeQueue(); }

namespace {
class SharedExecutor final : public Executor {
public:
    explicit SharedExecutor(bool isMain)
        : Executor(isMain ? Kind::main : Kind::global, isMain ? kMainQueueLabel : kGlobalQueueLabel) {}
};
}  // namespace

Executor& mainQueue() {
    static SharedExecutor main(true);
    return main;
}

Executor& globalExecutor() {
    static SharedExecutor global(false);
    return global;
}

bool isMainThread() { return Runtime::installed() != nullptr && mainQueue().isCurrent(); }

std::string currentExecutorLabel() {
    if (const detail::Queue* q = detail::currentQueue()) return q->label();
    if (isMainThread()) return mainQueue().label();
    return {};
}

}  // namespace quillet
