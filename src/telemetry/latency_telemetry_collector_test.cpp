/*
 * Checks the collector's model-load record and keystroke clock through a small subclass that keeps
 * what its event sink receives. The record tests leave a record pending, read it back, then let a
 * later construction or an explicit emit push it to the sink. The clock tests offer observations
 * and take them back as latencies, with time moved by hand through a ManualRuntime. The shared
 * collector and the clock's boxes are process-wide, so the tests that touch them put them back to
 * empty.
 */
#include "telemetry/latency_telemetry_collector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/concurrency/clock.h"
#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

using A = LatencyTelemetryCollector::ModelLoadAttributes;

// Concrete with a single override, because applyGenerationWork is the base's only pure virtual;
// the other record operations keep their empty defaults.
class PlainCollector final : public LatencyTelemetryCollector {
public:
    PlainCollector() {
        // Reads the flag at each call, so a test can switch collection off after construction.
        // Both lambdas hold a raw `this`, so they must not be used beyond this object's life.
        isCollectionEnabled = [this] { return enabled; };
        eventSink = [this](const std::string& event, const JSONValue::Object& attributes) {
            sent.emplace_back(event, attributes);
        };
    }
    void applyGenerationWork(const GenerationWork&) override {}

    bool enabled = true;
    std::vector<std::pair<std::string, JSONValue::Object>> sent;
};

TEST(ModelLoadRecordTest, EachConstructionSendsThePendingRecordAndLeavesItsOwn) {
    PlainCollector collector;
    // The fractions show truncation at work: 12.7 becomes 12 and 9.9 becomes 9, where rounding
    // would give 13 and 10.
    collector.recordModelLoad("tiny", "llama3", "modelLoad", 12.7, 9.9, false, 2.2, false);
    EXPECT_TRUE(collector.sent.empty());
    // Copied out now, because the next construction replaces the pending record and this one is
    // needed to compare with what is sent.
    const JSONValue::Object first = *collector.pendingModelLoad();
    // Chip and RAM tier read "unknown" since no envelope has been set yet.
    const JSONValue::Object expected{
        {A::modelKey, "tiny"}, {A::modelFamily, "llama3"}, {A::kind, "modelLoad"},
        {A::totalMs, 12},      {A::contextMs, 2},          {A::modelWasLoaded, false},
        {A::chip, "unknown"},  {A::ramTier, "unknown"},    {A::modelLoadMs, 9},
    };
    EXPECT_EQ(first, expected);

    // Set while the first record is pending. That record must still go out with "unknown", so the
    // envelope counts when a record is built, not when it is sent.
    collector.setCurrentEnvelope(LatencyTelemetry::Envelope{"Apple M2 Pro", "16GB"});
    collector.recordModelLoad("tiny", "llama3", "contextReload", 3.99, 0, true, 3.5, true);
    ASSERT_EQ(collector.sent.size(), 1u);
    EXPECT_EQ(collector.sent[0].first, "Model.Load");
    EXPECT_EQ(collector.sent[0].second, first);
    const JSONValue::Object second = *collector.pendingModelLoad();
    // A context reload has no model-load time.
    EXPECT_FALSE(second.contains(A::modelLoadMs));
    EXPECT_EQ(second.at(A::totalMs), JSONValue(3));
    EXPECT_EQ(second.at(A::chip), JSONValue("Apple M2 Pro"));
    EXPECT_EQ(second.at(A::ramTier), JSONValue("16GB"));
    EXPECT_EQ(second.at(A::modelWasLoaded), JSONValue(true));

    // Taking hands the record over and empties the slot, hence the empty read that follows.
    EXPECT_EQ(collector.takePendingModelLoad(), second);
    EXPECT_FALSE(collector.pendingModelLoad());
}

