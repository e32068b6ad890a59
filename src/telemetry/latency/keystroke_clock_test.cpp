#include "telemetry/latency/keystroke_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "platform/concurrency/clock.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

class KeystrokeClockTest : public ::testing::Test {
protected:
    using Observation = KeystrokeClock::Observation;
    ~KeystrokeClockTest() override {
        KeystrokeClock::pendingObservation().exchange(std::nullopt);
        KeystrokeClock::pendingKeyTime().exchange(std::nullopt);
    }
};

TEST_F(KeystrokeClockTest, ANotificationWithoutAKeyKeepsTheKeysObservationOnlyWithinFiftyMilliseconds) {
    struct Case {
        std::optional<Observation> pending;
        Observation offered;
        std::optional<Observation> kept;
    };
    const Observation keyed{10.0, 10.02};
    const Case cases[] = {
        {keyed, {std::nullopt, 10.05}, keyed},                             // 0.03 s after: kept
        {keyed, {std::nullopt, 10.08}, Observation{std::nullopt, 10.08}},  // 0.06 s after: replaced
        {keyed, {11.0, 10.03}, Observation{11.0, 10.03}},                  // a new key always replaces
        {Observation{std::nullopt, 10.0}, {std::nullopt, 10.01}, Observation{std::nullopt, 10.01}},
        {std::nullopt, {std::nullopt, 10.0}, Observation{std::nullopt, 10.0}},
    };
    for (const Case& c : cases) {
        std::optional<Observation> pending = c.pending;
        KeystrokeClock::dedupeRepeatedEvent(pending, c.offered);
        EXPECT_EQ(pending, c.kept) << c.offered.axTime;
    }
}

TEST_F(KeystrokeClockTest, TheSnapshotTakesTheObservationOnceAgainstTheMediaClock) {
    ManualRuntime runtime;
    const double keyTime = CACurrentMediaTime();
    KeystrokeClock::offerObservation({keyTime, keyTime + 0.25});
    runtime.advance(std::chrono::milliseconds(500));
    const auto first = KeystrokeClock::takeLatencies();
    ASSERT_TRUE(first);
    EXPECT_NEAR(*first->keyToAxMs, 250, 1e-6);
    EXPECT_NEAR(*first->keyToDisplayMs, 500, 1e-6);
    EXPECT_NEAR(first->axToDisplayMs, 250, 1e-6);
    EXPECT_FALSE(KeystrokeClock::takeLatencies()) << "taken by the first snapshot";

    // A notification no key caused: only the notification's latency.
    KeystrokeClock::offerObservation({std::nullopt, CACurrentMediaTime()});
    runtime.advance(std::chrono::milliseconds(250));
    const auto keyless = KeystrokeClock::takeLatencies();
    ASSERT_TRUE(keyless);
    EXPECT_FALSE(keyless->keyToAxMs);
    EXPECT_FALSE(keyless->keyToDisplayMs);
    EXPECT_NEAR(keyless->axToDisplayMs, 250, 1e-6);
}

TEST_F(KeystrokeClockTest, AKeylessNotificationRightAfterAKeysLeavesTheKeyLatenciesForTheDisplay) {
    struct Case {
        double secondNotificationAfter;
        bool keepsKeyLatencies;
    };
    for (const Case c : {Case{0.03, true}, Case{0.06, false}}) {
        ManualRuntime runtime;
        const double keyTime = CACurrentMediaTime();
        KeystrokeClock::offerObservation({keyTime, keyTime + 0.01});
        KeystrokeClock::offerObservation({std::nullopt, keyTime + 0.01 + c.secondNotificationAfter});
        runtime.advance(std::chrono::milliseconds(100));
        const auto latencies = KeystrokeClock::takeLatencies();
        ASSERT_TRUE(latencies);
        EXPECT_EQ(latencies->keyToAxMs.has_value(), c.keepsKeyLatencies) << c.secondNotificationAfter;
        EXPECT_EQ(latencies->keyToDisplayMs.has_value(), c.keepsKeyLatencies) << c.secondNotificationAfter;
    }
}

}  // namespace
}  // namespace quillet
