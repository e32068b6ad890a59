/*
 * Turns preload outcomes, served preloads, cancelled generations and the cycle's own counts into
 * records on a latency collector. The three free functions look up the shared collector
 * themselves, return at once when there is none, and hand a closure to recordDetached, so the
 * caller goes on before anything is recorded. The CycleRecords functions start no task and write
 * straight to the collector they are given, so their caller decides where they run. In both groups
 * the family and the bucket parts choose where a record lands, and the update says what is added
 * there.
 */
#include "completion/cycle/cycle_telemetry.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "completion/cycle/cycle_preference_keys.h"
#include "platform/concurrency/task.h"
#include "runtime/completion_manager_actor.h"
#include "telemetry/latency/latency_telemetry_counter_updates.h"
#include "telemetry/latency/latency_telemetry_metric_names.h"
#include "telemetry/latency/latency_telemetry_sample_updates.h"

namespace quillet {

void recordPreloadOutcome(std::string_view outcome) {
    std::shared_ptr<LatencyTelemetryCollector> shared = LatencyTelemetryCollector::shared();
    if (!shared) return;
    // The update is built in the capture, while the caller's view of the outcome is still valid;
    // the task only applies it.
    recordDetached(std::move(shared),
                   [update = LatencyTelemetry::countPreloadOutcome(outcome)](LatencyTelemetryCollector& collector) {
                       collector.record(LatencyTelemetry::Family::preload, {"all"}, update);
                   });
}

void recordServedPreload(std::string_view kind, double waitedMs, bool wasReady, double decodeSeconds, Date readyAt) {
    std::shared_ptr<LatencyTelemetryCollector> collector = LatencyTelemetryCollector::shared();
    if (!collector) return;
    // Seconds become milliseconds here: a decode of 0.25 is recorded as 250.
    const double decodeMs = decodeSeconds * 1000;
    // A wall clock set back after staging must not give a negative age.
    const double ageMs = std::max(0.0, (Date::now().timeIntervalSince1970 - readyAt.timeIntervalSince1970) * 1000);
    // The kind is copied into a string because the task can run after the caller's view has gone.
    // The age is already fixed at this point, so time spent in the queue does not add to it.
    recordDetached(std::move(collector),
                   [kind = std::string(kind), waitedMs, wasReady, decodeMs, ageMs](LatencyTelemetryCollector& c) {
                       c.recordPreload(kind, waitedMs, wasReady, decodeMs, ageMs);
                   });
}

void recordCancelledGeneration(bool isPreloadJob) {
    std::shared_ptr<LatencyTelemetryCollector> shared = LatencyTelemetryCollector::shared();
    if (!shared) return;
    recordDetached(std::move(shared), [isPreloadJob](LatencyTelemetryCollector& collector) {
        collector.record(LatencyTelemetry::Family::generation, {"counters"},
                         LatencyTelemetry::countUntimedGeneration(isPreloadJob));
    });
}

namespace CycleRecords {

void notDisplayed(LatencyTelemetryCollector& collector, const std::string& segment) {
    collector.record(LatencyTelemetry::Family::cycle, {segment, "counters"},
                     LatencyTelemetry::countDisplayOutcome(false));
}

// New episodes share the "word" bucket with accepted word suggestions, which keeps the two counts
// side by side for one segment.
void newEpisode(LatencyTelemetryCollector& collector, const std::string& segment) {
    collector.record(LatencyTelemetry::Family::acceptance, {segment, "word"},
                     LatencyTelemetry::countOne(LatencyTelemetry::MetricNames::newEpisodes));
}

void autocorrectShown(LatencyTelemetryCollector& collector, const std::string& segment) {
    collector.record(LatencyTelemetry::Family::acceptance, {segment, "autocorrect"},
                     LatencyTelemetry::countOne(LatencyTelemetry::MetricNames::autocorrectShown));
}

void autocorrectAccepted(LatencyTelemetryCollector& collector, const std::string& segment) {
    collector.record(LatencyTelemetry::Family::acceptance, {segment, "autocorrect"},
                     LatencyTelemetry::countOne(LatencyTelemetry::MetricNames::accepted));
}

// The sample brings its own segment and kind, and the kind's label becomes the second bucket part.
void acceptance(LatencyTelemetryCollector& collector, const LatencyTelemetry::AcceptanceSample& sample) {
    collector.record(LatencyTelemetry::Family::acceptance,
                     {sample.appSegment, std::string(Signposts::label(sample.kind))},
                     LatencyTelemetry::acceptanceUpdate(sample));
}

}  // namespace CycleRecords

}  // namespace quillet
