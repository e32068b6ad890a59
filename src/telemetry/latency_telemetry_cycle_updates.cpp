// The updates the callers hand to `record` themselves, and the acceptance sample's update.
#include <string>

#include "telemetry/latency_telemetry_collector.h"

namespace quillet::LatencyTelemetry {

namespace {

// Joins the name at once into a string the closure owns, because the update may be applied after
// the viewed text is gone. The text is not checked: each distinct one gets its own counter, and an
// empty one counts under the bare prefix.
BucketUpdate countPrefixed(const char* prefix, std::string_view text) {
    return
        [counter = std::string(prefix) + std::string(text)](BucketAggregate& bucket) { bucket.addCounter(1, counter); };
}

}  // namespace

BucketUpdate countSuffixed(std::string_view text) { return countPrefixed(MetricNames::preloadEventPrefix, text); }

BucketUpdate countPreloadOutcome(std::string_view text) {
    return countPrefixed(MetricNames::preloadOutcomePrefix, text);
}

// Exactly one of the two counters moves per update, so together they add up to the number of
// updates applied.
BucketUpdate countEither(bool displayed) {
    return [displayed](BucketAggregate& bucket) {
        bucket.addCounter(1, displayed ? MetricNames::displayed : MetricNames::notDisplayed);
    };
}

// An untimed generation still counts in the total, so the untimed counters are a part of it and
// not an addition to it. A preload job moves four counters, any other run three.
BucketUpdate countEventSet(bool isPreloadJob) {
    return [isPreloadJob](BucketAggregate& bucket) {
        bucket.addCounter(1, MetricNames::generations);
        if (isPreloadJob) bucket.addCounter(1, MetricNames::preloadGenerations);
        bucket.addCounter(1, MetricNames::untimedGenerations);
        bucket.addCounter(1, MetricNames::untimedSamples);
    };
}

BucketUpdate countOne(std::string_view counter) {
    return [name = std::string(counter)](BucketAggregate& bucket) { bucket.addCounter(1, name); };
}

BucketUpdate applyPromptLoadWork(bool suffixed, std::string_view label, std::int64_t a, std::int64_t b, bool extra) {
    return [suffixed, label = std::string(label), a, b, extra](BucketAggregate& bucket) {
        using M = MetricNames;
        // The suffix wins over `extra`: this branch returns before the prefill counter, and leaves
        // the unsuffixed counter and sums untouched.
        if (suffixed) {
            const std::string suffix = M::firstOfFieldSessionSuffix;
            bucket.addCounter(1, label + suffix);
            bucket.addSum(a, M::promptLoadHoles + suffix);
            bucket.addSum(b, M::promptLoadKeptTokens + suffix);
            return;
        }
        bucket.addCounter(1, label);
        // A prefill is counted under the plain label as well, so the prefill counter is a subset
        // of it; the sums below are added once either way.
        if (extra) bucket.addCounter(1, label + M::prefillSuffix);
        bucket.addSum(a, M::promptLoadHoles);
        bucket.addSum(b, M::promptLoadKeptTokens);
    };
}

// Captures a copy of the sample, so the update does not depend on the caller's object.
BucketUpdate applyAcceptance(const LatencyTelemetryCollector::AcceptanceSample& sample) {
    return [sample](BucketAggregate& bucket) {
        using M = MetricNames;
        using Mode = LatencyTelemetryCollector::AcceptMode;
        bucket.addCounter(1, M::accepted);
        // Any other kind stops at the accepted counter; its mode, latch and sums are ignored.
        if (sample.kind != AcceptanceKind::word) return;
        switch (sample.mode) {
            case Mode::fullCompletion:
                bucket.addCounter(1, M::fullCompletion);
                break;
            case Mode::nextWord:
                bucket.addCounter(1, M::nextWord);
                break;
            case Mode::rapidBypass:
                // A rapid accept is a next-word accept too.
                bucket.addCounter(1, M::nextWord);
                // Being a subset of the next-word counter, this one must not be added to the other
                // modes when totalling word acceptances.
                bucket.addCounter(1, M::rapidBypass);
                break;
            case Mode::wordAlternative:
                bucket.addCounter(1, M::wordAlternative);
                break;
        }
        if (sample.latchesEpisode) bucket.addCounter(1, M::latched);
        // A latching rapid accept of 1 word and 5 characters thus adds 1 each to accepted,
        // next-word, rapid-bypass and latched, and 1 and 5 to the sums.
        bucket.addSum(sample.acceptedWords, M::acceptedWords);
        bucket.addSum(sample.acceptedCharacters, M::acceptedCharacters);
    };
}

}  // namespace quillet::LatencyTelemetry
