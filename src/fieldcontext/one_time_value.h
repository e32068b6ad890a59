// OneTimeValue: a value computed on first use, once per process, under a lock, so that the
// first caller on any thread computes it and the others wait for that result. Tests start it
// over with reset().
#pragma once

#include <functional>
#include <mutex>
#include <optional>

namespace quillet {

template <class T>
class OneTimeValue {
public:
    explicit OneTimeValue(std::function<T()> make) : make_(std::move(make)) {}

    T get() {
        std::lock_guard lock(mutex_);
        if (!value_) value_.emplace(make_());
        return *value_;
    }
    void reset() {
        std::lock_guard lock(mutex_);
        value_.reset();
    }

private:
    std::function<T()> make_;
    std::mutex mutex_;
    std::optional<T> value_;
};

}  // namespace quillet
