// Locked<T>: the box that every component keeps its small shared mutable state in.
//
// The value is read or written only while the box's lock is held. The lock is not
// recursive: a body must not use the same box again, and a body never suspends.
// withLock costs one mutex lock and unlock around the body and nothing more.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "foundation/debug_description.h"

namespace quillet {

template <class T>
class Locked final {
public:
    Locked() requires std::is_default_constructible_v<T>
    = default;
    explicit Locked(T value) : value_(std::move(value)) {}
    template <class... Args>
    requires(sizeof...(Args) > 1 && std::is_constructible_v<T, Args...>) explicit Locked(Args&&... args)
        : value_(std::forward<Args>(args)...) {}

    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    // Runs body(value) under the lock and returns what it returns. If body throws, the
    // lock is released, the error passes unchanged, and the changes made so far stay.
    // (The return type is deduced, not spelled, so that a generic body is only ever
    // instantiated for the overload chosen.)
    template <class F>
    auto withLock(F&& body) {
        static_assert(!std::is_reference_v<std::invoke_result_t<F, T&>>,
                      "a reference to the guarded value must not leave the lock");
        std::lock_guard<std::mutex> guard(mutex_);
        return std::invoke(std::forward<F>(body), value_);
    }

    template <class F>
    auto withLock(F&& body) const {
        static_assert(!std::is_reference_v<std::invoke_result_t<F, const T&>>,
                      "a reference to the guarded value must not leave the lock");
        std::lock_guard<std::mutex> guard(mutex_);
        return std::invoke(std::forward<F>(body), value_);
    }

    // A copy of the value, taken under the lock.
    T value() const {
        std::lock_guard<std::mutex> guard(mutex_);
        return value_;
    }

    // Replaces the value under the lock and returns the one it held.
    T exchange(T next) {
        std::lock_guard<std::mutex> guard(mutex_);
        std::swap(value_, next);
        return next;
    }

    // The value's own debug description (strings quoted), taken from a copy under the lock.
    std::string debugDescription() const { return quillet::debugDescription(value()); }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace quillet