TEST(ModelLoadRecordTest, WithCollectionOffNothingIsSentAndThePendingRecordStays) {
    PlainCollector collector;
    collector.recordModelLoad("a", "qwen3", "modelLoad", 1, 1, false, 1, false);
    const auto pending = collector.pendingModelLoad();
    // Switched off with "a" already pending: constructing "b" must neither send "a" nor take its
    // place.
    collector.enabled = false;
    collector.recordModelLoad("b", "qwen3", "modelLoad", 1, 1, false, 1, false);
    EXPECT_TRUE(collector.sent.empty());
    EXPECT_EQ(collector.pendingModelLoad(), pending);
}

TEST(ModelLoadRecordTest, TimesBeyondTheIntegerRangeAreClampedToItAndNonFiniteOnesReadAsZero) {
    // A load that "took" 1e300 ms is no negative time: the attributes stop at the 64-bit limits.
    PlainCollector collector;
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    // The 64-bit maximum is about 9.22e18, so 9.3e18 lies just past it and 1e300 far past it; both
    // must end at the same limit.
    collector.recordModelLoad("a", "qwen3", "modelLoad", 1e300, 9.3e18, false, -1e300, false);
    const JSONValue::Object first = *collector.pendingModelLoad();
    EXPECT_EQ(first.at(A::totalMs), JSONValue(most));
    EXPECT_EQ(first.at(A::modelLoadMs), JSONValue(most));
    EXPECT_EQ(first.at(A::contextMs), JSONValue(least));
    // Emitting also clears the record, so the construction of "b" below finds nothing to send and
    // the second emit brings the count to 2, not 3.
    collector.emitPendingModelLoad(3, 1e19);
    ASSERT_EQ(collector.sent.size(), 1u);
    EXPECT_EQ(collector.sent[0].second.at(A::firstGenerationMs), JSONValue(most));

    // Infinity reads as 0 and not as the maximum, unlike a finite value that is too large. The
    // -9.2e18 is still within range, so it passes through unclamped.
    collector.recordModelLoad("b", "qwen3", "modelLoad", std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(), false, -9.2e18, false);
    const JSONValue::Object second = *collector.pendingModelLoad();
    EXPECT_EQ(second.at(A::totalMs), JSONValue(0));
    EXPECT_EQ(second.at(A::modelLoadMs), JSONValue(0));
    EXPECT_EQ(second.at(A::contextMs), JSONValue(static_cast<std::int64_t>(-9.2e18)));
    collector.emitPendingModelLoad(std::nullopt, -1e19);
    ASSERT_EQ(collector.sent.size(), 2u);
    EXPECT_EQ(collector.sent[1].second.at(A::firstGenerationMs), JSONValue(least));
}

TEST(ModelLoadRecordTest, TheSharedCollectorIsNoneUntilInstalled) {
    EXPECT_FALSE(LatencyTelemetryCollector::shared());
    auto collector = std::make_shared<PlainCollector>();
    EXPECT_FALSE(LatencyTelemetryCollector::install(collector));
    EXPECT_EQ(LatencyTelemetryCollector::shared(), collector);
    // Installing null hands back the previous collector and leaves the process without one, as
    // later tests expect to find it.
    EXPECT_EQ(LatencyTelemetryCollector::install(nullptr), collector);
    EXPECT_FALSE(LatencyTelemetryCollector::shared());
}

// ---- The keystroke clock ----------------------------------------------------------------------

class KeystrokeClockTest : public ::testing::Test {
protected:
    using Observation = LatencyTelemetryCollector::KeystrokeObservation;
    // The boxes are static and outlive a test, so an observation left behind would show up in the
    // next one's snapshot. A destructor runs even when an ASSERT ends the test early.
    ~KeystrokeClockTest() override {
        LatencyTelemetryCollector::pendingKeystrokeObservation().exchange(std::nullopt);
        LatencyTelemetryCollector::pendingKeystrokeTime().exchange(std::nullopt);
    }
};

