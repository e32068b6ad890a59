#include "platform/concurrency/manual_runtime.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/concurrency/completion_latch.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/main_queue_exception_handler.h"
#include "platform/concurrency/runtime_wake.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/thread_queue.h"
#include "platform/concurrency/timed_job_heap.h"

namespace quillet {

namespace {
class ManualQueue;
}  // namespace

struct ManualRuntime::Core {
    mutable std::mutex m;
    std::condition_variable posted;
    std::uint64_t postCount = 0;
    std::thread::id driver;
    bool shutdown = false;
    std::shared_ptr<ManualQueue> main;
    std::shared_ptr<ManualQueue> global;
    std::vector<std::shared_ptr<ManualQueue>> queues;  // the fixed order: main, global, serial
    // Every timed job of the runtime. A null target is a dedicated-thread queue's job, which
    // posts itself to that queue's thread when due.
    detail::TimedJobHeap<ManualQueue*> timers;
    // Jobs on a wall-clock deadline, earliest first (then in posting order). Where each falls
    // on the continuous clock follows from the wall clock of the moment, so setting the wall
    // clock moves them all.
    struct WallJob {
        double deadline;  // seconds since 1970
        ManualQueue* target;
        Job job;
    };
    std::deque<WallJob> wallJobs;

    std::atomic<std::int64_t> continuousNanos{0};
    std::atomic<std::int64_t> sleptNanos{0};
    // The wall clock read wallBase when the continuous clock read wallBaseNanos; it runs on
    // with the continuous clock. Set exactly by setWallClock.
    std::atomic<double> wallBase{0};
    std::atomic<std::int64_t> wallBaseNanos{0};

    bool onDriver() const { return std::this_thread::get_id() == driver; }
    double continuousSeconds() const { return static_cast<double>(continuousNanos.load()) / 1e9; }
    Clock::time_point continuousNow() const { return Clock::time_point(Duration(continuousNanos.load())); }
    double wallSeconds() const {
        return wallBase.load() + static_cast<double>(continuousNanos.load() - wallBaseNanos.load()) / 1e9;
    }
    // The first continuous time at which the wall clock reads secondsSince1970 or later.
    Clock::time_point continuousAtWall(double secondsSince1970) const {
        constexpr double kLimit = 4e18;  // nanoseconds, well inside the clock's range
        const double nanos = std::clamp(std::ceil((secondsSince1970 - wallSeconds()) * 1e9), -kLimit, kLimit);
        return continuousNow() + Duration(static_cast<std::int64_t>(nanos));
    }
    std::optional<Clock::time_point> nextWallDeadlineLocked() const {
        if (wallJobs.empty()) return std::nullopt;
        return continuousAtWall(wallJobs.front().deadline);
    }
    std::optional<Clock::time_point> nextDeadlineLocked() const;
    void pushWallLocked(double secondsSince1970, Job job, ManualQueue* target) {
        auto at = std::upper_bound(wallJobs.begin(), wallJobs.end(), secondsSince1970,
                                   [](double deadline, const WallJob& j) { return deadline < j.deadline; });
        wallJobs.insert(at, WallJob{secondsSince1970, target, std::move(job)});
        ++postCount;
        posted.notify_all();
    }
    std::vector<Job> removeWallJobsLocked(ManualQueue* target) {
        std::vector<Job> removed;
        for (auto it = wallJobs.begin(); it != wallJobs.end();) {
            if (it->target == target) {
                removed.push_back(std::move(it->job));
                it = wallJobs.erase(it);
            } else {
                ++it;
            }
        }
        return removed;
    }

    // Moves the timed jobs due by now (and by upTo) to their queues; returns the
    // dedicated-thread queues' ones, to be run (posted on) outside the lock.
    std::vector<Job> promoteDueLocked(Clock::time_point upTo = Clock::time_point::max());
    bool runOne(ManualQueue& q);
    bool hasRunnableLocked() const;
};

namespace {

class ManualQueue final : public detail::Queue {
public:
    ManualQueue(std::string label, std::shared_ptr<ManualRuntime::Core> core, bool isMain)
        : detail::Queue(std::move(label)), core_(std::move(core)), isMain_(isMain) {}

