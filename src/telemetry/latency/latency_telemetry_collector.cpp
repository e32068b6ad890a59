#include "telemetry/latency/latency_telemetry_collector.h"

#include <utility>

#include "foundation/installed.h"
#include "telemetry/latency/model_load_record.h"

namespace quillet {

namespace {

// No fallback: without an installed collector nothing is recorded.
Installed<LatencyTelemetryCollector>& installed() {
    static Installed<LatencyTelemetryCollector> collector;
    return collector;
}

}  // namespace

LatencyTelemetryCollector::LatencyTelemetryCollector(std::function<bool()> collectionGate,
                                                     LatencyTelemetry::EventSink eventSink)
    : collectionGate_(std::move(collectionGate)), eventSink_(std::move(eventSink)) {}

std::shared_ptr<LatencyTelemetryCollector> LatencyTelemetryCollector::shared() { return installed().get(); }

std::shared_ptr<LatencyTelemetryCollector> LatencyTelemetryCollector::install(
    std::shared_ptr<LatencyTelemetryCollector> collector) {
    return installed().install(std::move(collector));
}

bool LatencyTelemetryCollector::isCollectionEnabled() const { return collectionGate_ && collectionGate_(); }

void LatencyTelemetryCollector::recordModelLoad(const LatencyTelemetry::ModelLoad& load) {
    if (!isCollectionEnabled()) return;
    std::optional<JSONValue::Object> previous = state_.withLock([&](State& state) {
        return std::exchange(state.pendingModelLoad, LatencyTelemetry::modelLoadRecord(load, state.currentEnvelope));
    });
    // Sent outside the lock: the sink may call back into the collector.
    if (previous && eventSink_) eventSink_(LatencyTelemetry::kModelLoadEvent, *previous);
}

void LatencyTelemetryCollector::emitPendingModelLoad(std::optional<std::int64_t> promptTokens,
                                                     std::optional<double> durationMs) {
    std::optional<JSONValue::Object> record = takePendingModelLoad();
    if (!record) return;
    LatencyTelemetry::addFirstGeneration(*record, promptTokens, durationMs);
    if (eventSink_) eventSink_(LatencyTelemetry::kModelLoadEvent, *record);
}

std::optional<JSONValue::Object> LatencyTelemetryCollector::pendingModelLoad() const {
    return state_.withLock([](const State& state) { return state.pendingModelLoad; });
}

std::optional<JSONValue::Object> LatencyTelemetryCollector::takePendingModelLoad() {
    return state_.withLock([](State& state) { return std::exchange(state.pendingModelLoad, std::nullopt); });
}

void LatencyTelemetryCollector::setCurrentEnvelope(std::optional<LatencyTelemetry::Envelope> envelope) {
    // Hashed outside the lock: it writes JSON and digests it.
    const std::string hash = envelope ? LatencyTelemetry::configHash(*envelope) : std::string();
    state_.withLock([&](State& state) {
        state.currentEnvelope = std::move(envelope);
        state.currentConfigHash = hash;
    });
}

void LatencyTelemetryCollector::updateEnvelope(const LatencyTelemetry::Envelope& envelope) {
    if (currentEnvelope() == envelope) return;
    const std::string hash = LatencyTelemetry::configHash(envelope);
    state_.withLock([&](State& state) {
        state.currentEnvelope = envelope;
        state.currentConfigHash = hash;
    });
}

std::optional<LatencyTelemetryCollector::Configuration> LatencyTelemetryCollector::currentConfiguration() const {
    return state_.withLock([](const State& state) -> std::optional<Configuration> {
        if (!state.currentEnvelope) return std::nullopt;
        return Configuration{*state.currentEnvelope, state.currentConfigHash};
    });
}

std::optional<LatencyTelemetry::Envelope> LatencyTelemetryCollector::currentEnvelope() const {
    return state_.withLock([](const State& state) { return state.currentEnvelope; });
}

}  // namespace quillet
