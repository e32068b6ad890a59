// The envelope capture's sources above the telemetry, each filled from its owner: the
// completion manager's preloads, the engine's switches and integer, the cycle's switch and the
// word alternatives mode. Start-up installs them.
#pragma once

#include <memory>

#include "telemetry/latency/latency_telemetry_envelope_sources.h"

namespace quillet {

std::shared_ptr<const LatencyTelemetry::EnvelopeSources> latencyEnvelopeSources();

}  // namespace quillet