    // Notified under the lock: once it is released the job may run, on the driver, and drop
    // this queue's last owner.
    void enqueue(Job job) override {
        std::lock_guard<std::mutex> lock(core_->m);
        if (dead || core_->shutdown) return;  // discarded on return, outside the lock
        ready.push_back(std::move(job));
        ++core_->postCount;
        core_->posted.notify_all();
    }

    void enqueueAt(Clock::time_point deadline, Job job) override {
        std::lock_guard<std::mutex> lock(core_->m);
        if (dead || core_->shutdown) return;
        core_->timers.push(deadline, std::move(job), this);
        ++core_->postCount;
        core_->posted.notify_all();
    }

    void enqueueAtWall(double secondsSince1970, Job job) override {
        std::lock_guard<std::mutex> lock(core_->m);
        if (dead || core_->shutdown) return;
        core_->pushWallLocked(secondsSince1970, std::move(job), this);
    }

    bool isMain() const { return isMain_; }

    bool isCurrent() const override {
        const detail::Queue* current = detail::currentQueue();
        if (current == this) return true;
        return isMain_ && current == nullptr && core_->onDriver();
    }

    void sync(Job job) override {
        if (isCurrent()) {
            job();
            return;
        }
        auto done = std::make_shared<detail::CompletionLatch>();
        if (!core_->onDriver()) {
            // Another thread (real I/O): wait until the driver runs it.
            enqueue(detail::LatchedJob(std::move(job), done));
            done->wait();
            return;
        }
        // The test body is the main thread: while it waits here, the main queue runs nothing,
        // so a sync back onto it is the deadlock it would be in production.
        struct MainWaits {
            ManualRuntime::Core* core = nullptr;
            ~MainWaits() {
                if (!core) return;
                std::lock_guard<std::mutex> lock(core->m);
                if (core->main) core->main->running = false;
            }
        } mainWaits;
        {
            std::lock_guard<std::mutex> lock(core_->m);
            if (running) detail::fatal(("sync onto busy executor " + label() + ": a deadlock").c_str());
            if (detail::currentQueue() == nullptr && core_->main && !core_->main->running) {
                core_->main->running = true;
                mainWaits.core = core_.get();
            }
        }
        enqueue(detail::LatchedJob(std::move(job), done));
        // Run this queue's jobs here, in order, until ours has run.
        while (!done->isOpen()) {
            if (!core_->runOne(*this) && !done->isOpen()) {
                detail::fatal(("sync onto " + label() + " cannot make progress").c_str());
            }
        }
    }

    // The queue runs here until the job has run, as sync does: the manual clocks do not move
    // meanwhile, so no time-out can fall.
    bool syncFor(Job job, Duration /*timeout*/) override {
        bool ran = false;
        sync([&ran, job = std::move(job)]() mutable {
            job();
            ran = true;
        });
        return ran;
    }

    void close() override {
        std::deque<Job> discardedReady;
        std::vector<Job> discardedTimers;
        std::shared_ptr<ManualQueue> self;
        {
            std::lock_guard<std::mutex> lock(core_->m);
            dead = true;
            discardedReady.swap(ready);
            discardedTimers = core_->timers.removeTarget(this);
            for (auto& j : core_->removeWallJobsLocked(this)) discardedTimers.push_back(std::move(j));
            auto& qs = core_->queues;
            auto it = std::find_if(qs.begin(), qs.end(), [this](const auto& q) { return q.get() == this; });
            if (it != qs.end()) {
                self = std::move(*it);
                qs.erase(it);
            }
        }
        // discarded jobs (and possibly this queue) are destroyed here, outside the lock
    }

