/*
 * Builds the closures that add 1 to one or several named counters of a bucket; nothing is counted
 * until the collector applies the returned update to a bucket.
 */
#include "telemetry/latency/latency_telemetry_counter_updates.h"

#include <string>

#include "telemetry/latency/latency_telemetry_metric_names.h"

namespace quillet::LatencyTelemetry {

namespace {

// Prefix and text are joined into a string the closure owns, because the viewed text may be gone
// by the time the update runs.
BucketUpdate countPrefixed(const char* prefix, std::string_view text) {
    return
        [counter = std::string(prefix) + std::string(text)](BucketAggregate& bucket) { bucket.addCounter(1, counter); };
}

}  // namespace

// The name is copied for the same reason: a captured view could dangle.
BucketUpdate countOne(std::string_view counter) {
    return [name = std::string(counter)](BucketAggregate& bucket) { bucket.addCounter(1, name); };
}

BucketUpdate countPreloadEvent(std::string_view event) { return countPrefixed(MetricNames::preloadEventPrefix, event); }

BucketUpdate countPreloadOutcome(std::string_view outcome) {
    return countPrefixed(MetricNames::preloadOutcomePrefix, outcome);
}

BucketUpdate countDisplayOutcome(bool displayed) {
    return [displayed](BucketAggregate& bucket) {
        bucket.addCounter(1, displayed ? MetricNames::displayed : MetricNames::notDisplayed);
    };
}

// A preload job raises four counters, another generation three.
BucketUpdate countUntimedGeneration(bool isPreloadJob) {
    return [isPreloadJob](BucketAggregate& bucket) {
        bucket.addCounter(1, MetricNames::generations);
        if (isPreloadJob) bucket.addCounter(1, MetricNames::preloadGenerations);
        bucket.addCounter(1, MetricNames::untimedGenerations);
        bucket.addCounter(1, MetricNames::untimedSamples);
    };
}

}  // namespace quillet::LatencyTelemetry
