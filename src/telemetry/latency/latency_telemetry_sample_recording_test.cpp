// The production collector's record operations, called in the callers' own forms: each sample
// lands in its family under its bucket key after the hop to the collector's executor, and the
// first generation after a model load settles the pending model-load record.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim_test.h"
#include "telemetry/latency/latency_telemetry_keys.h"
#include "telemetry/latency/latency_telemetry_metric_names.h"
#include "telemetry/latency/latency_telemetry_store_collector.h"
#include "telemetry/latency/model_load_record.h"

namespace quillet {
namespace {

using namespace LatencyTelemetry;
using M = MetricNames;
using Collector = LatencyTelemetryStoreCollector;
using Counters = std::map<std::string, std::int64_t>;

// An event as the collector's sink received it, with all its attributes, since the model-load test
// looks into them.
struct SentEvent {
    std::string name;
    JSONValue::Object attributes;
};

// Runs a real collector with an open gate on the simulated runtime. Samples go in through its
// record operations and are read back from a snapshot of its store.
class LatencyTelemetrySampleRecordingTest : public sim::SimTest {
protected:
    void SetUp() override {
        collector = Collector::make(
            sim.home() / std::string(Keys::storeFileName), false, [] { return true; },
            [this](const std::string& name, const JSONValue::Object& attributes) {
                sent.push_back({name, attributes});
            },
            [] { return std::optional<Bytes>(Bytes(32, 0x42)); });
        collector->updateEnvelope(Envelope{.chip = "m2-pro", .ramTier = "lt20"});
    }

    // The family's buckets after every hop has run.
    std::map<std::string, BucketAggregate> buckets(Family family) {
        // The record calls only queue their work on the collector's executor; a snapshot taken
        // before it is idle could miss samples.
        runtime.runUntilIdle();
        const Store store = collector->storeSnapshot();
        // A missing day, context or family reads as no buckets. Otherwise only the first day and
        // first context are looked at, so a test has to stay within one of each.
        if (store.days.empty()) return {};
        const auto& contexts = store.days.begin()->second.contexts;
        if (contexts.empty()) return {};
        const auto found = contexts.begin()->second.families.find(family);
        if (found == contexts.begin()->second.families.end()) return {};
        return found->second.buckets;
    }
    // An unknown key gives empty counters, so a wrong bucket key shows up as a failed comparison
    // and not as an exception.
    Counters counters(Family family, const std::string& key) {
        const auto all = buckets(family);
        const auto found = all.find(key);
        return found == all.end() ? Counters{} : found->second.counters;
    }