    // Guarded by core_->m.
    std::deque<Job> ready;
    bool running = false;
    bool dead = false;

private:
    std::shared_ptr<ManualRuntime::Core> core_;  // shared: a queue may outlive its runtime
    bool isMain_;
};

}  // namespace

std::vector<Job> ManualRuntime::Core::promoteDueLocked(Clock::time_point upTo) {
    auto now = std::min(continuousNow(), upTo);
    std::vector<Job> relayed;
    auto promote = [&](ManualQueue* q, Job job) {
        if (q) {
            q->ready.push_back(std::move(job));
        } else {
            relayed.push_back(std::move(job));
        }
    };
    // Both kinds in deadline order (the earlier-posted kind first on a tie).
    for (;;) {
        const auto next = timers.nextDeadline();
        const auto nextWall = nextWallDeadlineLocked();
        const bool due = next && *next <= now;
        const bool wallDue = nextWall && *nextWall <= now;
        if (!due && !wallDue) break;
        if (due && (!wallDue || *next <= *nextWall)) {
            timers.popDue(*next, [&](ManualQueue* q, Job job) { promote(q, std::move(job)); });
        } else {
            WallJob first = std::move(wallJobs.front());
            wallJobs.pop_front();
            promote(first.target, std::move(first.job));
        }
    }
    return relayed;
}

std::optional<Clock::time_point> ManualRuntime::Core::nextDeadlineLocked() const {
    const auto next = timers.nextDeadline();
    const auto nextWall = nextWallDeadlineLocked();
    if (!next) return nextWall;
    if (!nextWall) return next;
    return std::min(*next, *nextWall);
}

bool ManualRuntime::Core::runOne(ManualQueue& q) {
    Job job;
    {
        std::lock_guard<std::mutex> lock(m);
        if (q.dead || q.running || q.ready.empty()) return false;
        job = std::move(q.ready.front());
        q.ready.pop_front();
        q.running = true;
    }
    struct Done {
        Core* core;
        ManualQueue& q;
        ~Done() {
            std::lock_guard<std::mutex> lock(core->m);
            q.running = false;
        }
    } done{this, q};
    detail::CurrentQueueScope scope(&q);
    if (q.isMain()) {
        detail::runMainQueueJob(job);
    } else {
        job();
    }
    job = Job();  // released on this queue, inside the job's extent
    return true;
}

bool ManualRuntime::Core::hasRunnableLocked() const {
    if (timers.hasDue(continuousNow())) return true;
    if (const auto nextWall = nextWallDeadlineLocked(); nextWall && *nextWall <= continuousNow()) return true;
    return std::any_of(queues.begin(), queues.end(),
                       [](const auto& q) { return !q->dead && !q->running && !q->ready.empty(); });
}

ManualRuntime::ManualRuntime() : core_(std::make_shared<Core>()) {
    core_->driver = std::this_thread::get_id();
    core_->continuousNanos = kInitialNow.time_since_epoch().count();
    core_->wallBase = kInitialSecondsSince1970;
    core_->wallBaseNanos = core_->continuousNanos.load();
    core_->main = std::make_shared<ManualQueue>(kMainQueueLabel, core_, true);
    core_->global = std::make_shared<ManualQueue>(kGlobalQueueLabel, core_, false);
    core_->queues = {core_->main, core_->global};
    install();
}

ManualRuntime::~ManualRuntime() {
    std::vector<std::shared_ptr<ManualQueue>> queues;
    {
        std::lock_guard<std::mutex> lock(core_->m);
        core_->shutdown = true;
        queues = core_->queues;
    }
    cancelTrackedTasks();
    // Destroying discarded work may post more; that is discarded at once (shutdown).
    for (;;) {
        std::vector<Job> discarded;
        {
            std::lock_guard<std::mutex> lock(core_->m);
            for (auto& q : queues) {
                q->dead = true;
                for (auto& j : q->ready) discarded.push_back(std::move(j));
                q->ready.clear();
            }
            for (auto& j : core_->timers.takeAll()) discarded.push_back(std::move(j));
            for (auto& w : core_->wallJobs) discarded.push_back(std::move(w.job));
            core_->wallJobs.clear();
        }
        if (discarded.empty()) break;
        discarded.clear();
    }
    uninstall();
    // The queues hold the core; break the cycle.
    std::lock_guard<std::mutex> lock(core_->m);
    core_->queues.clear();
    core_->main.reset();
    core_->global.reset();
}

ManualRuntime* ManualRuntime::installedManual() { return dynamic_cast<ManualRuntime*>(Runtime::installed()); }

void ManualRuntime::requireDriver(const char* what) const {
    if (!core_->onDriver()) detail::fatal(what);
}

void ManualRuntime::killExecutors(const std::vector<const Executor*>& executors) {
    requireDriver("ManualRuntime::killExecutors called off the driver thread");
    if (detail::currentQueue() != nullptr) detail::fatal("ManualRuntime::killExecutors called inside a job");
    std::vector<std::shared_ptr<detail::Queue>> killed;
    for (const Executor* executor : executors) {
        const std::shared_ptr<detail::Queue>& queue = executor->queue();
        if (queue == core_->main || queue == core_->global) detail::fatal("only serial executors can be killed");
        killed.push_back(queue);
    }
    // What the discarded jobs held goes first; the rest waits on one of the queues, where any
    // resumption is discarded from now on.
    for (const auto& queue : killed) queue->close();
    const std::vector<std::shared_ptr<detail::TaskContext>> tasks = liveTrackedTasks();
    for (const auto& task : tasks) {
        if (std::find(killed.begin(), killed.end(), task->queue) != killed.end()) task->abandon();
    }
}

void ManualRuntime::runUntilIdle() {
    requireDriver("ManualRuntime::runUntilIdle called off the driver thread");
    drain(Clock::time_point::max());
}

void ManualRuntime::drain(Clock::time_point dueBy) {
    for (;;) {
        std::vector<std::shared_ptr<ManualQueue>> queues;
        std::vector<Job> relayed;
        {
            std::lock_guard<std::mutex> lock(core_->m);
            relayed = core_->promoteDueLocked(dueBy);
            queues = core_->queues;
        }
        for (auto& post : relayed) post();
        relayed.clear();
        bool ran = false;
        for (auto& q : queues) ran = core_->runOne(*q) || ran;
        if (!ran) return;
    }
}

void ManualRuntime::setNow(Clock::time_point t) {
    auto nanos = t.time_since_epoch().count();
    if (nanos > core_->continuousNanos.load()) core_->continuousNanos = nanos;
}

void ManualRuntime::advance(Duration d) {
    requireDriver("ManualRuntime::advance called off the driver thread");
    runUntilIdle();
    const Clock::time_point target = now() + d;
    for (;;) {
        std::optional<Clock::time_point> next = nextDeadline();
        if (!next || *next > target) break;
        setNow(*next);
        runUntilIdle();
    }
    setNow(target);
    runUntilIdle();
}

bool ManualRuntime::advanceToNextDeadline() {
    requireDriver("ManualRuntime::advanceToNextDeadline called off the driver thread");
    runUntilIdle();
    std::optional<Clock::time_point> next = nextDeadline();
    if (!next) return false;
    setNow(*next);
    runUntilIdle();
    return true;
}

void ManualRuntime::setWallClock(double secondsSince1970) {
    std::lock_guard<std::mutex> lock(core_->m);
    // Wall-clock deadlines the clock passes are due at the next drain.
    core_->wallBaseNanos = core_->continuousNanos.load();
    core_->wallBase = secondsSince1970;
}

void ManualRuntime::simulateSleep(Duration d) {
    requireDriver("ManualRuntime::simulateSleep called off the driver thread");
    runUntilIdle();
    const Clock::time_point wake = now() + d;
    core_->continuousNanos += d.count();
    core_->sleptNanos += d.count();
    notifyRuntimeWake();
    // All of it runs at the wake, but deadline by deadline, as advance would run it.
    for (;;) {
        std::optional<Clock::time_point> next = nextDeadline();
        if (!next || *next > wake) break;
        drain(*next);
    }
    runUntilIdle();
}

bool ManualRuntime::runUntil(const std::function<bool()>& predicate, std::chrono::milliseconds realTimeout) {
    requireDriver("ManualRuntime::runUntil called off the driver thread");
    const auto deadline = std::chrono::steady_clock::now() + realTimeout;
    // The predicate may turn on another thread's own state, not only on a posted job: look again now and then.
    constexpr auto kRecheck = std::chrono::milliseconds(2);
    for (;;) {
        runUntilIdle();
        if (predicate()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        std::unique_lock<std::mutex> lock(core_->m);
        if (core_->hasRunnableLocked()) continue;
        const std::uint64_t seen = core_->postCount;
        core_->posted.wait_until(lock, std::min(deadline, now + kRecheck), [&] { return core_->postCount != seen; });
    }
}

std::optional<Clock::time_point> ManualRuntime::nextDeadline() const {
    std::lock_guard<std::mutex> lock(core_->m);
    return core_->nextDeadlineLocked();
}

std::size_t ManualRuntime::pendingJobs() const {
    std::lock_guard<std::mutex> lock(core_->m);
    std::size_t n = core_->timers.size() + core_->wallJobs.size();
    for (const auto& q : core_->queues) n += q->ready.size();
    return n;
}

Clock::time_point ManualRuntime::now() const { return core_->continuousNow(); }

double ManualRuntime::mediaSeconds() const {
    return static_cast<double>(core_->continuousNanos.load() - core_->sleptNanos.load()) / 1e9;
}

double ManualRuntime::secondsSince1970() const { return core_->wallSeconds(); }

void ManualRuntime::blockFor(Duration d) {
    if (d > Duration::zero()) core_->continuousNanos += d.count();
}

std::shared_ptr<detail::Queue> ManualRuntime::mainQueue() {
    std::lock_guard<std::mutex> lock(core_->m);
    return core_->main;
}

std::shared_ptr<detail::Queue> ManualRuntime::globalQueue() {
    std::lock_guard<std::mutex> lock(core_->m);
    return core_->global;
}

std::shared_ptr<detail::Queue> ManualRuntime::makeSerialQueue(const std::string& label) {
    auto q = std::make_shared<ManualQueue>(label, core_, false);
    std::lock_guard<std::mutex> lock(core_->m);
    if (core_->shutdown) {
        q->dead = true;
    } else {
        core_->queues.push_back(q);
    }
    return q;
}

std::shared_ptr<detail::Queue> ManualRuntime::makeDedicatedThreadQueue(const std::string& label) {
    detail::ThreadQueue::Options options;
    options.timerRelay = [weak = std::weak_ptr<Core>(core_)](Clock::time_point deadline, Job post) {
        auto core = weak.lock();
        if (!core) return;
        std::lock_guard<std::mutex> lock(core->m);
        if (core->shutdown) return;  // post is destroyed on return, outside the lock
        core->timers.push(deadline, std::move(post), nullptr);
        ++core->postCount;
        core->posted.notify_all();
    };
    options.wallTimerRelay = [weak = std::weak_ptr<Core>(core_)](double secondsSince1970, Job post) {
        auto core = weak.lock();
        if (!core) return;
        std::lock_guard<std::mutex> lock(core->m);
        if (core->shutdown) return;
        core->pushWallLocked(secondsSince1970, std::move(post), nullptr);
    };
    return detail::ThreadQueue::started(label, 1, std::move(options));
}

}  // namespace quillet
