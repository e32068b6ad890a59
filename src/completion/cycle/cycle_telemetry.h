// The cycle's records to the shared latency-telemetry collector. Each is made in a task of its
// own on CompletionManagerActor, never awaited; nothing is made without a shared collector.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/date.h"
#include "platform/concurrency/task.h"
#include "runtime/completion_manager_actor.h"
#include "telemetry/latency/latency_telemetry_collector.h"

namespace quillet {

// Hands `collector` to `record` on CompletionManagerActor, in a task nobody awaits.
template <class F>
void recordDetached(std::shared_ptr<LatencyTelemetryCollector> collector, F record) {
    (void)Task<void>::spawn(CompletionManagerActor::shared(),
                            [collector = std::move(collector), record = std::move(record)] { record(*collector); });
}

// One more preload that ended this way (a PreloadOutcome text).
void recordPreloadOutcome(std::string_view outcome);

// A served preload: "exact" or "prefix", the wait for it in milliseconds, whether it was ready,
// its decode in seconds and when it was staged; recorded in milliseconds, the age never
// negative.
void recordServedPreload(std::string_view kind, double waitedMs, bool wasReady, double decodeSeconds, Date readyAt);

// A generation cancelled before the engine recorded anything, in the generation family.
void recordCancelledGeneration(bool isPreloadJob);

// The cycle's and the accept's counts, made on the collector given (callers hand them to a
// task of their own). The segment is the application's.
namespace CycleRecords {
void notDisplayed(LatencyTelemetryCollector& collector, const std::string& segment);
void newEpisode(LatencyTelemetryCollector& collector, const std::string& segment);
void autocorrectShown(LatencyTelemetryCollector& collector, const std::string& segment);
void autocorrectAccepted(LatencyTelemetryCollector& collector, const std::string& segment);
void acceptance(LatencyTelemetryCollector& collector, const LatencyTelemetry::AcceptanceSample& sample);
}  // namespace CycleRecords

}  // namespace quillet
