// How an observer reloads: reading the store and storing the result happen one reload at a
// time, and the values to announce are handed out with no lock held, the latest last. A
// reload that finds another thread announcing leaves its value to that thread, which also
// picks up what a callback's own write announces once the current round is done.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace quillet {

template <class V>
class SerialReload {
public:
    // compute() runs under the lock and returns the value to announce, if any. between()
    // runs after the lock is released and before any announcement. deliver(value) runs with
    // no lock held.
    template <class Compute, class Between, class Deliver>
    void run(Compute&& compute, Between&& between, Deliver&& deliver) {
        bool deliverHere = false;
        {
            std::lock_guard lock(mutex_);
            std::optional<V> value = compute();
            if (value) {
                pending_ = std::move(value);
                if (!delivering_) deliverHere = delivering_ = true;
            }
        }
        between();
        if (!deliverHere) return;
        for (;;) {
            std::optional<V> next;
            {
                std::lock_guard lock(mutex_);
                if (!pending_) {
                    delivering_ = false;
                    return;
                }
                next = std::move(pending_);
                pending_.reset();
            }
            try {
                deliver(*next);
            } catch (...) {
                std::lock_guard lock(mutex_);
                delivering_ = false;
                throw;
            }
        }
    }

private:
    std::mutex mutex_;
    std::optional<V> pending_;
    bool delivering_ = false;
};

}  // namespace quillet
