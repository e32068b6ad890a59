// The keystroke clock: two process-wide boxes that exist whether or not a collector does. The
// key path writes the time stamp of the newest typed key (media-clock seconds) and the field's
// change notification takes it; the observation that notification leaves waits for the next
// display, which measures it.
#pragma once

#include <optional>

#include "diagnostics/signposts/signpost_events.h"
#include "foundation/locked.h"

namespace quillet::KeystrokeClock {

// A change notification of the field, and the typed key it followed if one was pending.
struct Observation {
    std::optional<double> keyTime;
    double axTime = 0;

    friend bool operator==(const Observation&, const Observation&) = default;
};

Locked<std::optional<double>>& pendingKeyTime();
Locked<std::optional<Observation>>& pendingObservation();

// The rule an offered observation goes through: one without a key time that follows a kept
// one with a key time by at most 0.05 s leaves the kept one; any other replaces it.
void dedupeRepeatedEvent(std::optional<Observation>& pending, const Observation& offered);
void offerObservation(const Observation& offered);

// Takes the pending observation, measured against the media clock now: key to notification
// and key to display when it had a key time, notification to display always; none when
// nothing was pending.
std::optional<Signposts::KeystrokeLatencies> takeLatencies();

}  // namespace quillet::KeystrokeClock
