#include "telemetry/latency/keystroke_clock.h"

#include "platform/concurrency/clock.h"

namespace quillet::KeystrokeClock {

Locked<std::optional<double>>& pendingKeyTime() {
    static Locked<std::optional<double>> box;
    return box;
}

Locked<std::optional<Observation>>& pendingObservation() {
    static Locked<std::optional<Observation>> box;
    return box;
}

void dedupeRepeatedEvent(std::optional<Observation>& pending, const Observation& offered) {
    // A second notification right after a key's own keeps the key's latencies.
    if (!offered.keyTime && pending && pending->keyTime && offered.axTime - pending->axTime <= 0.05) return;
    pending = offered;
}

void offerObservation(const Observation& offered) {
    pendingObservation().withLock([&](std::optional<Observation>& pending) { dedupeRepeatedEvent(pending, offered); });
}

std::optional<Signposts::KeystrokeLatencies> takeLatencies() {
    const std::optional<Observation> taken = pendingObservation().exchange(std::nullopt);
    if (!taken) return std::nullopt;
    const double now = CACurrentMediaTime();
    Signposts::KeystrokeLatencies latencies;
    if (taken->keyTime) {
        latencies.keyToAxMs = (taken->axTime - *taken->keyTime) * 1000;
        latencies.keyToDisplayMs = (now - *taken->keyTime) * 1000;
    }
    latencies.axToDisplayMs = (now - taken->axTime) * 1000;
    return latencies;
}

}  // namespace quillet::KeystrokeClock
