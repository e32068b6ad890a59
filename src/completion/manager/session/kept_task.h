// KeptTask: a task that a part of the field session keeps, in the holder it is kept in
// (a TaskHolder, or an optional handle that the next task waits for). Parts compare by whether
// a task is kept, not by which: a task is work under way, not the part's state.
#pragma once

#include <optional>

#include "platform/concurrency/task.h"
#include "platform/concurrency/task_holder.h"

namespace quillet {

template <class Holder>
struct KeptTask {
    Holder held{};

    friend bool operator==(const KeptTask& a, const KeptTask& b) { return kept(a.held) == kept(b.held); }

private:
    template <class T>
    static bool kept(const TaskHolder<T>& holder) {
        return holder.task.value().has_value();
    }
    template <class T>
    static bool kept(const std::optional<TaskHandle<T>>& handle) {
        return handle.has_value();
    }
};

}  // namespace quillet
