// How each family's sample becomes a bucket and an update of it: the bucket labels the samples
// are sorted by, and the updates the collector's record operations hand to `record`. Pure, so
// that the rules are tested without the collector's executor.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "telemetry/latency/latency_telemetry_model.h"
#include "telemetry/latency/latency_telemetry_samples.h"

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
BucketUpdate cycleUpdate(const CycleSample& sample);
BucketUpdate generationUpdate(const GenerationSample& sample, bool countOnly);
// A generation's duration, in bucket "counters".
BucketUpdate generationDurationUpdate(double ms);
// A served preload: its label, the wait A when it had one, its decode B and its age C.
BucketUpdate preloadUpdate(std::string_view label, std::optional<double> waitMs, double decodeMs, double ageMs);
BucketUpdate activationUpdate(const ActivationSample& sample);
// Focus to the first display; a count-only activation is counted, not timed.
BucketUpdate activationLatencyUpdate(bool countOnly, double ms);
// Focus to the first typed key.
BucketUpdate activationOutcomeUpdate(double ms);
BucketUpdate insertionUpdate(const InsertionSample& sample);
BucketUpdate extractionUpdate(const ExtractionSample& sample);
BucketUpdate terminalExtractionUpdate(double ms);
// A prompt load's path counter and its holes and kept-token sums, all under the first-of-field
// suffix for a field session's first load; otherwise a prefill also counts its path's prefill
// counter.
BucketUpdate promptLoadWorkUpdate(const PromptLoadWork& work);
// The accepted counter, and for a word its mode's counters, its latch and the word and
// character sums.
BucketUpdate acceptanceUpdate(const AcceptanceSample& sample);

}  // namespace quillet::LatencyTelemetry
