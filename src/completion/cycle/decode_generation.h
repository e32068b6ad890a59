// The generation run of a decode job, beyond the manager's own member: the seam through which
// tests stand in for the engine, and the generation sample a run records.
#pragma once

#include <functional>
#include <vector>

#include "generation/generation_manager.h"
#include "platform/system/system_backend.h"
#include "runtime/tokenized_string.h"
#include "telemetry/latency_telemetry_collector.h"

namespace quillet::DecodeGeneration {

using Generate = std::function<std::vector<TZS>(GenerationManager&, const GenerationManager::GenerateRequest&)>;

// Puts generate in place of GenerationManager::generate (tests); an empty one restores the
// engine. Returns the one it replaces.
Generate installGenerateForTesting(Generate generate);
// The engine's generate, or what a test put in its place. On the generation executor.
std::vector<TZS> runGenerate(GenerationManager& engine, const GenerationManager::GenerateRequest& request);

// The sample of one run from the engine's telemetry after it, the wait for the executor and
// the machine's state.
LatencyTelemetryCollector::GenerationSample makeSample(const GenerationManager::GenerationWorkTelemetry& telemetry,
                                                       double laneWaitMs, bool isPreloadJob, bool onBattery,
                                                       ThermalState thermalState);

}  // namespace quillet::DecodeGeneration
