// TaskHolder: keeps a task and cancels it when the holder goes.
//
// Owners store tasks with replace(), which cancels the one held first, and drop them with
// cancel(); `task` is there to read (`holder.task.value()`). Replacing, cancelling and
// destruction take the box's lock, so none interleaves with another; none waits for the task.
#pragma once

#include <optional>
#include <utility>

#include "foundation/locked.h"
#include "platform/concurrency/task.h"

namespace quillet {

template <class T = void>
class TaskHolder final {
public:
    TaskHolder() = default;
    TaskHolder(const TaskHolder&) = delete;
    TaskHolder& operator=(const TaskHolder&) = delete;

    // Destruction cancels the held task without clearing the field.
    ~TaskHolder() {
        task.withLock([](std::optional<TaskHandle<T>>& held) {
            if (held) held->cancel();
        });
    }

    // Cancels the held task, then holds next.
    void replace(TaskHandle<T> next) { swapIn(std::optional<TaskHandle<T>>(std::move(next))); }

    // Cancels the held task and holds none.
    void cancel() { swapIn(std::nullopt); }

    Locked<std::optional<TaskHandle<T>>> task;

private:
    void swapIn(std::optional<TaskHandle<T>> next) {
        std::optional<TaskHandle<T>> old = task.withLock([&](std::optional<TaskHandle<T>>& held) {
            if (held) held->cancel();
            return std::exchange(held, std::move(next));
        });
        // old goes here, outside the lock: the last handle of a finished task frees its frame.
    }
};

}  // namespace quillet
