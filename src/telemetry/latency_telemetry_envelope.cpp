/*
 * Takes a snapshot of the machine and of one model spec as the text fields of an Envelope. A chip
 * that cannot be read becomes "unknown" and does not fail the capture.
 */
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

#include "diagnostics/systemfacts/system_properties.h"
#include "models/model_description.h"
#include "platform/system/process_info.h"
#include "telemetry/latency_telemetry_collector.h"

namespace quillet::LatencyTelemetry {

namespace {

std::string chipDescription() {
    try {
        return SystemProperties::parseAppleSiliconInfo().description();
    } catch (const std::exception&) {
        return "unknown";
    }
}

// Whole gibibytes, rounded: "16GB".
std::string memoryClass() {
    // Divided as double so that the fraction survives until llround: 24 GiB and 300 MiB are about
    // 24.29 and give "24GB".
    const double gib = static_cast<double>(ProcessInfo::processInfo().physicalMemory()) / (1ull << 30);
    return std::to_string(static_cast<std::int64_t>(std::llround(gib))) + "GB";
}

}  // namespace

Envelope Envelope::capture(const ModelSpec& modelSpec) {
    Envelope envelope;
    envelope.chip = chipDescription();
    envelope.ramTier = memoryClass();
    envelope.model = modelSpec.key();
    envelope.modelFamily = std::string(modelSpec.family.caseName());
    envelope.adapter = modelSpec.adapter;
    return envelope;
}

}  // namespace quillet::LatencyTelemetry
