// The latency collector every subsystem reports its samples to: absent until telemetry
// collection is set up, so that reports are dropped. The process's collector folds them
// (LatencyTelemetryStoreCollector); every collector keeps the configuration in effect and the
// pending model-load record.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json/json_value.h"
#include "foundation/locked.h"
#include "telemetry/latency/latency_telemetry_envelope.h"
#include "telemetry/latency/latency_telemetry_model.h"
#include "telemetry/latency/latency_telemetry_report.h"
#include "telemetry/latency/latency_telemetry_samples.h"
#include "telemetry/latency/model_load_record.h"

namespace quillet {

class LatencyTelemetryCollector {
public:
    virtual ~LatencyTelemetryCollector() = default;

    // None while collection is not set up.
    static std::shared_ptr<LatencyTelemetryCollector> shared();
    // Start-up installs the collector (and tests their own, through ScopedInstall); none removes
    // it. Returns the one it replaces.
    static std::shared_ptr<LatencyTelemetryCollector> install(std::shared_ptr<LatencyTelemetryCollector> collector);

    // ---- The samples -------------------------------------------------------------------------
    // Each is called from a task nobody awaits; a collector without the family keeps nothing.

    // One prompt load's work, in the reuse family; called from a task of the reporter's own.
    virtual void recordPromptLoadWork(const LatencyTelemetry::PromptLoadWork& work) = 0;
    // Records the sample in the activation family.
    virtual void recordActivation(const LatencyTelemetry::ActivationSample& /*sample*/) {}
    virtual void recordCycle(const LatencyTelemetry::CycleSample& /*sample*/) {}
    // Focus to the first display; a sample of a cold model load only counts.
    virtual void recordActivationLatency(double /*ms*/, const std::string& /*appSegment*/,
                                         const std::string& /*ocrOutcome*/, bool /*modelColdLoad*/) {}
    // Focus to the first typed key.
    virtual void recordActivationOutcome(double /*ms*/, const std::string& /*appSegment*/,
                                         const std::string& /*ocrOutcome*/) {}
    // Applies the update to today's bucket of the family named by the parts joined with "|".
    virtual void record(LatencyTelemetry::Family /*family*/, const std::vector<std::string>& /*bucketParts*/,
                        const LatencyTelemetry::BucketUpdate& /*update*/) {}
    // One run of the engine; a cancelled run only counts. The first after a model load settles
    // the pending model-load record.
    virtual void recordPromptLoad(const LatencyTelemetry::GenerationSample& /*sample*/, bool /*cancelled*/) {}
    // A generation's duration outside the engine's own sample (the stitch's recompute).
    virtual void recordGeneration(double /*ms*/) {}
    // A served preload: "exact" or "prefix", the wait for it, whether it was ready, its decode
    // time and its age, in milliseconds. The wait only counts for a preload that was not ready.
    virtual void recordPreload(const std::string& /*kind*/, double /*waitedMs*/, bool /*wasReady*/, double /*decodeMs*/,
                               double /*ageMs*/) {}
    virtual void recordInsertion(const LatencyTelemetry::InsertionSample& /*sample*/) {}
    virtual void recordExtraction(const LatencyTelemetry::ExtractionSample& /*sample*/) {}
    // The screenshot confirmation of a terminal's caret, in the bucket (segment, "termPage", "all").
    virtual void recordTerminalExtraction(const std::string& /*appSegment*/, double /*ms*/) {}

    // Asks the collection gate; off without one.
    bool isCollectionEnabled() const;

    // ---- The configuration in effect -----------------------------------------------------------
    void setCurrentEnvelope(std::optional<LatencyTelemetry::Envelope> envelope);
    // Makes the envelope the current configuration and hashes it; an equal one changes nothing.
    void updateEnvelope(const LatencyTelemetry::Envelope& envelope);
    std::optional<LatencyTelemetry::Envelope> currentEnvelope() const;
    // The current envelope with its configuration hash, read together; none before the first.
    struct Configuration {
        LatencyTelemetry::Envelope envelope;
        std::string hash;
    };
    std::optional<Configuration> currentConfiguration() const;

    // ---- The model-load record --------------------------------------------------------------------
    // With collection on: sends the pending record, if any, and leaves this construction's
    // record pending until the next prompt load or construction. The model-load time is left
    // out of a context reload's record.
    void recordModelLoad(const LatencyTelemetry::ModelLoad& load);
    // Sends the pending record, if any, with the first generation's prompt tokens and whole
    // milliseconds where given, and clears it. The gate is not asked again: a record is only
    // left pending while collection is on.
    void emitPendingModelLoad(std::optional<std::int64_t> promptTokens, std::optional<double> durationMs);
    std::optional<JSONValue::Object> pendingModelLoad() const;
    // The collector's own send of the pending record (with the next prompt load's figures).
    std::optional<JSONValue::Object> takePendingModelLoad();

protected:
    // The gate says whether collection is on; the sink takes the events the collector sends
    // (the model-load records, and a store's daily reports). Both are fixed for the collector's
    // life.
    explicit LatencyTelemetryCollector(std::function<bool()> collectionGate = nullptr,
                                       LatencyTelemetry::EventSink eventSink = nullptr);

    const std::function<bool()>& collectionGate() const { return collectionGate_; }
    const LatencyTelemetry::EventSink& eventSink() const { return eventSink_; }

private:
    struct State {
        std::optional<LatencyTelemetry::Envelope> currentEnvelope;
        std::string currentConfigHash;
        std::optional<JSONValue::Object> pendingModelLoad;
    };

    const std::function<bool()> collectionGate_;
    const LatencyTelemetry::EventSink eventSink_;
    Locked<State> state_;
};

}  // namespace quillet
