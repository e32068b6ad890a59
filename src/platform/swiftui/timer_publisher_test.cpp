/*
 * Moves the simulated clock by hand and checks when timer values arrive: their period, their end
 * on cancelling and the effect of the run-loop mode.
 */
#include "platform/swiftui/timer_publisher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/concurrency/executor.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

class TimerPublisherTest : public sim::SimTest {};

TEST_F(TimerPublisherTest, TicksEveryPeriodOnTheRuntimeClockOnlyWhileSubscribed) {
    auto publisher = TimerPublisher::publish(5s);
    std::vector<double> ticks;
    const Date start = Date::now();
    runtime.advance(10s);
    EXPECT_TRUE(ticks.empty()) << "nothing runs before a subscription";

    auto subscription = publisher->sink([&](const Date& date) {
        EXPECT_TRUE(mainQueue().isCurrent());
        ticks.push_back(date.timeIntervalSince(start));
    });
    runtime.advance(4s);
    EXPECT_TRUE(ticks.empty()) << "the first value comes one period after subscribing";
    runtime.advance(11s);
    // Subscribed at 10 s with a period of 5 s; the clock stops at 10 + 4 + 11 = 25, so values fall
    // at 15, 20 and 25.
    EXPECT_EQ(ticks, (std::vector<double>{15, 20, 25}));

    subscription.cancel();
    runtime.advance(20s);
    EXPECT_EQ(ticks.size(), 3u);
}

TEST_F(TimerPublisherTest, EachSubscriptionHasItsOwnScheduleAndACommonModesTimerFiresInAModalLoop) {
    auto commonModes = TimerPublisher::publish(5s);
    auto defaultOnly = TimerPublisher::publish(5s, kCFRunLoopDefaultMode);
    int common = 0, plain = 0, late = 0;
    auto a = commonModes->sink([&](const Date&) { ++common; });
    auto b = defaultOnly->sink([&](const Date&) { ++plain; });
    runtime.advance(2s);
    // Subscribed at 2 s and so due at 7, while the first two are due at 5; advancing to 7 fires
    // both common-modes subscriptions once.
    auto c = commonModes->sink([&](const Date&) { ++late; });
    {
        const RunLoopModeScope modal(NSModalPanelRunLoopMode);
        runtime.advance(5s);
        EXPECT_EQ(common, 1);
        EXPECT_EQ(late, 1);
        EXPECT_EQ(plain, 0) << "a default-mode timer is held back while a modal panel runs";
    }
    runtime.runUntilIdle();
    // The value due at 5 comes late, at 7, ahead of the next one at 10.
    EXPECT_EQ(plain, 1) << "it fires once the loop is back in its mode, without catching up twice";
}

}  // namespace
}  // namespace quillet
