// startTelemetry: the start-up's analytics sequence, run while launch finishes and again when
// the user switches analytics back on. It notes its first run's date even when analytics is
// off; the first run that is not opted out adds the adapters and notes a change of the
// operating system's version, and puts the launch statistics 3 s and the heartbeat 5 s later.
// Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/date.h"

namespace quillet {

class AnalyticsAdapter;

struct TelemetryParts {
    // Added in this order, the first time in the process.
    std::vector<std::shared_ptr<AnalyticsAdapter>> adapters;
    // Started again every later time (the product adapter).
    std::shared_ptr<AnalyticsAdapter> restarted;
    // Five seconds after the first time.
    std::function<void()> startHeartbeat;
    // Three seconds after the first time.
    std::function<void()> reportStatistics;

    // The crash-reporting and product adapters, the retention heartbeat and the launch
    // statistics.
    static TelemetryParts standard();
};

void startTelemetry(const TelemetryParts& parts);
void startTelemetry();

// When the operating system's version text last changed between two starts; none before the
// first change.
std::optional<Date> lastOperatingSystemChange();

// Whether the first time in the process has passed.
bool telemetryHasStarted();
void resetTelemetryForTesting();

}  // namespace quillet
