// The configuration figures were measured under: the machine, the model, the flags and the
// settings that shape completions. Samples are filed under the hash of the envelope current
// when they were taken, so that only figures of one configuration are ever compared.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "foundation/json/json_value.h"

namespace quillet {

struct ModelSpec;

namespace LatencyTelemetry {

struct Envelope {
    std::string chip;
    std::string ramTier;
    std::string model{};
    std::string modelFamily{};
    std::optional<std::string> adapter{};
    // Zero or empty unless the capture filled them.
    bool enhanced = false;
    double enhanceWeight = 0;
    std::string preload{};
    std::map<std::string, bool> flags{};
    std::map<std::string, std::string> arms{};
    std::map<std::string, bool> armsPartial{};
    std::optional<std::string> flagsRev{};
    std::map<std::string, std::string> serverFlags{};
    std::map<std::string, std::string> settings{};
    std::string screenshotCtx{};
    std::int64_t maxCompletionLen = 0;
    std::int64_t personalization = 0;
    std::int64_t prevInputsBudget = 0;
    std::int64_t minExtra = 0;
    std::int64_t budgetStep = 0;
    std::string fieldMode{};
    bool lowPowerMode = false;

    // The machine, the model in use and the settings that shape completions, each read once
    // through its owner's observer (those above the telemetry through EnvelopeSources); any
    // executor. Never fails.
    static Envelope capture(const ModelSpec& modelSpec);

    // Every field under its wire key; the adapter and the flag revision only when present.
    // A weight of -0 is written as 0, so that equal envelopes write alike.
    JSONValue::Object reportObject() const;
    // Throws DecodingError for a missing field or one of the wrong type.
    static Envelope fromJSON(const JSONValue& value);

    // The weight compares numerically (-0 equals 0).
    friend bool operator==(const Envelope&, const Envelope&) = default;
};

// The first 8 bytes of the SHA-256 of the envelope's compact, key-sorted JSON in lower-case
// hex; "0" when the envelope cannot be written (a weight that is not finite).
std::string configHash(const Envelope& envelope);

}  // namespace LatencyTelemetry
}  // namespace quillet
