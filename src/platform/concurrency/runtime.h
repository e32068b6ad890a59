// The backend behind executors and clocks. Exactly one runtime is installed at a time:
// ThreadedRuntime in production, ManualRuntime in tests. Each is an RAII object that
// installs itself when constructed and restores the previous one when destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/concurrency/clock.h"
#include "platform/concurrency/job.h"

namespace quillet {

class RunLoop;

namespace detail {

class TaskContext;

// One serial queue of one runtime.
class Queue {
public:
    explicit Queue(std::string label) : label_(std::move(label)) {}
    virtual ~Queue() = default;
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // Once the job is in, neither touches the queue any more: the job may run at once and drop
    // the queue's last owner (a job that destroys its own executor).
    virtual void enqueue(Job job) = 0;
    virtual void enqueueAt(Clock::time_point deadline, Job job) = 0;
    // A wall-clock deadline: due once the wall clock reads secondsSince1970, so setting the
    // clock moves it and time asleep counts.
    virtual void enqueueAtWall(double secondsSince1970, Job job) = 0;
    virtual bool isCurrent() const = 0;
    // Runs job on the queue and returns once it ran, or was discarded by a closed queue.
    virtual void sync(Job job) = 0;
    // The same, waiting at most `timeout`; true when the job ran. One not run by then still
    // runs later.
    virtual bool syncFor(Job job, Duration timeout) = 0;
    // Stops the queue: jobs not yet run are discarded, later ones too.
    virtual void close() = 0;

    const std::string& label() const { return label_; }

private:
    std::string label_;
};

// The queue whose job the calling thread runs now (null when none).
const Queue* currentQueue();

// Sets the current queue for a job's extent.
class CurrentQueueScope {
public:
    explicit CurrentQueueScope(const Queue* queue);
    ~CurrentQueueScope();
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

private:
    const Queue* previous_;
};

[[noreturn]] void fatal(const char* message);

// The id of the installed runtime (0: none), read by executors on every post without a lock.
inline std::atomic<std::uint64_t> installedRuntimeId{0};

}  // namespace detail

class Runtime {
public:
    virtual ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The installed runtime. With none installed the process stops with a message: the
    // program's Application installs one for the whole of main(), a test its own.
    static Runtime& current();
    // The installed runtime or null; never creates one.
    static Runtime* installed();

    virtual Clock::time_point now() const = 0;
    virtual double mediaSeconds() const = 0;
    virtual double secondsSince1970() const = 0;
    virtual void blockFor(Duration d) = 0;

    virtual std::shared_ptr<detail::Queue> mainQueue() = 0;
    virtual std::shared_ptr<detail::Queue> globalQueue() = 0;
    virtual std::shared_ptr<detail::Queue> makeSerialQueue(const std::string& label) = 0;
    // A serial queue with a thread of its own, named after label, in every runtime (the manual
    // one too): for work that blocks. It belongs to its caller, not to the runtime, and keeps
    // running when the runtime goes; its timed jobs follow this runtime's clock.
    virtual std::shared_ptr<detail::Queue> makeDedicatedThreadQueue(const std::string& label) = 0;

    RunLoop& mainRunLoop() { return *mainRunLoop_; }

    // Tasks spawned while this runtime is installed. The ones still alive when it goes are
    // cancelled after its queues stopped, so none stays waiting (on a stream, say) for ever.
    void trackTask(std::weak_ptr<detail::TaskContext> task);

    // Unique for the process's life; executors rebind when it changes.
    std::uint64_t id() const { return id_; }

protected:
    Runtime();
    // Subclasses call install() at the end of their constructor and uninstall() first
    // thing in their destructor.
    void install();
    void uninstall();
    // For subclasses' destructors, once no queue runs jobs any more.
    void cancelTrackedTasks();
    // The tracked tasks still alive.
    std::vector<std::shared_ptr<detail::TaskContext>> liveTrackedTasks();

private:
    std::uint64_t id_;
    std::unique_ptr<RunLoop> mainRunLoop_;
    bool installed_ = false;
    std::mutex tasksMutex_;
    std::vector<std::weak_ptr<detail::TaskContext>> tasks_;
    std::size_t pruneAt_ = 64;
};

inline constexpr const char kMainQueueLabel[] = "com.apple.main-thread";
inline constexpr const char kGlobalQueueLabel[] = "com.apple.root.default-qos";

}  // namespace quillet
