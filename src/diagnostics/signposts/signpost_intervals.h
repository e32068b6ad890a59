// Signpost intervals: a begin before a span of work and an end after it. The begin goes to
// the signpost stream when `osSignpostsEnabled` is on; when `timelineEnabled` is on at the
// begin, the end writes a timeline line with the span's duration and the time since the
// first interval of the current completion cycle began.
//
//   const Signposts::Interval interval = Signposts::beginGenerationInterval(Signposts::makeID(), cycle);
//   ...
//   Signposts::endInterval(interval);
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "diagnostics/signposts/signposts.h"
#include "platform/system/os_signposter.h"

namespace quillet::Signposts {

// What a begin returns and an end takes. Copies share the state's open flag, except those of
// an interval begun with the signpost switch off, whose untracked state each copy keeps (a
// second end of the same record is reported all the same).
struct Interval {
    // Untracked and exclusive by default: what the disabled signposter's begin gives.
    OSSignpostIntervalState state;
    // Media-clock seconds at the begin; 0 when the timeline switch was off then.
    double startTime = 0.0;
    // The begin's message when the timeline switch was on, else empty.
    std::string message;
    // The cycle counter at the begin when the timeline switch was on, else 0.
    std::uint64_t cycle = 0;
};

// The cycle counter that the latest begin with the timeline switch on saw; the largest value
// at launch, so that the first such begin always sets `cycleStartTime`.
inline std::atomic<std::uint64_t> lastIntervalCycle{std::numeric_limits<std::uint64_t>::max()};
// Media-clock seconds of the first begin (timeline switch on) after the cycle counter changed.
// The pair is not updated as a unit: racing begins may take the start from either.
inline std::atomic<double> cycleStartTime{0.0};

namespace detail {
OSSignpostID makeID();
Interval begin(std::uint8_t on, OSSignpostID id, std::optional<std::uint64_t> generation);
// The end message is the note's integers; none gives an end without a message.
void end(std::uint8_t osOn, const Interval& interval, std::span<const std::int64_t> note);

inline void endIfNeeded(const Interval& interval, std::span<const std::int64_t> note) {
    const std::uint8_t osOn = switches(kOSSignposts);
    if (osOn == 0 && !(interval.startTime > 0)) [[likely]]
        return;
    end(osOn, interval, note);
}
}  // namespace detail

// An ID for a generation or accept interval: the exclusive ID while both switches are off,
// else a new one of `signposter()`.
inline OSSignpostID makeID() {
    if (detail::pointSwitches() == 0) [[likely]]
        return OSSignpostID::exclusive();
    return detail::makeID();
}

// Begins an interval with an empty message.
inline Interval beginInterval(OSSignpostID id) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        return detail::begin(on, id, std::nullopt);
    return Interval{};
}

// Begins an interval whose message is " gen:" and the generation number.
inline Interval beginGenerationInterval(OSSignpostID id, std::uint64_t generation) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        return detail::begin(on, id, generation);
    return Interval{};
}

// Begins an interval whose message is " gen:" and the current cycle counter.
inline Interval beginAcceptInterval(OSSignpostID id) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        return detail::begin(on, id, cycleCounter.load(std::memory_order_relaxed));
    return Interval{};
}

// Ends an interval without an end message. The two behave alike.
inline void endInterval(const Interval& interval) { detail::endIfNeeded(interval, {}); }
inline void endIntervalSimple(const Interval& interval) { endInterval(interval); }

// Ends an interval whose end message is the two integers.
inline void endIntervalWithNote(const Interval& interval, std::int64_t first, std::int64_t second) {
    const std::int64_t note[2] = {first, second};
    detail::endIfNeeded(interval, note);
}

// Ends an interval whose end message is the integer.
inline void endIntervalWithValue(const Interval& interval, std::int64_t value) {
    detail::endIfNeeded(interval, std::span<const std::int64_t>(&value, 1));
}

}  // namespace quillet::Signposts
