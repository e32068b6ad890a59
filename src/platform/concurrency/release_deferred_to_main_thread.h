// ReleaseDeferredToMainThread<T>: holds a reference-counted object (an AXUIElement) so that
// whatever it lets go of is released on the main queue, on a later turn, never inline,
// whichever thread replaced or dropped it, the main thread included.
// No lock of its own: owners serialise their reads and writes of the value.
#pragma once

#include <optional>
#include <utility>

#include "platform/concurrency/executor.h"

namespace quillet {

template <class T>
class ReleaseDeferredToMainThread final {
public:
    ReleaseDeferredToMainThread() = default;
    explicit ReleaseDeferredToMainThread(std::optional<T> value) : value_(std::move(value)) {}
    ReleaseDeferredToMainThread(const ReleaseDeferredToMainThread&) = delete;
    ReleaseDeferredToMainThread& operator=(const ReleaseDeferredToMainThread&) = delete;

    ~ReleaseDeferredToMainThread() { handOff(std::move(value_)); }

    const std::optional<T>& value() const { return value_; }

    // Stores the new object at once; the previous one, if any, goes to the main queue.
    void setValue(std::optional<T> newValue) {
        std::optional<T> previous = std::exchange(value_, std::move(newValue));
        handOff(std::move(previous));
    }

private:
    // A work item that only holds the object: the last reference goes when it has run there.
    static void handOff(std::optional<T> object) {
        if (!object) return;
        mainQueue().enqueue([held = std::move(object)]() mutable { held.reset(); });
    }

    std::optional<T> value_;
};

}  // namespace quillet
