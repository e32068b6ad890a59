/*
 * Checks how the base collector builds, holds, sends and clears the model-load record, and how the
 * shared collector is installed. A small collector with a switchable gate and a sink that stores
 * each event stands in for a real one. The tests drive recordModelLoad, then compare the pending
 * record with what reached the sink: a record is sent by the next construction or by
 * emitPendingModelLoad, not when it is made. The last test works on the process-wide collector and
 * so has to leave none installed.
 */
#include "telemetry/latency/latency_telemetry_collector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "telemetry/latency/model_load_record.h"

namespace quillet {
namespace {

using A = LatencyTelemetry::ModelLoadAttributes;

class PlainCollector final : public LatencyTelemetryCollector {
public:
    // Both lambdas capture this before enabled and sent are constructed, so the base constructor
    // may store them but must not call them.
    PlainCollector()
        : LatencyTelemetryCollector([this] { return enabled; },
                                    [this](const std::string& event, const JSONValue::Object& attributes) {
                                        sent.emplace_back(event, attributes);
                                    }) {}
    // The one pure virtual of the base: without this override the class could not be instantiated.
    void recordPromptLoadWork(const LatencyTelemetry::PromptLoadWork&) override {}

    // Read by the gate at each call, so a test can switch collection off between two loads.
    bool enabled = true;
    std::vector<std::pair<std::string, JSONValue::Object>> sent;
};

TEST(ModelLoadRecordTest, EachConstructionSendsThePendingRecordAndLeavesItsOwn) {
    PlainCollector collector;
    // Fractions of a millisecond are cut off, not rounded: 12.7 becomes 12, 9.9 becomes 9 and 2.2
    // becomes 2.
    collector.recordModelLoad({"tiny", "llama3", "modelLoad", 12.7, 9.9, false, 2.2, false});
    EXPECT_TRUE(collector.sent.empty());
    const JSONValue::Object first = *collector.pendingModelLoad();
    // No envelope has been set yet, so the chip and the memory tier read "unknown".
    const JSONValue::Object expected{
        {A::modelKey, "tiny"}, {A::modelFamily, "llama3"}, {A::kind, "modelLoad"},
        {A::totalMs, 12},      {A::contextMs, 2},          {A::modelWasLoaded, false},
        {A::chip, "unknown"},  {A::ramTier, "unknown"},    {A::modelLoadMs, 9},
    };
    EXPECT_EQ(first, expected);

    // Set while the first record is pending: that record must still go out with "unknown", and the
    // new machine shows up from the second record on.
    collector.setCurrentEnvelope(LatencyTelemetry::Envelope{"Apple M2 Pro", "16GB"});
    collector.recordModelLoad({"tiny", "llama3", "contextReload", 3.99, 0, true, 3.5, true});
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

    // Taking hands the record to the caller and clears it, so a second take would find none.
    EXPECT_EQ(collector.takePendingModelLoad(), second);
    EXPECT_FALSE(collector.pendingModelLoad());
}

TEST(ModelLoadRecordTest, WithCollectionOffNothingIsSentAndThePendingRecordStays) {
    PlainCollector collector;
    collector.recordModelLoad({"a", "qwen3", "modelLoad", 1, 1, false, 1, false});
    const auto pending = collector.pendingModelLoad();
    collector.enabled = false;
    // With the gate off this load does neither half of its work: "a" is not sent, and "b" does not
    // replace it.
    collector.recordModelLoad({"b", "qwen3", "modelLoad", 1, 1, false, 1, false});
    EXPECT_TRUE(collector.sent.empty());
    EXPECT_EQ(collector.pendingModelLoad(), pending);
}

TEST(ModelLoadRecordTest, ACollectorWithoutAGateLeavesNoRecord) {
    // The test collectors of other subsystems give none: their loads must not leave records.
    class Ungated final : public LatencyTelemetryCollector {
        void recordPromptLoadWork(const LatencyTelemetry::PromptLoadWork&) override {}
    };
    Ungated collector;
    EXPECT_FALSE(collector.isCollectionEnabled());
    collector.recordModelLoad({"a", "qwen3", "modelLoad", 1, 1, false, 1, false});
    EXPECT_FALSE(collector.pendingModelLoad());
}

TEST(ModelLoadRecordTest, TimesBeyondTheIntegerRangeAreClampedToItAndNonFiniteOnesReadAsZero) {
    // A load that "took" 1e300 ms is no negative time: the attributes stop at the 64-bit limits.
    PlainCollector collector;
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    // 9.3e18 lies just above the largest 64-bit integer, about 9.22e18. Converting such a double
    // directly would be undefined behaviour in C++, so the limits must be applied before the
    // conversion.
    collector.recordModelLoad({"a", "qwen3", "modelLoad", 1e300, 9.3e18, false, -1e300, false});
    const JSONValue::Object first = *collector.pendingModelLoad();
    EXPECT_EQ(first.at(A::totalMs), JSONValue(most));
    EXPECT_EQ(first.at(A::modelLoadMs), JSONValue(most));
    EXPECT_EQ(first.at(A::contextMs), JSONValue(least));
    // The first generation's duration goes through the same clamp: 1e19 is sent as the largest
    // integer.
    collector.emitPendingModelLoad(3, 1e19);
    ASSERT_EQ(collector.sent.size(), 1u);
    EXPECT_EQ(collector.sent[0].second.at(A::firstGenerationMs), JSONValue(most));

    // Infinity reads as 0 rather than as the upper limit, unlike the finite 1e300 above. -9.2e18
    // still fits in the range and is kept as it is.
    collector.recordModelLoad({"b", "qwen3", "modelLoad", std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(), false, -9.2e18, false});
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
    // Installing none returns the collector being replaced and restores the empty state other
    // tests in the process may expect.
    EXPECT_EQ(LatencyTelemetryCollector::install(nullptr), collector);
    EXPECT_FALSE(LatencyTelemetryCollector::shared());
}

}  // namespace
}  // namespace quillet
