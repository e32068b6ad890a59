// The counter updates callers hand to `record` themselves: one named counter, or a fixed set
// of them.
#pragma once

#include <string_view>

#include "telemetry/latency/latency_telemetry_model.h"

namespace quillet::LatencyTelemetry {

// Adds 1 to one fixed counter.
BucketUpdate countOne(std::string_view counter);
// Adds 1 to the counter of the manager's preload event named by the text, under the preload
// events' prefix.
BucketUpdate countPreloadEvent(std::string_view event);
// Adds 1 to the counter of the cycle's preload outcome named by the text, under the preload
// outcomes' prefix.
BucketUpdate countPreloadOutcome(std::string_view outcome);
// Adds 1 to the displayed or the not-displayed counter.
BucketUpdate countDisplayOutcome(bool displayed);
// A generation that ended before the engine timed it: the generation counter, the preload
// generations for a preload job, and both untimed counters.
BucketUpdate countUntimedGeneration(bool isPreloadJob);

}  // namespace quillet::LatencyTelemetry
