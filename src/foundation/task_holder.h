// TaskHolder: keeps a task and cancels it when the holder goes.
//
// Owners store, replace and clear the task through `task`; replacing cancels the old one
// first:  holder.task.withLock([&](auto& t) { if (t) t->cancel(); t = std::move(next); });
// Destruction cancels under the box's lock, so it cannot interleave with a replacement; it
// neither waits for the task nor clears the field.
#pragma once

#include <optional>

#include "foundation/locked.h"
#include "platform/concurrency/task.h"

namespace quillet {

template <class T = void>
class TaskHolder final {
public:
    TaskHolder() = default;
    TaskHolder(const TaskHolder&) = delete;
    TaskHolder& operator=(const TaskHolder&) = delete;

    ~TaskHolder() {
        task.withLock([](std::optional<Task<T>>& held) {
            if (held) held->cancel();
        });
    }

    Locked<std::optional<Task<T>>> task;
};

}  // namespace quillet
