/*
 * Keeps the switch word in step with the user defaults and does the work that the header's inline
 * gates let through. The first gate check finds kUnloaded and calls loadSwitches, which starts
 * following the keys, reads them and clears that mark, so later checks need a single load. A point
 * event then passes through emitPoint to the signpost stream, the timeline log or both. The
 * SignpostMessage methods build a line by appending to one string and return the object so that
 * calls can be chained.
 */
#include "diagnostics/signposts/signposts.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "diagnostics/diagnostics_settings.h"
#include "diagnostics/signposts/signpost_message.h"
#include "foundation/codecs/hex.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/task.h"
#include "platform/system/bundle.h"
#include "platform/system/os_signposter.h"
#include "platform/system/user_defaults.h"
#include "preferences/preference_observer.h"

namespace quillet::Signposts {

namespace {

constexpr const char* kCategory = "CompletionPipeline";

// The gate word follows the three user defaults directly rather than through the observers:
// the first signpost may come from any thread before a runtime exists, and an observer
// publishes on the main queue.
struct SwitchMirror {
    // Owned by the static in theSwitches, so the observations last until the program exits.
    std::vector<std::unique_ptr<UserDefaults::Observation>> observations;
};

// Reads the stored value afresh, with a missing one counting as off, and changes a single bit. The
// atomic or/and leaves the other bits alone, so notices for different keys may run at the same
// time.
void apply(std::string_view key, std::uint8_t bit) {
    if (MainAppPreferences::sharedInstance().storedBool(key).value_or(false)) {
        detail::switchBits.fetch_or(bit, std::memory_order_relaxed);
    } else {
        detail::switchBits.fetch_and(static_cast<std::uint8_t>(~bit), std::memory_order_relaxed);
    }
}

const SwitchMirror& theSwitches() {
    // The static's initialiser runs once, and threads that arrive meanwhile wait for it, so none
    // goes on with half the switches read.
    static const SwitchMirror mirror = [] {
        SwitchMirror m;
        const std::pair<const char*, std::uint8_t> switches[] = {
            {DiagnosticsSettings::kOSSignpostsEnabledKey, detail::kOSSignposts},
            {DiagnosticsSettings::kTimelineEnabledKey, detail::kTimeline},
            {DiagnosticsSettings::kCycleDurationEnabledKey, detail::kCycleDuration},
        };
        // Without a defaults object each key is still read once below, but later changes are not
        // followed.
        auto defaults = MainAppPreferences::sharedInstance().defaultsObject();
        for (const auto& [key, bit] : switches) {
            // Following the key before the first read leaves no gap in which a change goes unseen;
            // each notice reads the store again, so notices that cross do not leave a stale bit.
            if (defaults) {
                m.observations.push_back(
                    defaults->observe(key, [key = key, bit = bit](const auto&, const auto&) { apply(key, bit); }));
            }
            apply(key, bit);
        }
        // Cleared last, because until then every gate check is sent to loadSwitches. If the mark
        // went before the loop, a check could take a switch that has not been read yet for one
        // that is off.
        detail::switchBits.fetch_and(static_cast<std::uint8_t>(~detail::kUnloaded), std::memory_order_release);
        return m;
    }();
    return mirror;
}

}  // namespace

PreferenceObserver<bool>& osSignpostsEnabled() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(DiagnosticsSettings::kOSSignpostsEnabledKey, false);
    return *observer;
}

PreferenceObserver<bool>& timelineEnabled() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(DiagnosticsSettings::kTimelineEnabledKey, false);
    return *observer;
}

PreferenceObserver<bool>& cycleDurationEnabled() {
    static const auto observer =
        PreferenceObserver<bool>::makeBoolObserver(DiagnosticsSettings::kCycleDurationEnabledKey, false);
    return *observer;
}

const OSSignposter& signposter() {
    static const OSSignposter signposter(kBundleIdentifier, kCategory);
    return signposter;
}

const OSSignposter& disabledSignposter() {
    static const OSSignposter disabled = OSSignposter::disabled();
    return disabled;
}

namespace detail {

// The call to theSwitches is made for its effect on switchBits. The result holds switch bits
// alone, for example 3 with signposts and timeline on, and the caller masks it with the bits it
// wants.
std::uint8_t loadSwitches() {
    theSwitches();
    return static_cast<std::uint8_t>(switchBits.load(std::memory_order_relaxed) & ~kUnloaded);
}

void emitPoint(std::uint8_t on, std::string_view message) {
    if (on & kOSSignposts) {
        const OSSignposter& sp = signposter();
        // Only the signpost depends on the signposter being enabled; the timeline line below is
        // written whether or not a tool records.
        if (sp.isEnabled()) sp.emitEvent(kSignpostName, OSSignpostID::exclusive(), message);
    }
    if (on & kTimeline) Log::timeline(LogLevel::info, message, Clock::secondsSince1970());
}

namespace {

template <class T>
void appendNumber(std::string& out, T value) {
    // Long enough for every type used here: a 64-bit integer needs at most 20 characters and a
    // double in shortest form at most 24, so the conversion cannot run out of room.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // The space goes before each value, so the event name needs none after it and the line has
    // none at its end.
    out.push_back(' ');
    out.append(buffer, result.ptr);
}

}  // namespace

SignpostMessage& SignpostMessage::integer(std::int64_t value) {
    appendNumber(text_, value);
    return *this;
}

// Kept apart from integer so that values above the signed 64-bit maximum do not print as negative
// numbers.
SignpostMessage& SignpostMessage::unsignedInteger(std::uint64_t value) {
    appendNumber(text_, value);
    return *this;
}

SignpostMessage& SignpostMessage::real(double value) {
    appendNumber(text_, value);
    return *this;
}

// Scales to microseconds, rounds and scales back: 1.23456 becomes 1235 and then 1.235. A tiny
// negative such as -0.0001 rounds to negative zero, which the addition turns into a plain 0.
SignpostMessage& SignpostMessage::milliseconds(double value) {
    // Clock differences carry float noise below the microsecond; the line shows what matters.
    return real(std::round(value * 1000) / 1000 + 0.0);  // + 0.0: no "-0"
}

SignpostMessage& SignpostMessage::text(std::string_view value) {
    text_.append(" \"");
    for (const char c : value) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the test for
        // control characters below; as unsigned values they are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            text_.push_back('\\');
            text_.push_back(c);
        } else if (c == '\n') {
            text_.append("\\n");
        } else if (c == '\t') {
            text_.append("\\t");
        } else if (byte < 0x20 || byte == 0x7f) {
            text_.append("\\x").push_back(lowerHexDigit(byte >> 4));
            text_.push_back(lowerHexDigit(byte));
        } else {
            text_.push_back(c);
        }
    }
    text_.push_back('"');
    return *this;
}

// The media clock and the absolute clock count from different origins, so a start time must go to
// the function for the clock it was read from.
double msSinceMediaTime(double start) { return (CACurrentMediaTime() - start) * 1000; }
double msSinceAbsoluteTime(double start) { return (CFAbsoluteTimeGetCurrent() - start) * 1000; }
bool currentTaskCancelled() { return TaskBase::isCurrentCancelled(); }

}  // namespace detail

void detail::pointEvent(std::uint8_t on) { emitPoint(on, "pointEvent"); }

std::string timelineText(std::string_view message, double secondsSince1970) {
    // Log takes the time first and the message second, the reverse of this function.
    return Log::timelineText(secondsSince1970, message);
}

}  // namespace quillet::Signposts
