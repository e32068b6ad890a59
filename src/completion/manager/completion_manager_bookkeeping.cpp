// The completion manager's side of the latency telemetry: the per-field and per-cycle figures
// and the small recordings the field session, the key path, the cycle and the accept make.
#include <memory>
#include <string>
#include <utility>

#include "completion/manager/completion_manager.h"
#include "platform/concurrency/task.h"
#include "runtime/completion_manager_actor.h"
#include "telemetry/latency_telemetry_collector.h"
#include "telemetry/latency_telemetry_segments.h"

namespace quillet {

std::string CompletionManager::telemetryAppSegment() const {
    return LatencyTelemetry::appSegmentLabel(appBundleIdentifier);
}

void CompletionManager::recordInsertionLatency(double completionTriggeredMs, bool nextWordOnly, bool rapidBypass,
                                               bool midLine) {
    std::shared_ptr<LatencyTelemetryCollector> collector = LatencyTelemetryCollector::shared();
    if (!collector) return;
    LatencyTelemetryCollector::InsertionSample sample{telemetryAppSegment(), completionTriggeredMs, nextWordOnly,
                                                      rapidBypass, midLine};
    (void)Task<void>::detached(
        [collector = std::move(collector), sample = std::move(sample)] { collector->recordInsertion(sample); });
}

}  // namespace quillet
