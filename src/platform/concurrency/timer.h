// Timer: one class for NSTimer, CFRunLoopTimer and dispatch timers.
//
// A timer on the main queue fires through the main run loop, only while the loop runs in
// one of its modes (held back, then fired, otherwise). A repeating timer never catches up:
// after a late firing the next one is the next multiple of the interval ahead.
// Until invalidated (or fired, when it does not repeat) the runtime keeps the timer alive.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/run_loop.h"

namespace quillet {

class Timer final : public std::enable_shared_from_this<Timer> {
public:
    using Callback = std::function<void(Timer&)>;

    // Fires first interval from now, on executor.
    static std::shared_ptr<Timer> scheduled(const Executor& executor, Duration interval, bool repeats, Callback fn);
    // mode matters on the main queue only; tolerance is ignored.
    static std::shared_ptr<Timer> scheduled(const Executor& executor, Duration interval, bool repeats,
                                            const CFRunLoopMode& mode, Duration tolerance, Callback fn);

    // Stops it for good and releases the callback (and what it captured).
    void invalidate();
    bool isValid() const;

    // Runs the callback now, on the calling thread; the schedule of a repeating timer stays,
    // a non-repeating one is invalidated.
    void fire();

    // When it fires next (for a non-repeating timer, once: the scheduled time).
    Clock::time_point fireDate() const;
    Duration timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }

private:
    Timer(Duration interval, bool repeats, Callback fn);
    void arm(Clock::time_point at, std::uint64_t generation);
    void onDue(std::uint64_t generation);
    void fireScheduled();
    void runCallback(const std::shared_ptr<Callback>& fn);

    const Duration interval_;
    const bool repeats_;
    std::shared_ptr<detail::Queue> queue_;
    CFRunLoopSourceRef source_;  // main-queue timers only
    CFRunLoopMode mode_;

    mutable std::mutex m_;
    std::shared_ptr<Callback> fn_;
    Clock::time_point fireDate_{};
    std::uint64_t generation_ = 0;
    bool valid_ = true;
    bool heldBack_ = false;
};

}  // namespace quillet
