// The life-cycle modifiers as the host keeps them: each pass hands the tracker the hooks it met,
// keyed by where they stand; the tracker compares them with the last pass's and runs what
// appeared, disappeared or changed, starts and cancels the tasks and holds the subscriptions.
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/concurrency/task.h"
#include "platform/swiftui/combine.h"

namespace quillet {

struct LifecycleHook {
    enum class Kind { appear, disappear, change, receive, task };
    Kind kind = Kind::appear;
    // appear, disappear
    std::function<void()> action;
    // change
    std::shared_ptr<const void> value;
    const std::type_info* type = nullptr;
    bool (*equal)(const void*, const void*) = nullptr;
    std::function<void(const void*, const void*)> changed;
    // receive
    std::function<AnyCancellable(std::function<void(std::shared_ptr<const void>)>)> subscribe;
    std::function<void(const void*)> received;
    // task
    std::optional<std::string> taskId;
    std::function<Task<void>()> body;
};

class LifecycleTracker {
public:
    LifecycleTracker() = default;
    LifecycleTracker(const LifecycleTracker&) = delete;
    LifecycleTracker& operator=(const LifecycleTracker&) = delete;
    // Cancels the tasks and ends the subscriptions; runs no action.
    ~LifecycleTracker();

    // The hooks of one pass, in tree order. Runs the disappearances first (of hooks the pass no
    // longer has), then the appearances and changes in tree order; the actions run after the
    // bookkeeping, so an action that asks for another pass sees a settled tracker.
    void commit(std::vector<std::pair<std::string, std::shared_ptr<const LifecycleHook>>> hooks);
    // Everything disappears (its window closed); the next pass brings it in afresh.
    void disappearAll();

private:
    struct Slot;
    std::map<std::string, std::shared_ptr<Slot>> slots_;
};

}  // namespace quillet
