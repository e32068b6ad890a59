// The bucket updates of the decode job and the cycle, and the acceptance sample's update.
#include <string>

#include "telemetry/latency_telemetry_collector.h"

namespace quillet {

namespace LatencyTelemetry {

BucketUpdate countSuffixed(std::string_view prefix, std::string_view text) {
    return
        [counter = std::string(prefix) + std::string(text)](BucketAggregate& bucket) { bucket.addCounter(1, counter); };
}

BucketUpdate countEither(bool displayed) {
    return [displayed](BucketAggregate& bucket) {
        bucket.addCounter(1, displayed ? CounterNames::displayed : CounterNames::notDisplayed);
    };
}

BucketUpdate countEventSet(bool isPreloadJob) {
    return [isPreloadJob](BucketAggregate& bucket) {
        bucket.addCounter(1, CounterNames::generationsCancelled);
        if (isPreloadJob) bucket.addCounter(1, CounterNames::preloadGenerationsCancelled);
    };
}

BucketUpdate countOne(std::string_view counter) {
    return [name = std::string(counter)](BucketAggregate& bucket) { bucket.addCounter(1, name); };
}

}  // namespace LatencyTelemetry

namespace {

const char* modeName(LatencyTelemetryCollector::AcceptMode mode) {
    using Mode = LatencyTelemetryCollector::AcceptMode;
    switch (mode) {
        case Mode::fullCompletion:
            return "fullCompletion";
        case Mode::nextWord:
            return "nextWord";
        case Mode::rapidBypass:
            return "rapidBypass";
        case Mode::wordAlternative:
            break;
    }
    return "wordAlternative";
}

}  // namespace

LatencyTelemetry::BucketUpdate LatencyTelemetryCollector::acceptanceUpdate(const AcceptanceSample& sample) {
    using Names = LatencyTelemetry::CounterNames;
    return [sample](LatencyTelemetry::BucketAggregate& bucket) {
        bucket.addCounter(1, Names::accepted);
        if (sample.kind != LatencyTelemetry::AcceptanceKind::word) return;
        bucket.addCounter(1, std::string(Names::modePrefix) + modeName(sample.mode));
        if (sample.latchesEpisode) bucket.addCounter(1, Names::latched);
        bucket.addSum(sample.acceptedWords, Names::acceptedWords);
        bucket.addSum(sample.acceptedCharacters, Names::acceptedCharacters);
    };
}

}  // namespace quillet
