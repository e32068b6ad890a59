/*
 * Time reads and blocking waits go to the installed runtime, or to the system clocks and a plain
 * thread sleep when there is none. The detail functions skip that choice and read the system
 * directly. Date::now() and CFAbsoluteTimeGetCurrent() both build on Clock::secondsSince1970(), so
 * they follow the same runtime.
 */
#include "platform/concurrency/clock.h"

#include <time.h>

#include <thread>

#include "foundation/date.h"
#include "platform/concurrency/runtime.h"

namespace quillet {

namespace {
std::int64_t readNanos(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    // Widened before multiplying so that a narrower time_t cannot overflow; 2 s and 5 ns give
    // 2,000,000,005.
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
}  // namespace

namespace detail {
Clock::time_point realContinuousNow() { return Clock::time_point(Duration(readNanos(CLOCK_BOOTTIME))); }
double realMediaSeconds() { return static_cast<double>(readNanos(CLOCK_MONOTONIC)) / 1e9; }
double realSecondsSince1970() { return static_cast<double>(readNanos(CLOCK_REALTIME)) / 1e9; }
}  // namespace detail

Clock::time_point Clock::now() {
    if (Runtime* rt = Runtime::installed()) return rt->now();
    return detail::realContinuousNow();
}

double Clock::secondsSince1970() {
    if (Runtime* rt = Runtime::installed()) return rt->secondsSince1970();
    return detail::realSecondsSince1970();
}

double CACurrentMediaTime() {
    if (Runtime* rt = Runtime::installed()) return rt->mediaSeconds();
    return detail::realMediaSeconds();
}

double CFAbsoluteTimeGetCurrent() { return Clock::secondsSince1970() - kCFAbsoluteTimeIntervalSince1970; }

void blockFor(Duration d) {
    if (Runtime* rt = Runtime::installed()) return rt->blockFor(d);
    // A zero or negative duration returns at once.
    if (d > Duration::zero()) std::this_thread::sleep_for(d);
}

Date Date::now() { return Date{Clock::secondsSince1970()}; }

}  // namespace quillet
