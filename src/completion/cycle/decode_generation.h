// The generation run of a decode job, beyond the manager's own member: the type of the generate
// call the manager is made with, and the generation sample a run records.
#pragma once

#include <functional>
#include <vector>

#include "completion/manager/completion_manager_collaborators.h"
#include "generation/generation_manager.h"
#include "platform/system/system_backend.h"
#include "runtime/tokenized_string.h"
#include "telemetry/latency/latency_telemetry_collector.h"

namespace quillet::DecodeGeneration {

// The engine's generate, or what a test hands the manager in its place.
using Generate = CompletionManagerCollaborators::Generate;

// The sample of one run from the engine's telemetry after it, the wait for the executor and
// the machine's state.
LatencyTelemetry::GenerationSample makeSample(const GenerationManager::GenerationWorkTelemetry& telemetry,
                                              double laneWaitMs, bool isPreloadJob, bool onBattery,
                                              ThermalState thermalState);

}  // namespace quillet::DecodeGeneration
