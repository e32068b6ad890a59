// The shared latency-telemetry collector, in its least form: absent until telemetry collection
// is set up, so that reports from the engine are dropped. The generation-work report is the
// one the engine hands it after every prompt load; the model-load record the one every
// generation-manager construction leaves pending.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/json/json_value.h"
#include "foundation/locked.h"

namespace quillet {

struct ModelSpec;

namespace LatencyTelemetry {

// How a prompt load reused the key-value cache.
enum class ReuseKind { fullyCached, lcpAppend, regrouped, coldRebuild };

// The configuration figures were measured under: the machine and the model. In this form it
// holds the first five of its fields.
struct Envelope {
    std::string chip;
    std::string ramTier;
    std::string model{};
    std::string modelFamily{};
    std::optional<std::string> adapter{};

    // Main thread: the machine's processor and memory class and the model in use. Never fails.
    static Envelope capture(const ModelSpec& modelSpec);

    friend bool operator==(const Envelope&, const Envelope&) = default;
};

}  // namespace LatencyTelemetry

class LatencyTelemetryCollector {
public:
    // One prompt load: the path it took, two counts (holes and kept tokens of a regrouping,
    // else 0 and 0) and its two flags.
    struct GenerationWork {
        std::string pathLabel;
        int first = 0;
        int second = 0;
        bool firstOfFieldSession = false;
        bool prefill = false;

        friend bool operator==(const GenerationWork&, const GenerationWork&) = default;
    };

    // One activation of a field, from the focus to the hand-over to the completion manager.
    // Durations in milliseconds; none where the stage did not run or was not measured.
    struct ActivationSample {
        std::string appSegment;
        std::string ocrOutcome;  // the screenshot status
        double totalMs = 0;
        std::optional<double> prologueMs;
        std::optional<double> captureMs;
        std::optional<double> ocrMs;
        std::optional<double> kvPrefillMs;
        std::optional<double> fetchUserInputsMs;
        std::optional<double> timeToFirstDisplayMs;
        bool modelColdLoad = false;
        bool ocrTimedOut = false;
        bool ocrSkippedConcurrency = false;

        friend bool operator==(const ActivationSample&, const ActivationSample&) = default;
    };

    virtual ~LatencyTelemetryCollector() = default;

    // Applied to the generation-work aggregate; called from a task of the reporter's own.
    virtual void applyGenerationWork(const GenerationWork& work) = 0;
    // Records the sample in the activation family; a collector without that family keeps none.
    virtual void recordActivation(const ActivationSample& /*sample*/) {}

    // ---- The model-load record ----------------------------------------------------------------

    // Attribute names of the record, and the event it is sent under.
    static constexpr const char* kModelLoadEvent = "Model.Load";
    struct ModelLoadAttributes {
        static constexpr const char* modelKey = "modelKey";
        static constexpr const char* modelFamily = "modelFamily";
        static constexpr const char* kind = "kind";
        static constexpr const char* totalMs = "totalMs";
        static constexpr const char* contextMs = "contextMs";
        static constexpr const char* modelWasLoaded = "modelWasLoaded";
        static constexpr const char* chip = "chip";
        static constexpr const char* ramTier = "ramTier";
        static constexpr const char* modelLoadMs = "modelLoadMs";
    };

    // Set up once, before the collector is installed.
    std::function<bool()> isCollectionEnabled = [] { return false; };
    std::function<void(const std::string& event, const JSONValue::Object& attributes)> eventSink;

    // With collection on: sends the pending record, if any, and leaves this construction's
    // record pending until the next prompt load or construction. Times are truncated to whole
    // milliseconds; the model-load time is left out of a context reload's record.
    void recordModelLoad(const std::string& key, const std::string& family, const std::string& kind, double totalMs,
                         double modelLoadMs, bool isContextReload, double contextMs, bool modelWasLoaded);

    void setCurrentEnvelope(std::optional<LatencyTelemetry::Envelope> envelope);
    // Makes the envelope the current configuration; an equal one changes nothing.
    void updateEnvelope(const LatencyTelemetry::Envelope& envelope);
    std::optional<LatencyTelemetry::Envelope> currentEnvelope() const;
    std::optional<JSONValue::Object> pendingModelLoad() const;
    // The collector's own send of the pending record (with the next prompt load's figures).
    std::optional<JSONValue::Object> takePendingModelLoad();

    // None while collection is not set up.
    static std::shared_ptr<LatencyTelemetryCollector> shared();
    // Start-up installs the collector (and tests their own); none removes it. install returns
    // the one it replaces, for ScopedInstall.
    static void setShared(std::shared_ptr<LatencyTelemetryCollector> collector);
    static std::shared_ptr<LatencyTelemetryCollector> install(std::shared_ptr<LatencyTelemetryCollector> collector);

private:
    struct ModelLoadState {
        std::optional<LatencyTelemetry::Envelope> currentEnvelope;
        std::optional<JSONValue::Object> pendingModelLoad;
    };
    Locked<ModelLoadState> modelLoadState_;
};

}  // namespace quillet
