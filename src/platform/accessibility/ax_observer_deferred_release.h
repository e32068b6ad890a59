// AXObserverDeferredRelease: holds an accessibility observer registered on the main run
// loop. A replaced or dropped observer is taken off the loop on the main queue, on a later
// turn (its source leaves the main run loop's default mode there), and released 0.3 s after
// that, once its source can deliver nothing more.
// No lock of its own: owners serialise their reads and writes of the value.
#pragma once

#include <optional>

#include "platform/accessibility/ax_observer.h"
#include "platform/concurrency/clock.h"

namespace quillet {

class AXObserverDeferredRelease final {
public:
    // Between the source's removal and the observer's release.
    static constexpr Duration kReleaseDelay = std::chrono::milliseconds(300);

    AXObserverDeferredRelease() = default;
    explicit AXObserverDeferredRelease(std::optional<AXObserver> value) : value_(std::move(value)) {}
    AXObserverDeferredRelease(const AXObserverDeferredRelease&) = delete;
    AXObserverDeferredRelease& operator=(const AXObserverDeferredRelease&) = delete;
    ~AXObserverDeferredRelease();

    const std::optional<AXObserver>& value() const { return value_; }

    // Stores the new observer first; the previous one (when there was one) is released as
    // above. It does not compare the two: callers assign a different observer or none.
    void setValue(std::optional<AXObserver> newValue);

private:
    static void scheduleRelease(std::optional<AXObserver> observer);

    std::optional<AXObserver> value_;
};

}  // namespace quillet
