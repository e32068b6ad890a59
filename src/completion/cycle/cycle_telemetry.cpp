#include "completion/cycle/cycle_telemetry.h"

#include <memory>
#include <string>
#include <utility>

#include "completion/cycle/cycle_preference_keys.h"
#include "platform/concurrency/task.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

namespace {

template <class F>
void onActorWithCollector(F record) {
    std::shared_ptr<LatencyTelemetryCollector> collector = LatencyTelemetryCollector::shared();
    if (!collector) return;
    (void)Task<void>::spawn(CompletionManagerActor::shared(),
                            [collector = std::move(collector), record = std::move(record)] { record(*collector); });
}

}  // namespace

void recordPreloadOutcome(std::string_view outcome) {
    onActorWithCollector([counter = std::string(PreloadOutcome::kCounterPrefix) +
                                    std::string(outcome)](LatencyTelemetryCollector& collector) {
        (void)collector;
        (void)counter;
    });
}

void recordServedPreload(std::string_view kind, double waitedMs, bool wasReady, double decodeMs, double ageMs) {
    onActorWithCollector(
        [kind = std::string(kind), waitedMs, wasReady, decodeMs, ageMs](LatencyTelemetryCollector& collector) {
            collector.recordPreload(kind, waitedMs, wasReady, decodeMs, ageMs);
        });
}

void recordGenerationSample(const LatencyTelemetryCollector::GenerationSample& sample, bool cancelled) {
    onActorWithCollector([sample, cancelled](LatencyTelemetryCollector& collector) {
        (void)collector;
        (void)sample;
        (void)cancelled;
    });
}

void recordCancelledGeneration(bool isPreloadJob) {
    onActorWithCollector([isPreloadJob](LatencyTelemetryCollector& collector) {
        (void)collector;
        (void)isPreloadJob;
    });
}

namespace CycleRecords {
void notDisplayed(LatencyTelemetryCollector&, const std::string&) {}
void newEpisode(LatencyTelemetryCollector&, const std::string&) {}
void autocorrectShown(LatencyTelemetryCollector&, const std::string&) {}
void autocorrectAccepted(LatencyTelemetryCollector&, const std::string&) {}
void acceptance(LatencyTelemetryCollector&, const LatencyTelemetryCollector::AcceptanceSample&) {}
}  // namespace CycleRecords

}  // namespace quillet
