// The shared latency-telemetry collector, in its least form: absent until telemetry collection
// is set up, so that reports from the engine are dropped. The generation-work report is the
// one the engine hands it after every prompt load.
#pragma once

#include <memory>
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

    virtual ~LatencyTelemetryCollector() = default;

    // Applied to the generation-work aggregate; called from a task of the reporter's own.
    virtual void applyGenerationWork(const GenerationWork& work) = 0;

    // None while collection is not set up.
    static std::shared_ptr<LatencyTelemetryCollector> shared();
    // Start-up installs the collector (and tests their own); none removes it.
    static void setShared(std::shared_ptr<LatencyTelemetryCollector> collector);
};

}  // namespace quillet
