// The model-load record: every generation-manager construction leaves one pending while
// collection is on, and the next construction or the first prompt load after it sends it, the
// latter with the first generation's figures. Times are whole milliseconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/json/json_value.h"
#include "telemetry/latency/latency_telemetry_envelope.h"

namespace quillet::LatencyTelemetry {

// The event the record is sent under, and its attribute names.
inline constexpr const char* kModelLoadEvent = "Model.Load";
struct ModelLoadAttributes {
    static constexpr const char* modelKey = "modelKey";
    static constexpr const char* modelFamily = "modelFamily";
    static constexpr const char* kind = "kind";
    static constexpr const char* totalMs = "totalMs";
    static constexpr const char* contextMs = "contextMs";
    static constexpr const char* modelWasLoaded = "modelWasLoaded";
    static constexpr const char* chip = "chip";
    static constexpr const char* ramTier = "ramTier";
    static constexpr const char* modelLoadMs = "modelLoadMs";
    // Added when the first generation after the load sends the record.
    static constexpr const char* promptTokens = "promptTokens";
    static constexpr const char* firstGenerationMs = "firstGenerationMs";
};

// One construction's load, as the generation manager timed it.
struct ModelLoad {
    std::string key;
    std::string family;
    std::string kind;
    double totalMs = 0;
    double modelLoadMs = 0;
    bool isContextReload = false;
    double contextMs = 0;
    bool modelWasLoaded = false;
};

// The record of the load on the machine the envelope names ("unknown" chip and memory before
// the first envelope); a context reload's leaves the model-load time out.
JSONValue::Object modelLoadRecord(const ModelLoad& load, const std::optional<Envelope>& envelope);

// Adds the first generation's prompt tokens and duration where given.
void addFirstGeneration(JSONValue::Object& record, std::optional<std::int64_t> promptTokens,
                        std::optional<double> durationMs);

}  // namespace quillet::LatencyTelemetry
