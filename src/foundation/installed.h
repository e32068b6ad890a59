// A replaceable process-wide instance (a backend, a service, a handler) with a fallback that
// answers while nothing else is installed. Tests install their own and put the previous back.
#pragma once

#include <memory>
#include <utility>

#include "foundation/locked.h"

namespace quillet {

template <class T>
class Installed final {
public:
    explicit Installed(std::shared_ptr<T> fallback = nullptr) : fallback_(fallback), current_(std::move(fallback)) {}
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

    std::shared_ptr<T> get() const { return current_.value(); }

    // Installs `next`, none meaning the fallback again; returns what was installed before,
    // none when that was the fallback.
    std::shared_ptr<T> install(std::shared_ptr<T> next) {
        if (!next) next = fallback_;
        std::shared_ptr<T> previous = current_.exchange(std::move(next));
        return previous == fallback_ ? nullptr : previous;
    }

private:
    const std::shared_ptr<T> fallback_;
    Locked<std::shared_ptr<T>> current_;
};

}  // namespace quillet
