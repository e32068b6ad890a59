// Starts work on the completion manager's actor from code that runs elsewhere (typically
// the main thread): fire and forget, the caller neither waits nor learns the outcome.
#pragma once

#include <functional>
#include <memory>
#include <utility>

#include "platform/concurrency/task.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

// Without an object nothing starts. Otherwise a new task holds the object strongly, switches to
// CompletionManagerActor and calls body with it there, once.
template <class T>
void runOnCompletionManagerActor(std::shared_ptr<T> object, std::function<void(T&)> body) {
    if (!object) return;
    // No handle is kept: the task runs to its end on its own.
    (void)Task<void>::spawn(CompletionManagerActor::shared(),
                            [object = std::move(object), body = std::move(body)] { body(*object); });
}

}  // namespace quillet
