/*
 * Starts a separate repeating main-queue timer for each sink() and returns a cancellable whose
 * action invalidates that timer.
 */
#include "platform/swiftui/timer_publisher.h"

#include <utility>

#include "platform/concurrency/executor.h"
#include "platform/concurrency/timer.h"

namespace quillet {

std::shared_ptr<TimerPublisher> TimerPublisher::publish(Duration every, CFRunLoopMode mode) {
    return std::make_shared<TimerPublisher>(every, std::move(mode));
}

AnyCancellable TimerPublisher::sink(ReceiveValue receiveValue) {
    auto receive = std::make_shared<ReceiveValue>(std::move(receiveValue));
    auto timer = Timer::scheduled(mainQueue(), every_, true, mode_, Duration::zero(), [receive](Timer&) {
        // An empty receiver is skipped; the date is read at delivery, not taken from the schedule.
        if (*receive) (*receive)(Date::now());
    });
    return AnyCancellable([timer] { timer->invalidate(); });
}

}  // namespace quillet
