// A latency collector for tests: keeps every call it receives, in order of arrival per kind,
// under one lock (recording tasks run on other executors than the test's). A `record` call
// keeps its update applied to an empty bucket, so tests compare counters, not closures. Its
// collection gate is closed until a test opens it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/installed.h"
#include "foundation/locked.h"
#include "telemetry/latency/latency_telemetry_collector.h"

namespace quillet {

// Each override turns its arguments into one entry and appends it to the list for that kind, so
// order between different kinds is not kept.
class RecordingLatencyTelemetryCollector final : public LatencyTelemetryCollector {
public:
    // The base is constructed before collectionEnabled_, so the gate must not be called until
    // construction has finished. It captures this, which stays valid because the atomic member
    // makes the collector neither copyable nor movable.
    RecordingLatencyTelemetryCollector() : LatencyTelemetryCollector([this] { return collectionEnabled_.load(); }) {}

    // The overrides below never ask the gate and keep their calls even while it is closed; it
    // matters to inherited code that does ask, such as recordModelLoad. The flag is atomic because
    // that code may run on another thread.
    void setCollectionEnabled(bool enabled) { collectionEnabled_ = enabled; }

    // Equality is memberwise and compares the doubles exactly, so an expected 12.5 matches only a
    // recorded 12.5, with no tolerance.
    struct ActivationLatency {
        double ms = 0;
        std::string appSegment;
        std::string ocrOutcome;
        bool modelColdLoad = false;
        friend bool operator==(const ActivationLatency&, const ActivationLatency&) = default;
    };
    struct ActivationOutcome {
        double ms = 0;
        std::string appSegment;
        std::string ocrOutcome;
        friend bool operator==(const ActivationOutcome&, const ActivationOutcome&) = default;
    };
    // Holds the result of the update instead of the update itself, since closures cannot be
    // compared for equality.
    struct Record {
        LatencyTelemetry::Family family = LatencyTelemetry::Family::cycle;
        std::vector<std::string> bucketParts;
        LatencyTelemetry::BucketAggregate applied;  // the update applied to an empty bucket
        friend bool operator==(const Record&, const Record&) = default;
    };
    struct PromptLoad {
        LatencyTelemetry::GenerationSample sample;
        bool cancelled = false;
        friend bool operator==(const PromptLoad&, const PromptLoad&) = default;
    };
    struct TerminalExtraction {
        std::string appSegment;
        double ms = 0;
        friend bool operator==(const TerminalExtraction&, const TerminalExtraction&) = default;
    };

    // recordPreload fills this by position, so the field order must follow its argument list;
    // swapping two of the doubles would still compile and silently mix up their values.
    struct Preload {
        std::string kind;
        double waitedMs = 0;
        bool wasReady = false;
        double decodeMs = 0;
        double ageMs = 0;
        friend bool operator==(const Preload&, const Preload&) = default;
    };

    // One struct under one lock lets a test copy all the lists as a single consistent snapshot,
    // and lets clear reset them together.
    struct Calls {
        std::vector<LatencyTelemetry::PromptLoadWork> promptLoadWork;
        std::vector<LatencyTelemetry::ActivationSample> activations;
        std::vector<LatencyTelemetry::CycleSample> cycles;
        std::vector<ActivationLatency> activationLatencies;
        std::vector<ActivationOutcome> activationOutcomes;
        std::vector<Record> records;
        std::vector<PromptLoad> promptLoads;
        std::vector<LatencyTelemetry::InsertionSample> insertions;
        std::vector<LatencyTelemetry::ExtractionSample> extractions;
        std::vector<TerminalExtraction> terminalExtractions;
        std::vector<Preload> preloads;  // the decode job's served preloads
        std::vector<double> generationDurations;
    };

