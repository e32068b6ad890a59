// startTelemetry: the start-up's analytics sequence, run while launch finishes and again when
// the user switches analytics back on. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace quillet {

class AnalyticsAdapter;

struct TelemetryParts {
    // Added in this order, the first time in the process.
    std::vector<std::shared_ptr<AnalyticsAdapter>> adapters;
    // Started again every later time (the product adapter).
    std::shared_ptr<AnalyticsAdapter> restarted;
    // Five seconds after the first time.
    std::function<void()> startHeartbeat;

    // The crash-reporting and product adapters and the retention heartbeat.
    static TelemetryParts standard();
};

void startTelemetry(const TelemetryParts& parts);
void startTelemetry();

// Whether the first time in the process has passed.
bool telemetryHasStarted();
void resetTelemetryForTesting();

}  // namespace quillet
