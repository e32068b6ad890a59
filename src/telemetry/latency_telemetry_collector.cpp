#include "telemetry/latency_telemetry_collector.h"

#include "foundation/locked.h"

namespace quillet {

namespace {
Locked<std::shared_ptr<LatencyTelemetryCollector>>& box() {
    static Locked<std::shared_ptr<LatencyTelemetryCollector>> shared;
    return shared;
}
}  // namespace

std::shared_ptr<LatencyTelemetryCollector> LatencyTelemetryCollector::shared() {
    return box().withLock([](const auto& c) { return c; });
}

void LatencyTelemetryCollector::setShared(std::shared_ptr<LatencyTelemetryCollector> collector) {
    box().withLock([&](auto& c) { c = std::move(collector); });
}

}  // namespace quillet
