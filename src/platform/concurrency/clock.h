// The one source of time. Every read goes to the installed runtime: real clocks in
// production (CLOCK_BOOTTIME, CLOCK_MONOTONIC, CLOCK_REALTIME), the manual runtime's
// clocks in tests.
#pragma once

#include <chrono>
#include <cstdint>

namespace quillet {

// The continuous clock (counts system sleep): the runtime's sleeps and deadlines use it.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<Clock>;
    static constexpr bool is_steady = true;

    static time_point now();

    // Wall-clock seconds since 1970 (Date::now() reads this).
    static double secondsSince1970();
};

using Duration = Clock::duration;

// Seconds as the platform's TimeInterval and back.
constexpr Duration fromSeconds(double seconds) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}
constexpr double toSeconds(Duration d) { return std::chrono::duration<double>(d).count(); }

// The media clock in seconds: the continuous clock minus the time the machine slept.
double CACurrentMediaTime();

// Wall clock in seconds since 2001-01-01 00:00:00 UTC.
double CFAbsoluteTimeGetCurrent();
inline constexpr double kCFAbsoluteTimeIntervalSince1970 = 978307200.0;

// Blocks the calling thread for d (Thread.sleep, usleep). The manual runtime moves its
// clocks on by d instead and runs nothing meanwhile; what fell due runs at the next drain.
void blockFor(Duration d);

namespace detail {
// The machine's real clocks, for the threaded runtime and for reads with no runtime installed.
Clock::time_point realContinuousNow();
double realMediaSeconds();
double realSecondsSince1970();
}  // namespace detail

}  // namespace quillet
