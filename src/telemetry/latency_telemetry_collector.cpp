/*
 * Keeps the shared collector, the model-load record waiting to be sent, the current envelope with
 * its hash, and the latest keystroke observation. A model load is parked when recorded and leaves
 * when the next load displaces it or emitPendingModelLoad takes it, so each record is handed out
 * at most once. Envelope, hash and pending record share the lock of modelLoadState_, and events
 * are sent only after that lock is released. Keystroke observations sit in a separate process-wide
 * box, filled by offers and emptied by a snapshot.
 */
#include "telemetry/latency_telemetry_collector.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "foundation/installed.h"
#include "platform/concurrency/clock.h"

namespace quillet {

namespace {

// No fallback: without an installed collector nothing is recorded.
Installed<LatencyTelemetryCollector>& installed() {
    // Built on first use, so code running during static initialisation can reach it whatever the
    // order of the source files.
    static Installed<LatencyTelemetryCollector> collector;
    return collector;
}

// Whole milliseconds toward zero; a time beyond the 64-bit range stops at its end (a cast of
// such a value is undefined), a non-finite one reads as 0.
std::int64_t truncatedMs(double ms) {
    // Must come first: NaN compares false with both limits below and would otherwise reach the
    // cast.
    if (!std::isfinite(ms)) return 0;
    // 2^63 is exactly representable; every double below it and above -2^63 casts safely.
    constexpr double limit = 9223372036854775808.0;
    // Uses >= because 2^63 itself is one more than the largest 64-bit value. For example, 1e300
    // becomes that largest value, while 12.9 gives 12 and -12.9 gives -12.
    if (ms >= limit) return std::numeric_limits<std::int64_t>::max();
    if (ms <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(ms));
}

}  // namespace

std::shared_ptr<LatencyTelemetryCollector> LatencyTelemetryCollector::shared() { return installed().get(); }

// Makes the same swap as install but discards what it returns.
void LatencyTelemetryCollector::setShared(std::shared_ptr<LatencyTelemetryCollector> collector) {
    installed().install(std::move(collector));
}

std::shared_ptr<LatencyTelemetryCollector> LatencyTelemetryCollector::install(
    std::shared_ptr<LatencyTelemetryCollector> collector) {
    return installed().install(std::move(collector));
}

void LatencyTelemetryCollector::recordModelLoad(const std::string& key, const std::string& family,
                                                const std::string& kind, double totalMs, double modelLoadMs,
                                                bool isContextReload, double contextMs, bool modelWasLoaded) {
    // An unset gate counts as closed. Returning here leaves an earlier pending record where it is.
    if (!isCollectionEnabled || !isCollectionEnabled()) return;
    using A = ModelLoadAttributes;
    JSONValue::Object record;
    record[A::modelKey] = key;
    record[A::modelFamily] = family;
    record[A::kind] = kind;
    record[A::totalMs] = truncatedMs(totalMs);
    record[A::contextMs] = truncatedMs(contextMs);
    record[A::modelWasLoaded] = modelWasLoaded;
    // Swaps the new record in and the old one out under one lock, so no record is lost or sent
    // twice when loads race. With loads A then B, A's call sends nothing and B's sends A, while B
    // waits. The record is moved from here and must not be read afterwards.
    std::optional<JSONValue::Object> previous = modelLoadState_.withLock([&](ModelLoadState& state) {
        record[A::chip] = state.currentEnvelope ? state.currentEnvelope->chip : std::string("unknown");
        record[A::ramTier] = state.currentEnvelope ? state.currentEnvelope->ramTier : std::string("unknown");
        if (!isContextReload) record[A::modelLoadMs] = truncatedMs(modelLoadMs);
        return std::exchange(state.pendingModelLoad, std::move(record));
    });
    // Sent outside the lock: the sink may call back into the collector.
    if (previous && eventSink) eventSink(kModelLoadEvent, *previous);
}

void LatencyTelemetryCollector::emitPendingModelLoad(std::optional<std::int64_t> promptTokens,
                                                     std::optional<double> durationMs) {
    // Taking the record empties the slot, so of two racing callers only one sends it. It is
    // consumed even when no sink is set.
    std::optional<JSONValue::Object> record = takePendingModelLoad();
    if (!record) return;
    using A = ModelLoadAttributes;
    if (promptTokens) (*record)[A::promptTokens] = *promptTokens;
    if (durationMs) (*record)[A::firstGenerationMs] = truncatedMs(*durationMs);
    if (eventSink) eventSink(kModelLoadEvent, *record);
}

// An empty envelope clears the current one and leaves an empty hash. The hash has to be computed
// before the envelope is moved into the state.
void LatencyTelemetryCollector::setCurrentEnvelope(std::optional<LatencyTelemetry::Envelope> envelope) {
    // Hashed outside the lock: it writes JSON and digests it.
    const std::string hash = envelope ? LatencyTelemetry::configHash(*envelope) : std::string();
    modelLoadState_.withLock([&](ModelLoadState& state) {
        state.currentEnvelope = std::move(envelope);
        state.currentConfigHash = hash;
    });
}

void LatencyTelemetryCollector::updateEnvelope(const LatencyTelemetry::Envelope& envelope) {
    // Spares the hashing when nothing changed. An unset current envelope never equals a given one,
    // so the first envelope is always stored.
    if (currentEnvelope() == envelope) return;
    const std::string hash = LatencyTelemetry::configHash(envelope);
    modelLoadState_.withLock([&](ModelLoadState& state) {
        state.currentEnvelope = envelope;
        state.currentConfigHash = hash;
    });
}

// Copies envelope and hash under one lock, so the pair always belongs together; reading them in
// two steps could mix an old hash with a new envelope.
std::optional<LatencyTelemetryCollector::Configuration> LatencyTelemetryCollector::currentConfiguration() const {
    return modelLoadState_.withLock([](const ModelLoadState& state) -> std::optional<Configuration> {
        if (!state.currentEnvelope) return std::nullopt;
        return Configuration{*state.currentEnvelope, state.currentConfigHash};
    });
}

std::optional<LatencyTelemetry::Envelope> LatencyTelemetryCollector::currentEnvelope() const {
    return modelLoadState_.withLock([](const ModelLoadState& state) { return state.currentEnvelope; });
}

// Returns a copy and leaves the record pending, unlike takePendingModelLoad.
std::optional<JSONValue::Object> LatencyTelemetryCollector::pendingModelLoad() const {
    return modelLoadState_.withLock([](const ModelLoadState& state) { return state.pendingModelLoad; });
}

Locked<std::optional<double>>& LatencyTelemetryCollector::pendingKeystrokeTime() {
    static Locked<std::optional<double>> box;
    return box;
}

// A static shared by all collectors, so a waiting observation survives the installation of another
// collector.
Locked<std::optional<LatencyTelemetryCollector::KeystrokeObservation>>&
LatencyTelemetryCollector::pendingKeystrokeObservation() {
    static Locked<std::optional<KeystrokeObservation>> box;
    return box;
}

void LatencyTelemetryCollector::dedupeRepeatedEvent(std::optional<KeystrokeObservation>& pending,
                                                    const KeystrokeObservation& offered) {
    // A second notification right after a key's own keeps the key's latencies.
    if (!offered.keyTime && pending && pending->keyTime && offered.axTime - pending->axTime <= 0.05) return;
    pending = offered;
}

void LatencyTelemetryCollector::offerKeystrokeObservation(const KeystrokeObservation& offered) {
    pendingKeystrokeObservation().withLock(
        [&](std::optional<KeystrokeObservation>& pending) { dedupeRepeatedEvent(pending, offered); });
}

std::optional<Signposts::KeystrokeLatencies> LatencyTelemetryCollector::keystrokeLatencySnapshot() {
    // Reads and empties the box in one step, so each observation is reported at most once and a
    // second call without a new offer returns none.
    const std::optional<KeystrokeObservation> taken = pendingKeystrokeObservation().exchange(std::nullopt);
    if (!taken) return std::nullopt;
    // Read once so that both display latencies end at the same instant. The observation's times
    // must be seconds on this same clock for the differences to mean anything.
    const double now = CACurrentMediaTime();
    Signposts::KeystrokeLatencies latencies;
    // With key 5.000, ax 5.020 and now 5.050, the results are 20, 50 and 30 ms. Without a key time
    // only axToDisplayMs is set.
    if (taken->keyTime) {
        latencies.keyToAxMs = (taken->axTime - *taken->keyTime) * 1000;
        latencies.keyToDisplayMs = (now - *taken->keyTime) * 1000;
    }
    latencies.axToDisplayMs = (now - taken->axTime) * 1000;
    return latencies;
}

std::optional<JSONValue::Object> LatencyTelemetryCollector::takePendingModelLoad() {
    return modelLoadState_.withLock(
        [](ModelLoadState& state) { return std::exchange(state.pendingModelLoad, std::nullopt); });
}

}  // namespace quillet
