// How each family's sample becomes a bucket and an update of it: the bucket labels the samples
// are sorted by, and the updates the collector's record operations hand to `record`. Pure, so
// that the rules are tested without the collector's executor.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "telemetry/latency_telemetry_collector.h"
#include "telemetry/latency_telemetry_model.h"

namespace quillet::LatencyTelemetry {

// Valid durations are at least 0 and below their family's bound (milliseconds).
inline constexpr double kShortValidRangeMs = 10000;  // cycle, insertion, extraction
inline constexpr double kLongValidRangeMs = 60000;   // generation, preload, activation
bool isValidDuration(double ms, double boundMs);

// ---- Bucket labels -------------------------------------------------------------------------------
// Prompt tokens decoded: "lt16", "lt256", "ge256".
std::string_view decodedTokenClass(std::int64_t decodedTokens);
// "batt" or "ac".
std::string_view powerLabel(bool onBattery);
// "throttled" or "nom".
std::string_view thermalLabel(bool thermalThrottled);
// The field's size: "le100", "le1k", "le10k", "le100k", "gt100k".
std::string_view fieldSizeClass(std::int64_t fieldCharacterCount);

// ---- The families' updates -----------------------------------------------------------------------
BucketUpdate cycleUpdate(const LatencyTelemetryCollector::CycleSample& sample);
BucketUpdate generationUpdate(const LatencyTelemetryCollector::GenerationSample& sample, bool countOnly);
// A generation's duration, in bucket "counters".
BucketUpdate generationDurationUpdate(double ms);
// A served preload: its label, the wait A when it had one, its decode B and its age C.
BucketUpdate preloadUpdate(std::string_view label, std::optional<double> waitMs, double decodeMs, double ageMs);
BucketUpdate activationUpdate(const LatencyTelemetryCollector::ActivationSample& sample);
// Focus to the first display; a count-only activation is counted, not timed.
BucketUpdate activationLatencyUpdate(bool countOnly, double ms);
// Focus to the first typed key.
BucketUpdate activationOutcomeUpdate(double ms);
BucketUpdate insertionUpdate(const LatencyTelemetryCollector::InsertionSample& sample);
BucketUpdate extractionUpdate(const LatencyTelemetryCollector::ExtractionSample& sample);
BucketUpdate terminalExtractionUpdate(double ms);

}  // namespace quillet::LatencyTelemetry
