/*
 * Carries out an interval's begin and end once the header's inline gates have found work to do. A
 * begin fills the Interval with a signpost state and, for the timeline, with start time, message
 * and cycle; the end works from that record and the cycle start shared by all intervals. The
 * signpost part of an end follows the switch as it is now, the timeline part what the begin
 * recorded.
 */
#include "diagnostics/signposts/signpost_intervals.h"

#include <string_view>

#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/signpost_message.h"
#include "platform/concurrency/clock.h"

namespace quillet::Signposts::detail {

OSSignpostID makeID() { return signposter().makeSignpostID(); }

Interval begin(std::uint8_t on, OSSignpostID id, std::optional<std::uint64_t> generation) {
    std::string message;
    if (generation) message = " gen:" + std::to_string(*generation);

    Interval interval;
    if (on & kOSSignposts) {
        interval.state = signposter().beginInterval(kSignpostName, id, message);
    } else {
        // The caller's ID is dropped here, so a later end with the signpost switch on goes out
        // under the exclusive ID.
        interval.state = disabledSignposter().beginInterval(kSignpostName, OSSignpostID::exclusive());
    }
    if (on & kTimeline) {
        const double now = CACurrentMediaTime();
        const std::uint64_t cycle = cycleCounter.load(std::memory_order_relaxed);
        if (cycle != lastIntervalCycle.load(std::memory_order_relaxed)) {
            lastIntervalCycle.store(cycle, std::memory_order_relaxed);
            cycleStartTime.store(now, std::memory_order_relaxed);
        }
        interval.startTime = now;
        interval.message = std::move(message);
        interval.cycle = cycle;
    }
    return interval;
}

void end(std::uint8_t osOn, const Interval& interval, std::span<const std::int64_t> note) {
    if (osOn) {
        if (note.empty()) {
            signposter().endInterval(kSignpostName, interval.state);
        } else {
            std::string message;
            for (const std::int64_t value : note) {
                if (!message.empty()) message.push_back(' ');
                message.append(std::to_string(value));
            }
            signposter().endInterval(kSignpostName, interval.state, message);
        }
    }
    // Whether a line is written was decided at the begin.
    if (interval.startTime > 0) {
        const double now = CACurrentMediaTime();
        const double wallClock = Clock::secondsSince1970();
        const double durationMs = (now - interval.startTime) * 1000;
        // The cycle start is read now, not at the begin: if a newer cycle's first timed begin came
        // in between, this figure counts from that one.
        const double sinceCycleStartMs = (now - cycleStartTime.load(std::memory_order_relaxed)) * 1000;
        Log::log(LogLevel::info, [&] {
            // A generation message brings its own leading space: " gen:9" gives "interval gen:9",
            // an empty one just "interval".
            SignpostMessage line("interval" + interval.message);
            line.milliseconds(durationMs).milliseconds(sinceCycleStartMs);
            return Log::timelineText(wallClock, interval.cycle, line.str());
        });
    }
}

}  // namespace quillet::Signposts::detail
