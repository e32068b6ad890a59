// Timer::publish(every, mode) of the declarative layer: a publisher of the firing dates of a
// repeating main-queue timer. Each subscription runs a timer of its own on the runtime clock,
// in the given run-loop mode (the common modes by default, so it also fires while a menu tracks
// or a modal panel runs), from its subscription until it is cancelled; the first value comes one
// period after subscribing. Values are delivered on the main thread. Views connect it with
// onReceive.
#pragma once

#include <memory>

#include "foundation/date.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/run_loop.h"
#include "platform/swiftui/combine.h"

namespace quillet {

class TimerPublisher final : public Publisher<Date> {
public:
    // The platform's Timer.publish(every:on: .main, in: mode).autoconnect().
    static std::shared_ptr<TimerPublisher> publish(Duration every, CFRunLoopMode mode = kCFRunLoopCommonModes);

    TimerPublisher(Duration every, CFRunLoopMode mode) : every_(every), mode_(std::move(mode)) {}

    [[nodiscard]] AnyCancellable sink(ReceiveValue receiveValue) override;

    Duration interval() const { return every_; }
    const CFRunLoopMode& mode() const { return mode_; }

private:
    Duration every_;
    CFRunLoopMode mode_;
};

}  // namespace quillet
