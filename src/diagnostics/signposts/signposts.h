// Signposts: the performance marks of the completion pipeline. A point event or an interval
// goes to the signpost stream (when `osSignpostsEnabled` is on and a tool records) and to the
// log as a timeline line at level info (when `timelineEnabled` is on). With the switches off,
// the default, an event costs one atomic load and a branch: nothing is gathered or built.
//
// This header holds the switches, the signposters and the generic events; the cycle counter
// is the log's (diagnostics/logging/cycle_counter.h); the named events and the intervals live
// beside it (signpost_events.h, signpost_intervals.h, field_tracking_signposts.h,
// generation_signposts.h).
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostics/logging/cycle_counter.h"
#include "diagnostics/logging/log.h"
#include "preferences/user_defaults_object_type.h"

namespace quillet {

template <ObservablePreferenceValue T>
class PreferenceObserver;
class OSSignposter;

namespace Signposts {

// The name of every point event and interval.
inline constexpr std::string_view kSignpostName = "s";

// The three switches, user defaults that default to off; each observer is created on first
// use (the settings and tests read and write through them). The gate follows the same user
// defaults itself, so a write takes effect at the next signpost, and the first signpost needs
// no runtime.
PreferenceObserver<bool>& osSignpostsEnabled();
PreferenceObserver<bool>& timelineEnabled();
PreferenceObserver<bool>& cycleDurationEnabled();

// The program's signposter (the bundle identifier, the pipeline category) and the platform's
// disabled one; each created on first use.
const OSSignposter& signposter();
const OSSignposter& disabledSignposter();

namespace detail {

// The switches as one word, so that the gate is a single load. Observations of the user
// defaults keep it current; until they exist the word reads kUnloaded.
inline constexpr std::uint8_t kOSSignposts = 1;
inline constexpr std::uint8_t kTimeline = 2;
inline constexpr std::uint8_t kCycleDuration = 4;
inline constexpr std::uint8_t kUnloaded = 0x80;
inline constexpr std::uint8_t kPointSwitches = kOSSignposts | kTimeline;

inline std::atomic<std::uint8_t> switchBits{kUnloaded};

// Starts following the user defaults once and returns the switches.
std::uint8_t loadSwitches();

inline std::uint8_t switches(std::uint8_t wanted) {
    const std::uint8_t bits = switchBits.load(std::memory_order_relaxed);
    if ((bits & (wanted | kUnloaded)) == 0) [[likely]]
        return 0;
    return ((bits & kUnloaded) ? loadSwitches() : bits) & wanted;
}

// The point-event switches that are on; 0 when both are off.
inline std::uint8_t pointSwitches() { return switches(kPointSwitches); }

// A container whose element count an event gathers.
template <class R>
concept Sized = requires(const R& r) {
    { r.size() } -> std::convertible_to<std::size_t>;
};
template <Sized R>
std::int64_t countOf(const R& r) {
    return static_cast<std::int64_t>(r.size());
}

// Steps after the gate: the signpost (when its switch is on and a tool records), then the
// timeline line.
void emitPoint(std::uint8_t switches, std::string_view message);

}  // namespace detail

// Whether a point event would do anything: the signpost switch or the timeline switch is on.
// Callers gate their own costly work on it (counting cells, gathering statistics).
inline bool isActive() { return detail::pointSwitches() != 0; }
inline bool isCycleDurationOn() { return detail::switches(detail::kCycleDuration) != 0; }

// The generic point event. The closure runs at most once, and only when a switch is on.
// Its text reaches the plain log: callers never put typed or clipboard text in it.
template <class F>
requires std::invocable<F&>
void event(F&& message) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::emitPoint(on, std::string(message()));
}

namespace detail {
void pointEvent(std::uint8_t on);
}

// A point event without values.
inline void pointEvent() {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::pointEvent(on);
}

// The timeline line of a message at a wall-clock time: time, cycle number, message.
std::string timelineText(std::string_view message, double secondsSince1970);

// A timeline line of the caller's text, stamped now, when `cycleDurationEnabled` is on. The
// closure runs only when the log goes on to build the line.
template <class F>
requires std::invocable<F&>
void cycleDuration(F&& message) {
    if (!isCycleDurationOn()) [[likely]]
        return;
    Log::logTimestamped(LogLevel::info, message);
}

}  // namespace Signposts
}  // namespace quillet
