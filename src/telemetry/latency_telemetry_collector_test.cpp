#include "telemetry/latency_telemetry_collector.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quillet {
namespace {

using A = LatencyTelemetryCollector::ModelLoadAttributes;

class PlainCollector final : public LatencyTelemetryCollector {
public:
    PlainCollector() {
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
    collector.recordModelLoad("tiny", "llama3", "modelLoad", 12.7, 9.9, false, 2.2, false);
    EXPECT_TRUE(collector.sent.empty());
    const JSONValue::Object first = *collector.pendingModelLoad();
    const JSONValue::Object expected{
        {A::modelKey, "tiny"}, {A::modelFamily, "llama3"}, {A::kind, "modelLoad"},
        {A::totalMs, 12},      {A::contextMs, 2},          {A::modelWasLoaded, false},
        {A::chip, "unknown"},  {A::ramTier, "unknown"},    {A::modelLoadMs, 9},
    };
    EXPECT_EQ(first, expected);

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

    EXPECT_EQ(collector.takePendingModelLoad(), second);
    EXPECT_FALSE(collector.pendingModelLoad());
}

TEST(ModelLoadRecordTest, WithCollectionOffNothingIsSentAndThePendingRecordStays) {
    PlainCollector collector;
    collector.recordModelLoad("a", "qwen3", "modelLoad", 1, 1, false, 1, false);
    const auto pending = collector.pendingModelLoad();
    collector.enabled = false;
    collector.recordModelLoad("b", "qwen3", "modelLoad", 1, 1, false, 1, false);
    EXPECT_TRUE(collector.sent.empty());
    EXPECT_EQ(collector.pendingModelLoad(), pending);
}

TEST(ModelLoadRecordTest, TheSharedCollectorIsNoneUntilInstalled) {
    EXPECT_FALSE(LatencyTelemetryCollector::shared());
    auto collector = std::make_shared<PlainCollector>();
    EXPECT_FALSE(LatencyTelemetryCollector::install(collector));
    EXPECT_EQ(LatencyTelemetryCollector::shared(), collector);
    EXPECT_EQ(LatencyTelemetryCollector::install(nullptr), collector);
    EXPECT_FALSE(LatencyTelemetryCollector::shared());
}

}  // namespace
}  // namespace quillet
