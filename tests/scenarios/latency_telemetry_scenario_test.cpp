// The latency telemetry end to end: the demo session types and accepts over the whole
// Application, midnight passes, one maintenance pass runs, and the daily report events that
// reach analytics hold, under the demo editor's label, what the session itself did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analytics/analytics_adapter.h"
#include "analytics/analytics_wrapper.h"
#include "app/demo_session.h"
#include "foundation/date.h"
#include "foundation/json/json_value.h"
#include "platform/concurrency/manual_runtime.h"
#include "support/test_env.h"
#include "telemetry/latency/latency_telemetry_keys.h"
#include "telemetry/latency/latency_telemetry_metric_names.h"
#include "telemetry/latency/latency_telemetry_model.h"
#include "telemetry/latency/latency_telemetry_segments.h"
#include "telemetry/latency/latency_telemetry_store_collector.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using namespace LatencyTelemetry;
using M = MetricNames;
using Counters = std::map<std::string, std::int64_t>;

class Reporter final : public DemoReporter {
public:
    void note(const std::string&) override {}
    void step(const DemoStep& step) override { steps.push_back(step); }
    void failed(int stepNumber, const std::string& message) override {
        failures.push_back(std::to_string(stepNumber) + ": " + message);
    }
    std::vector<DemoStep> steps;
    std::vector<std::string> failures;
};

// Keeps the daily report events; the rest of analytics is not this test's.
class ReportAdapter final : public AnalyticsAdapter {
public:
    std::string identifier() const override { return "latency-scenario"; }
    void logEvent(std::string_view name, const std::optional<AnalyticsAttributes>& attributes,
                  AnalyticsWrapper::Flags) override {
        if (name != Keys::dailyEvent && name != Keys::acceptanceDailyEvent) return;
        if (attributes) events.push_back(*attributes);
    }
    std::vector<AnalyticsAttributes> events;
};

// The counters of every bucket of one family, by bucket key, summed over the report's events.
std::map<std::string, Counters> countersOf(const std::vector<AnalyticsAttributes>& events, Family family) {
    std::map<std::string, Counters> out;
    for (const AnalyticsAttributes& event : events) {
        const auto code = event.find(std::string(Keys::Report::family));
        if (code == event.end() || code->second.jsonValue() != JSONValue(std::string(rawValue(family)))) continue;
        const JSONValue buckets = event.at(std::string(Keys::Report::buckets)).jsonValue();
        for (const JSONValue& bucket : *buckets.arrayValue()) {
            const JSONValue::Object& object = *bucket.objectValue();
            const std::string key = *object.at(std::string(Keys::BucketMember::key)).stringValue();
            const auto counters = object.find(std::string(Keys::BucketMember::counters));
            if (counters == object.end()) continue;
            for (const auto& [name, value] : *counters->second.objectValue())
                out[key][name] += value.numberValue()->integerValue();
        }
    }
    return out;
}

std::int64_t total(const std::map<std::string, Counters>& buckets, const std::string& keyPrefix,
                   const std::string& counter) {
    std::int64_t n = 0;
    for (const auto& [key, counters] : buckets) {
        if (!key.starts_with(keyPrefix)) continue;
        const auto found = counters.find(counter);
        if (found != counters.end()) n += found->second;
    }
    return n;
}

TEST(LatencyTelemetryScenario, TheDemoSessionsDailyReportHoldsItsCyclesAcceptsAndEpisodes) {
    testing::TempDir renders;
    DemoSessionOptions options;
    options.modelFile = testing::buildFixturesDir() / "models" / "phrase-qwen2.gguf";
    options.rendersFolder = renders.path();
    const auto adapter = std::make_shared<ReportAdapter>();
    options.afterSession = [&](ManualRuntime& runtime) {
        AnalyticsWrapper::addAdapter(adapter);
        // Past midnight: the session's day is finished, and the next pass reports it.
        runtime.setWallClock(Date::now().timeIntervalSince1970 + 86400);
        runtime.advance(LatencyTelemetryStoreCollector::kPassInterval);
        runtime.runUntilIdle();
    };
    Reporter reporter;
    ASSERT_EQ(DemoSession::run(options, reporter), DemoSession::kSuccess)
        << (reporter.failures.empty() ? "" : reporter.failures.front());
    ASSERT_EQ(reporter.steps.size(), 6u);
    ASSERT_FALSE(adapter->events.empty()) << "no daily report reached analytics";

    // The editor is no well-known application: its samples go under its kind.
    const std::string editor = appSegmentLabel(std::string("com.example.Notes"));
    ASSERT_EQ(editor, "native");
    const std::string prefix = editor + "|";

    // Steps 2 and 3 showed a suggestion (and step 4 may have shown a new one): at least two
    // displayed cycles; none of them may be counted twice as hidden and shown.
    const int shown = static_cast<int>(std::count_if(reporter.steps.begin(), reporter.steps.begin() + 4,
                                                     [](const DemoStep& step) { return step.suggestion.has_value(); }));
    const auto cycles = countersOf(adapter->events, Family::cycle);
    std::int64_t displayedCycles = 0;
    for (const auto& [key, counters] : cycles) {
        if (!key.starts_with(prefix) || key.ends_with("|hidden") || key.ends_with("|counters")) continue;
        for (const char* counter : {M::cycles, M::excludedFirstGeneration}) {
            const auto found = counters.find(counter);
            if (found != counters.end()) displayedCycles += found->second;
        }
    }
    EXPECT_GE(displayedCycles, shown);

    // One next-word accept and one whole accept, in one episode, so one latch.
    const auto acceptance = countersOf(adapter->events, Family::acceptance);
    ASSERT_TRUE(acceptance.contains(prefix + "word"));
    const Counters& words = acceptance.at(prefix + "word");
    EXPECT_EQ(words.at(M::accepted), 2);
    EXPECT_EQ(words.at(M::nextWord), 1);
    EXPECT_EQ(words.at(M::fullCompletion), 1);
    EXPECT_EQ(words.at(M::latched), 1);
    EXPECT_GE(words.at(M::newEpisodes), 1);

    const auto insertion = countersOf(adapter->events, Family::insertion);
    ASSERT_TRUE(insertion.contains(editor));
    EXPECT_EQ(insertion.at(editor).at(M::accepted), 2);

    EXPECT_GE(total(countersOf(adapter->events, Family::extraction), prefix, M::extractions), 1);
    const auto generation = countersOf(adapter->events, Family::generation);
    EXPECT_GE(total(generation, "", M::generations) + total(generation, "", M::excludedFirstGeneration), 1);
}

}  // namespace
}  // namespace quillet
