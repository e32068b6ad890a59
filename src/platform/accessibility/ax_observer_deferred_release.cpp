#include "platform/accessibility/ax_observer_deferred_release.h"

#include <utility>

#include "platform/concurrency/executor.h"
#include "platform/concurrency/run_loop.h"

namespace quillet {

AXObserverDeferredRelease::~AXObserverDeferredRelease() { scheduleRelease(std::move(value_)); }

void AXObserverDeferredRelease::setValue(std::optional<AXObserver> newValue) {
    std::optional<AXObserver> previous = std::exchange(value_, std::move(newValue));
    scheduleRelease(std::move(previous));
}

void AXObserverDeferredRelease::scheduleRelease(std::optional<AXObserver> observer) {
    if (!observer) return;
    mainQueue().enqueue([held = std::move(observer)]() mutable {
        CFRunLoopRemoveSource(CFRunLoopGetMain(), AXObserverGetRunLoopSource(*held), kCFRunLoopDefaultMode);
        mainQueue().enqueueAfter(kReleaseDelay, [last = std::move(held)]() mutable { last.reset(); });
    });
}

}  // namespace quillet
