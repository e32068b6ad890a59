/*
 * Keeps one slot per hook key from pass to pass and turns the difference between two passes into
 * actions, subscriptions and tasks. commit() first ends the slots whose key is gone, then creates
 * or updates the others in the order of the hooks, and runs the collected actions last. Tasks are
 * spawned on the main queue; a received value is delivered at once if that queue is current and is
 * queued there otherwise.
 */
#include "platform/swiftui/lifecycle.h"

#include <set>

#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

struct LifecycleTracker::Slot {
    std::shared_ptr<const LifecycleHook> hook;
    std::optional<TaskHandle<void>> task;
    // The action of the latest pass; the subscription holds it weakly.
    std::shared_ptr<std::function<void(const void*)>> receiver;
    AnyCancellable subscription;

    void restartTask() {
        // The old task is cancelled before a new one is spawned, and a hook without a body leaves
        // the slot with no task.
        if (task) task->cancel();
        task.reset();
        if (hook && hook->body) task = Task<void>::spawn(mainQueue(), hook->body);
    }

    void end() {
        if (task) task->cancel();
        task.reset();
        subscription.cancel();
        receiver.reset();
    }
};

LifecycleTracker::~LifecycleTracker() {
    for (auto& [key, slot] : slots_) slot->end();
}

void LifecycleTracker::commit(std::vector<std::pair<std::string, std::shared_ptr<const LifecycleHook>>> hooks) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // Holds copies, so a disappear action outlives the slot that is erased below.
    std::vector<std::function<void()>> actions;
    std::set<std::string> present;
    for (const auto& [key, hook] : hooks) present.insert(key);

    for (auto it = slots_.begin(); it != slots_.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        const auto& hook = it->second->hook;
        if (hook && hook->kind == LifecycleHook::Kind::disappear && hook->action) actions.push_back(hook->action);
        it->second->end();
        it = slots_.erase(it);
    }

    std::set<std::string> done;
    for (auto& [key, hook] : hooks) {
        // A null hook leaves its slot untouched, since its key still counts as present. Of several
        // hooks under one key the first that is not null wins.
        if (!hook || !done.insert(key).second) continue;
        auto& slot = slots_[key];
        const bool isNew = !slot;
        if (isNew) slot = std::make_shared<Slot>();
        const auto previous = std::exchange(slot->hook, hook);
        switch (hook->kind) {
            case LifecycleHook::Kind::appear:
                if (isNew && hook->action) actions.push_back(hook->action);
                break;
            case LifecycleHook::Kind::disappear:
                break;
            case LifecycleHook::Kind::change:
                // A value of another type is a new start, as for a new view.
                if (!isNew && previous && previous->type && hook->type && *previous->type == *hook->type &&
                    !hook->equal(previous->value.get(), hook->value.get()) && hook->changed) {
                    // Capturing both hooks keeps the two values alive until the action has read
                    // them through raw pointers.
                    actions.push_back(
                        [previous, now = hook] { now->changed(previous->value.get(), now->value.get()); });
                }
                break;
            case LifecycleHook::Kind::receive:
                if (isNew) {
                    slot->receiver = std::make_shared<std::function<void(const void*)>>();
                    // Held weakly so that a value still queued when end() resets the receiver is
                    // dropped.
                    std::weak_ptr<std::function<void(const void*)>> weak = slot->receiver;
                    if (hook->subscribe) {
                        slot->subscription = hook->subscribe([weak](std::shared_ptr<const void> value) {
                            auto run = [weak, value] {
                                auto receiver = weak.lock();
                                if (receiver && *receiver) (*receiver)(value.get());
                            };
                            if (mainQueue().isCurrent()) {
                                run();
                            } else {
                                mainQueue().enqueue(std::move(run));
                            }
                        });
                    }
                }
                // Replaced in place: the one subscription then reaches the action, and the
                // captures, of this pass.
                if (slot->receiver) *slot->receiver = hook->received;
                break;
            case LifecycleHook::Kind::task:
                // With the ids a, a, b in three passes, the task starts in the first and the
                // third.
                if (isNew || !previous || previous->taskId != hook->taskId) slot->restartTask();
                break;
        }
    }
    for (const auto& action : actions) action();
}

void LifecycleTracker::disappearAll() { commit({}); }

}  // namespace quillet
