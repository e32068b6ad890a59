#include "telemetry/latency/model_load_record.h"

#include <cmath>
#include <limits>

namespace quillet::LatencyTelemetry {

namespace {

// Whole milliseconds toward zero; a time beyond the 64-bit range stops at its end (a cast of
// such a value is undefined), a non-finite one reads as 0.
std::int64_t truncatedMs(double ms) {
    if (!std::isfinite(ms)) return 0;
    // 2^63 is exactly representable; every double below it and above -2^63 casts safely.
    constexpr double limit = 9223372036854775808.0;
    if (ms >= limit) return std::numeric_limits<std::int64_t>::max();
    if (ms <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(ms));
}

}  // namespace

JSONValue::Object modelLoadRecord(const ModelLoad& load, const std::optional<Envelope>& envelope) {
    using A = ModelLoadAttributes;
    JSONValue::Object record;
    record[A::modelKey] = load.key;
    record[A::modelFamily] = load.family;
    record[A::kind] = load.kind;
    record[A::totalMs] = truncatedMs(load.totalMs);
    record[A::contextMs] = truncatedMs(load.contextMs);
    record[A::modelWasLoaded] = load.modelWasLoaded;
    record[A::chip] = envelope ? envelope->chip : std::string("unknown");
    record[A::ramTier] = envelope ? envelope->ramTier : std::string("unknown");
    if (!load.isContextReload) record[A::modelLoadMs] = truncatedMs(load.modelLoadMs);
    return record;
}

void addFirstGeneration(JSONValue::Object& record, std::optional<std::int64_t> promptTokens,
                        std::optional<double> durationMs) {
    using A = ModelLoadAttributes;
    if (promptTokens) record[A::promptTokens] = *promptTokens;
    if (durationMs) record[A::firstGenerationMs] = truncatedMs(*durationMs);
}

}  // namespace quillet::LatencyTelemetry