    std::shared_ptr<Collector> collector;
    std::vector<SentEvent> sent;
};

TEST_F(LatencyTelemetrySampleRecordingTest, EachOperationFillsItsFamilyUnderItsBucketKey) {
    collector->recordCycle({"com.apple.TextEdit", CycleOutcome::displayedFreshMedium, 3, 12, 9, false, false});
    LatencyTelemetry::GenerationSample generation;
    generation.reuseKind = ReuseKind::regrouped;
    // The last value of its class: 255 is still `lt256`, while 256 would be `ge256`.
    generation.decodedTokens = 255;
    generation.onBattery = true;
    collector->recordPromptLoad(generation, false);
    collector->recordGeneration(25);
    // Not ready, so the wait of 30 ms counts: the update gets a wait, and 80 - 30 = 50 ms of the
    // decode was hidden.
    collector->recordPreload("prefix", 30, false, 80, 400);
    LatencyTelemetry::ActivationSample activation;
    activation.appSegment = "native";
    activation.ocrOutcome = "captured";
    activation.totalMs = 420;
    collector->recordActivation(activation);
    // This call and the next share the bucket `native|skipped` but fill different histograms,
    // which is why both are checked on it below.
    collector->recordActivationLatency(300, "native", "skipped", false);
    collector->recordActivationOutcome(900, "native", "skipped");
    collector->recordInsertion({"native", 12, false, false, false});
    // 1001 characters is just past `le1k`, so the key ends in `le10k`.
    collector->recordExtraction({"native", ExtractionPath::textMarker, 1001, 4, std::nullopt, false});
    collector->recordTerminalExtraction("terminal", 40);
    collector->recordPromptLoadWork({"splice", 2, 30, false, false});

    EXPECT_EQ(counters(Family::cycle, "com.apple.TextEdit|freshMed"), (Counters{{M::cycles, 1}}));
    // A timed generation raises `timedGenerations` as well, so a single counter is compared here
    // and not the whole map.
    EXPECT_EQ(counters(Family::generation, "splice|lt256|batt|nom").at(M::generations), 1);
    // `recordGeneration` writes to a bucket of its own in the generation family, apart from those
    // keyed by reuse, size, power and heat.
    EXPECT_EQ(counters(Family::generation, "counters"), (Counters{{M::generationDurations, 1}}));
    EXPECT_EQ(counters(Family::preload, "all"),
              (Counters{{std::string(M::servedPreloadPrefix) + "prefix", 1}, {M::preloadsWithWait, 1}}));
    EXPECT_EQ(counters(Family::activation, "native|captured"), (Counters{{M::activations, 1}}));
    EXPECT_TRUE(buckets(Family::activation).at("native|skipped").histograms.contains(M::timeToFirstDisplayMs));
    EXPECT_TRUE(buckets(Family::activation).at("native|skipped").histograms.contains(M::activationOutcomeMs));
    EXPECT_EQ(counters(Family::insertion, "native"), (Counters{{M::accepted, 1}}));
    EXPECT_EQ(counters(Family::extraction, "native|marker|le10k"), (Counters{{M::extractions, 1}}));
    EXPECT_EQ(counters(Family::extraction, "terminal|termPage|all"), (Counters{{M::terminalConfirmations, 1}}));
    // Neither flag was set, so the path label is counted bare, with no suffix.
    EXPECT_EQ(counters(Family::reuse, "all"), (Counters{{"splice", 1}}));
}

// Covers the arguments that change what is recorded: a ready preload, a cold load, a cancelled run
// and the first load of a field session.
TEST_F(LatencyTelemetrySampleRecordingTest, TheCallersFormsMapOntoTheUpdates) {
    // A ready preload was not waited for: no wait, and all of its decode was hidden.
    collector->recordPreload("exact", 55, true, 80, 400);
    EXPECT_EQ(counters(Family::preload, "all"), (Counters{{std::string(M::servedPreloadPrefix) + "exact", 1}}));
    // The 55 ms passed in leaves no mark: with no wait to subtract, the whole decode of 80 ms is
    // hidden.
    EXPECT_EQ(buckets(Family::preload).at("all").sums, (Counters{{M::preloadHiddenMsSum, 80}}));

    // A cold model load's activation only counts.
    collector->recordActivationLatency(300, "native", "none", true);
    EXPECT_EQ(counters(Family::activation, "native|none"), (Counters{{M::untimedActivations, 1}}));
    EXPECT_TRUE(buckets(Family::activation).at("native|none").histograms.empty());

    // A cancelled run only counts.
    LatencyTelemetry::GenerationSample cancelled;
    // A default sample has the key `cold|lt16|ac|nom`. Cancelling it stops the update before any
    // duration is checked, which leaves three counters.
    collector->recordPromptLoad(cancelled, true);
    EXPECT_EQ(counters(Family::generation, "cold|lt16|ac|nom"),
              (Counters{{M::generations, 1}, {M::untimedGenerations, 1}, {M::untimedSamples, 1}}));

    // The first load of a field session carries its suffix.
    collector->recordPromptLoadWork({"lcp", 0, 12, true, true});
    // Both flags are set, yet there is one counter, because the update returns before it looks at
    // the prefill flag.
    EXPECT_EQ(counters(Family::reuse, "all"), (Counters{{std::string("lcp") + M::firstOfFieldSessionSuffix, 1}}));
}

// The first generation after a load stays out of the timings but must still complete the pending
// record, with figures if it ran through and without them if it was cancelled.
TEST_F(LatencyTelemetrySampleRecordingTest, AnExcludedFirstGenerationOnlyCountsAndCompletesTheModelLoad) {
    struct Case {
        bool cancelled;
        bool hasFirstGenerationFigures;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        // `sent` starts afresh each round but the collector does not, so the counter checked after
        // the loop covers both rounds.
        sent.clear();
        collector->recordModelLoad({"tiny", "llama3", "modelLoad", 100, 90, false, 10, false});
        LatencyTelemetry::GenerationSample first;
        first.isFirstGenerationAfterModelLoad = true;
        first.promptTokensTotal = 120;
        // The two durations are added before they become whole: 40.7 + 20.6 = 61.3 gives the 61
        // expected below, while truncating each first would give 60.
        first.promptLoadMs = 40.7;
        first.beamDecodeMs = 20.6;
        collector->recordPromptLoad(first, c.cancelled);
        runtime.runUntilIdle();

        ASSERT_EQ(sent.size(), 1u) << c.cancelled;
        EXPECT_EQ(sent[0].name, LatencyTelemetry::kModelLoadEvent);
        using A = LatencyTelemetry::ModelLoadAttributes;
        EXPECT_EQ(sent[0].attributes.contains(A::promptTokens), c.hasFirstGenerationFigures);
        if (c.hasFirstGenerationFigures) {
            EXPECT_EQ(sent[0].attributes.at(A::promptTokens), JSONValue(120));
            EXPECT_EQ(sent[0].attributes.at(A::firstGenerationMs), JSONValue(61));
        }
        // Nothing may stay pending in either case, or a later generation could be taken for this
        // load's first.
        EXPECT_FALSE(collector->pendingModelLoad());
    }
    // Two rounds, two exclusions and no other counter: the cancelled one isn't counted as untimed,
    // because the exclusion is tested first.
    EXPECT_EQ(counters(Family::generation, "cold|lt16|ac|nom"), (Counters{{M::excludedFirstGeneration, 2}}));
}

}  // namespace
}  // namespace quillet