TEST_F(KeystrokeClockTest, ANotificationWithoutAKeyKeepsTheKeysObservationOnlyWithinFiftyMilliseconds) {
    struct Case {
        std::optional<Observation> pending;
        Observation offered;
        std::optional<Observation> kept;
    };
    // The window runs from the kept notification at 10.02, not from the key at 10.0, so a keyless
    // offer at 10.05 is 0.03 s late and one at 10.08 is 0.06 s late.
    const Observation keyed{10.0, 10.02};
    const Case cases[] = {
        {keyed, {std::nullopt, 10.05}, keyed},                             // 0.03 s after: kept
        {keyed, {std::nullopt, 10.08}, Observation{std::nullopt, 10.08}},  // 0.06 s after: replaced
        {keyed, {11.0, 10.03}, Observation{11.0, 10.03}},                  // a new key always replaces
        {Observation{std::nullopt, 10.0}, {std::nullopt, 10.01}, Observation{std::nullopt, 10.01}},
        {std::nullopt, {std::nullopt, 10.0}, Observation{std::nullopt, 10.0}},
    };
    for (const Case& c : cases) {
        // A copy, since the rule edits its first argument in place and the cases are const.
        std::optional<Observation> pending = c.pending;
        LatencyTelemetryCollector::dedupeRepeatedEvent(pending, c.offered);
        EXPECT_EQ(pending, c.kept) << c.offered.axTime;
    }
}

TEST_F(KeystrokeClockTest, TheSnapshotTakesTheObservationOnceAgainstTheMediaClock) {
    ManualRuntime runtime;
    const double keyTime = CACurrentMediaTime();
    // With the key at t, the notification at t + 0.25 and the clock moved to t + 0.5, the
    // latencies are 250 ms key to notification, 500 ms key to display and 250 ms notification to
    // display.
    LatencyTelemetryCollector::offerKeystrokeObservation({keyTime, keyTime + 0.25});
    runtime.advance(std::chrono::milliseconds(500));
    const auto first = LatencyTelemetryCollector::keystrokeLatencySnapshot();
    ASSERT_TRUE(first);
    EXPECT_NEAR(*first->keyToAxMs, 250, 1e-6);
    EXPECT_NEAR(*first->keyToDisplayMs, 500, 1e-6);
    EXPECT_NEAR(first->axToDisplayMs, 250, 1e-6);
    EXPECT_FALSE(LatencyTelemetryCollector::keystrokeLatencySnapshot()) << "taken by the first snapshot";

    // A notification no key caused: only the notification's latency.
    LatencyTelemetryCollector::offerKeystrokeObservation({std::nullopt, CACurrentMediaTime()});
    runtime.advance(std::chrono::milliseconds(250));
    const auto keyless = LatencyTelemetryCollector::keystrokeLatencySnapshot();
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
    // Each round's snapshot empties the observation box, so the second case starts without a trace
    // of the first.
    for (const Case c : {Case{0.03, true}, Case{0.06, false}}) {
        ManualRuntime runtime;
        const double keyTime = CACurrentMediaTime();
        LatencyTelemetryCollector::offerKeystrokeObservation({keyTime, keyTime + 0.01});
        // Lands at t + 0.04 or t + 0.07 against a first notification at t + 0.01, one on each side
        // of the 0.05 s limit.
        LatencyTelemetryCollector::offerKeystrokeObservation(
            {std::nullopt, keyTime + 0.01 + c.secondNotificationAfter});
        runtime.advance(std::chrono::milliseconds(100));
        const auto latencies = LatencyTelemetryCollector::keystrokeLatencySnapshot();
        ASSERT_TRUE(latencies);
        EXPECT_EQ(latencies->keyToAxMs.has_value(), c.keepsKeyLatencies) << c.secondNotificationAfter;
        EXPECT_EQ(latencies->keyToDisplayMs.has_value(), c.keepsKeyLatencies) << c.secondNotificationAfter;
    }
}

}  // namespace
}  // namespace quillet
