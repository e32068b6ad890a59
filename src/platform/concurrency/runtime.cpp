/*
 * Keeps a process-wide stack of runtimes and publishes its top in two atomics, a pointer and an
 * id, so that finding the installed runtime takes no lock. Installing pushes and uninstalling
 * removes, both under one mutex, and each then republishes the top. A thread-local pointer tells
 * which queue's job the calling thread is in. Each runtime also holds weak references to its
 * tasks, which it can list or cancel when it ends.
 */
#include "platform/concurrency/runtime.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/concurrency/run_loop.h"
#include "platform/concurrency/task.h"

namespace quillet {

namespace {

std::atomic<Runtime*> installedRuntime{nullptr};
std::atomic<std::uint64_t> nextRuntimeId{1};

// Function-local statics are built on first use, so a runtime made during static initialisation
// finds them ready.
std::mutex& stackMutex() {
    static std::mutex m;
    return m;
}
std::vector<Runtime*>& stack() {
    static std::vector<Runtime*> s;
    return s;
}

thread_local const detail::Queue* tlsCurrentQueue = nullptr;

}  // namespace

namespace detail {

const Queue* currentQueue() { return tlsCurrentQueue; }

// Saving the previous queue lets scopes nest: a job run inside another's extent gives the outer
// queue back.
CurrentQueueScope::CurrentQueueScope(const Queue* queue) : previous_(tlsCurrentQueue) { tlsCurrentQueue = queue; }
CurrentQueueScope::~CurrentQueueScope() { tlsCurrentQueue = previous_; }

void fatal(const char* message) {
    // An assertion, not logging: the layer lies below the logger.
    std::fputs("quillet runtime: ", stderr);
    std::fputs(message, stderr);
    std::fputs("\n", stderr);
    std::abort();
}

}  // namespace detail

Runtime::Runtime() : id_(nextRuntimeId.fetch_add(1)), mainRunLoop_(std::make_unique<RunLoop>()) {}

// The subclass part is already gone here, so this only covers one that did not uninstall itself.
Runtime::~Runtime() {
    if (installed_) uninstall();
}

void Runtime::install() {
    std::lock_guard<std::mutex> lock(stackMutex());
    stack().push_back(this);
    installed_ = true;
    installedRuntime.store(this, std::memory_order_release);
    detail::installedRuntimeId.store(id_, std::memory_order_release);
}

void Runtime::uninstall() {
    std::lock_guard<std::mutex> lock(stackMutex());
    auto& s = stack();
    // Removes this wherever it stands: with A then B installed, destroying A leaves B on top.
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    installed_ = false;
    Runtime* top = s.empty() ? nullptr : s.back();
    installedRuntime.store(top, std::memory_order_release);
    // 0 means none, which is why ids start at 1.
    detail::installedRuntimeId.store(top ? top->id_ : 0, std::memory_order_release);
}

void Runtime::trackTask(std::weak_ptr<detail::TaskContext> task) {
    std::lock_guard<std::mutex> lock(tasksMutex_);
    if (tasks_.size() >= pruneAt_) {
        std::erase_if(tasks_, [](const auto& w) { return w.expired(); });
        // Doubling keeps sweeps rare: 100 tasks alive after one put the next at 200.
        pruneAt_ = std::max<std::size_t>(64, tasks_.size() * 2);
    }
    tasks_.push_back(std::move(task));
}

void Runtime::cancelTrackedTasks() {
    std::vector<std::weak_ptr<detail::TaskContext>> tasks;
    {
        // Cancelling happens outside the lock, since a cancel that led back to trackTask would
        // deadlock on this mutex.
        std::lock_guard<std::mutex> lock(tasksMutex_);
        tasks.swap(tasks_);
    }
    for (auto& w : tasks) {
        if (auto t = w.lock()) t->cancel();  // its wake-up goes to a stopped queue and is dropped
    }
}

std::vector<std::shared_ptr<detail::TaskContext>> Runtime::liveTrackedTasks() {
    std::lock_guard<std::mutex> lock(tasksMutex_);
    std::vector<std::shared_ptr<detail::TaskContext>> live;
    for (auto& w : tasks_) {
        if (auto t = w.lock()) live.push_back(std::move(t));
    }
    return live;
}

Runtime* Runtime::installed() { return installedRuntime.load(std::memory_order_acquire); }

Runtime& Runtime::current() {
    if (Runtime* rt = installed()) return *rt;
    // A runtime made here would run the main queue on a thread of its own and outlive main().
    detail::fatal(
        "no runtime installed: an executor was used before the Application made its runtime or after it ended "
        "(a test or benchmark constructs a quillet::ManualRuntime or ThreadedRuntime)");
}

}  // namespace quillet