    void recordPromptLoadWork(const LatencyTelemetry::PromptLoadWork& work) override {
        calls_.withLock([&](Calls& c) { c.promptLoadWork.push_back(work); });
    }
    void recordActivation(const LatencyTelemetry::ActivationSample& sample) override {
        calls_.withLock([&](Calls& c) { c.activations.push_back(sample); });
    }
    void recordCycle(const LatencyTelemetry::CycleSample& sample) override {
        calls_.withLock([&](Calls& c) { c.cycles.push_back(sample); });
    }
    void recordActivationLatency(double ms, const std::string& appSegment, const std::string& ocrOutcome,
                                 bool modelColdLoad) override {
        // The braces fill ActivationLatency by position, so the values must stay in the order of
        // its fields.
        calls_.withLock([&](Calls& c) {
            c.activationLatencies.push_back({ms, appSegment, ocrOutcome, modelColdLoad});
        });
    }
    void recordActivationOutcome(double ms, const std::string& appSegment, const std::string& ocrOutcome) override {
        calls_.withLock([&](Calls& c) { c.activationOutcomes.push_back({ms, appSegment, ocrOutcome}); });
    }
    void record(LatencyTelemetry::Family family, const std::vector<std::string>& bucketParts,
                const LatencyTelemetry::BucketUpdate& update) override {
        // Every call starts from a fresh aggregate, so nothing accumulates across calls: two
        // updates that each add 1 to a counter give two entries holding 1, not one holding 2.
        LatencyTelemetry::BucketAggregate applied;
        // Runs before the lock is taken, so an update that calls back into this collector cannot
        // deadlock. An empty update is skipped and leaves the default aggregate, but the call is
        // still recorded.
        if (update) update(applied);
        calls_.withLock([&](Calls& c) { c.records.push_back({family, bucketParts, std::move(applied)}); });
    }
    void recordPromptLoad(const LatencyTelemetry::GenerationSample& sample, bool cancelled) override {
        calls_.withLock([&](Calls& c) { c.promptLoads.push_back({sample, cancelled}); });
    }
    void recordInsertion(const LatencyTelemetry::InsertionSample& sample) override {
        calls_.withLock([&](Calls& c) { c.insertions.push_back(sample); });
    }
    void recordExtraction(const LatencyTelemetry::ExtractionSample& sample) override {
        calls_.withLock([&](Calls& c) { c.extractions.push_back(sample); });
    }
    void recordTerminalExtraction(const std::string& appSegment, double ms) override {
        calls_.withLock([&](Calls& c) { c.terminalExtractions.push_back({appSegment, ms}); });
    }

    void recordGeneration(double ms) override {
        calls_.withLock([&](Calls& c) { c.generationDurations.push_back(ms); });
    }

    void recordPreload(const std::string& kind, double waitedMs, bool wasReady, double decodeMs,
                       double ageMs) override {
        calls_.withLock([&](Calls& c) { c.preloads.push_back({kind, waitedMs, wasReady, decodeMs, ageMs}); });
    }

    // A copy of everything received so far.
    Calls calls() const { return calls_.value(); }
    // Replaces all lists in one locked step: a call racing with it is either dropped whole or kept
    // whole. The gate keeps its setting.
    void clear() {
        calls_.withLock([](Calls& c) { c = Calls{}; });
    }

private:
    Locked<Calls> calls_;
    // Starts closed, so a test that wants gated recording must call setCollectionEnabled(true)
    // first.
    std::atomic<bool> collectionEnabled_{false};
};

// Installs a recording collector as the shared one for a test's scope, and the previous one
// back at its end.
class ScopedRecordingLatencyTelemetry {
public:
    // Members are initialised in declaration order, so collector must stay declared before
    // install_, which is given it. Destruction runs in reverse: install_ ends first, while this
    // object still holds the collector.
    ScopedRecordingLatencyTelemetry()
        : collector(std::make_shared<RecordingLatencyTelemetryCollector>()),
          install_(&LatencyTelemetryCollector::install, collector) {}

    // The pointer is fixed but the collector behind it is not, so tests can open the gate, read
    // calls and clear through it. A task that copied the pointer may keep the collector alive past
    // the scope.
    const std::shared_ptr<RecordingLatencyTelemetryCollector> collector;

private:
    // Typed on the base pointer, as install takes and returns that type; the recording collector
    // converts to it implicitly.
    ScopedInstall<std::shared_ptr<LatencyTelemetryCollector>> install_;
};

}  // namespace quillet
