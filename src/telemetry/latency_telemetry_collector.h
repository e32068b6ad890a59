// The shared latency-telemetry collector, in its least form: absent until telemetry collection
// is set up, so that reports from the engine are dropped. The generation-work report is the
// one the engine hands it after every prompt load.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace quillet {

namespace LatencyTelemetry {

// How a prompt load reused the key-value cache.
enum class ReuseKind { fullyCached, lcpAppend, regrouped, coldRebuild };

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

    // None while collection is not set up.
    static std::shared_ptr<LatencyTelemetryCollector> shared();
    // Start-up installs the collector (and tests their own); none removes it.
    static void setShared(std::shared_ptr<LatencyTelemetryCollector> collector);
};

}  // namespace quillet
