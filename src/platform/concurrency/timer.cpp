#include "platform/concurrency/timer.h"

#include <algorithm>

#include "platform/concurrency/runtime.h"

namespace quillet {

namespace {
// The platform's floor for a repeating interval.
constexpr Duration kMinimumInterval = std::chrono::microseconds(100);
}  // namespace

Timer::Timer(Duration interval, bool repeats, Callback fn)
    : interval_(repeats ? std::max(interval, kMinimumInterval) : std::max(interval, Duration::zero())),
      repeats_(repeats),
      fn_(std::make_shared<Callback>(std::move(fn))) {}

std::shared_ptr<Timer> Timer::scheduled(const Executor& executor, Duration interval, bool repeats, Callback fn) {
    return scheduled(executor, interval, repeats, kCFRunLoopDefaultMode, Duration::zero(), std::move(fn));
}

std::shared_ptr<Timer> Timer::scheduled(const Executor& executor, Duration interval, bool repeats,
                                        const CFRunLoopMode& mode, Duration /*tolerance*/, Callback fn) {
    std::shared_ptr<Timer> timer(new Timer(interval, repeats, std::move(fn)));
    timer->queue_ = executor.queue();
    if (&executor == &mainQueue()) {
        timer->mode_ = mode;
        timer->source_ = CFRunLoopSource::create();
        RunLoop::main().addSource(timer->source_, mode);
    }
    const Clock::time_point at = Clock::now() + timer->interval_;
    {
        std::lock_guard<std::mutex> lock(timer->m_);
        timer->fireDate_ = at;
    }
    timer->arm(at, 0);
    return timer;
}

void Timer::arm(Clock::time_point at, std::uint64_t generation) {
    queue_->enqueueAt(at, [self = shared_from_this(), generation] { self->onDue(generation); });
}

void Timer::onDue(std::uint64_t generation) {
    bool hold = false;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!valid_ || generation != generation_) return;
        if (source_ && !RunLoop::main().isActive(*source_)) {
            // Outside the timer's modes: one firing waits for the loop to come back to them.
            if (heldBack_) return;
            heldBack_ = true;
            hold = true;
        }
    }
    if (!hold) {
        fireScheduled();
        return;
    }
    source_->signal([self = shared_from_this()] {
        {
            std::lock_guard<std::mutex> lock(self->m_);
            self->heldBack_ = false;
        }
        self->fireScheduled();
    });
}

void Timer::fireScheduled() {
    std::shared_ptr<Callback> fn;
    std::uint64_t generation = 0;
    Clock::time_point next{};
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!valid_) return;
        fn = fn_;
        if (repeats_) {
            const Clock::time_point now = Clock::now();
            next = fireDate_ + interval_;
            if (next <= now) next += ((now - next) / interval_ + 1) * interval_;
            fireDate_ = next;
            generation = ++generation_;
        }
    }
    if (repeats_) arm(next, generation);
    runCallback(fn);
}

void Timer::invalidate() {
    std::shared_ptr<Callback> fn;
    CFRunLoopSourceRef source;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!valid_) return;
        valid_ = false;
        ++generation_;
        fn = std::move(fn_);
        source = source_;
    }
    if (source) {
        if (Runtime::installed()) RunLoop::main().removeSource(source, mode_);
        source->invalidate();
    }
    // fn (and what it captured) goes here, outside the lock
}

bool Timer::isValid() const {
    std::lock_guard<std::mutex> lock(m_);
    return valid_;
}

void Timer::fire() {
    std::shared_ptr<Callback> fn;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (!valid_) return;
        fn = fn_;
    }
    runCallback(fn);
}

void Timer::runCallback(const std::shared_ptr<Callback>& fn) {
    // A one-shot timer is spent once it fired, even when its callback throws.
    struct Spent {
        Timer* timer;
        ~Spent() {
            if (!timer->repeats_) timer->invalidate();
        }
    } spent{this};
    if (fn && *fn) (*fn)(*this);
}

Clock::time_point Timer::fireDate() const {
    std::lock_guard<std::mutex> lock(m_);
    return fireDate_;
}

}  // namespace quillet
