// The point events of field tracking, the completion manager and the update cycle. Objects
// whose facts cost a lookup (the completion manager's state, an application's bundle
// identifier) are handed over as closures that run only when a switch is on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "diagnostics/signposts/signposts.h"

namespace quillet::Signposts {

// The completion manager's state at an event, as the manager reports it.
struct CompletionManagerFacts {
    // Whether the in-flight decode's anchor is confirmed; none without an in-flight decode.
    std::optional<bool> inFlightDecodeAnchorConfirmed;
    bool servedResult = false;
    bool shownDisplay = false;
    bool context = false;
    bool observedField = false;  // the observed-element holder holds an element
    bool generationManager = false;
    bool model = false;

    bool anchoredDecode() const { return inFlightDecodeAnchorConfirmed.value_or(false); }
    bool unanchoredDecode() const {
        return inFlightDecodeAnchorConfirmed.has_value() && !*inFlightDecodeAnchorConfirmed;
    }
};

template <class F>
concept ManagerFactsReader = std::is_invocable_r_v<CompletionManagerFacts, F&>;

template <class F>
concept BundleIdentifierReader = std::is_invocable_r_v<std::optional<std::string>, F&>;

// How the latency telemetry names applications; the telemetry gives its own.
class ApplicationSegments {
public:
    virtual ~ApplicationSegments() = default;
    // Whether the identifier is one of the telemetry's known applications.
    virtual bool isKnownApplication(std::string_view bundleIdentifier) const = 0;
    // The name of the identifier's application segment.
    virtual std::string segmentName(std::string_view bundleIdentifier) const = 0;
};

// Where a typed key came from: the global event monitor or the listen-only event tap.
enum class KeySource { nsEvent, cgTap };

namespace detail {
void observeStopEvent(std::uint8_t on, bool flag, const CompletionManagerFacts& facts);
void observeStartStep1(std::uint8_t on, bool flag, const CompletionManagerFacts& facts);
void observeStartStep2(std::uint8_t on, bool flag, const CompletionManagerFacts& facts);
void focusMonitorEvent1(std::uint8_t on, bool flag, std::int32_t pid, bool activationTaskSet,
                        const CompletionManagerFacts& facts);
void focusMonitorEvent2(std::uint8_t on, const std::optional<std::string>& bundleIdentifier,
                        const ApplicationSegments& segments);
void focusMonitorEvent3(std::uint8_t on, std::int64_t count, bool generationManagerGiven, bool secondGiven,
                        std::optional<std::int64_t> optionalCount);
void previousInputEvent(std::uint8_t on, double startMediaTime, std::optional<std::string_view> text,
                        std::int64_t first, std::int64_t second, std::int64_t third);
void typeThroughStep1(std::uint8_t on, std::int64_t a, std::int64_t editsLeft, std::int64_t b);
void typeThroughStep2(std::uint8_t on, std::int64_t a, std::int64_t b, std::int64_t editsLeft, std::int64_t c);
void keyEventStep1(std::uint8_t on, std::uint64_t number, KeySource source, double timestamp);
void keyEventStep2(std::uint8_t on, std::int64_t value, std::string_view text);
void pollEvent(std::uint8_t on, std::string_view notificationName);
void telemetryEvent2(std::uint8_t on, double elapsedMs, std::string_view ocrOutcome, bool modelColdLoad);
void telemetryEvent3(std::uint8_t on, double elapsedMs, std::string_view ocrOutcome);
void servingStep1(std::uint8_t on, std::string_view label, std::int64_t value, std::int64_t firstBytes,
                  std::int64_t secondBytes);
void servingStep2(std::uint8_t on, std::int64_t firstBytes, std::int64_t secondBytes);
void cycleWaitEvent(std::uint8_t on, bool objectSet, double delaySeconds);
void releaseResourcesEvent(std::uint8_t on, const CompletionManagerFacts& facts);
void thermalThrottleEvent(std::uint8_t on, std::string_view text);

template <Sized R>
std::optional<std::int64_t> countOf(const std::optional<R>& r) {
    return r ? std::optional<std::int64_t>(countOf(*r)) : std::nullopt;
}
}  // namespace detail

// Stopping a field's observation: the flag; anchored and unanchored decode; previous
// completion and display; context; observed field.
template <ManagerFactsReader F>
void observeStopEvent(bool flag, F&& facts) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::observeStopEvent(on, flag, facts());
}

// Starting a field's observation, before the previous one stops: the flag; previous
// completion and display; anchored and unanchored decode; context; observed field.
template <ManagerFactsReader F>
void observeStartStep1(bool flag, F&& facts) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::observeStartStep1(on, flag, facts());
}

// Right after the previous observation stopped: the flag; context; observed field.
template <ManagerFactsReader F>
void observeStartStep2(bool flag, F&& facts) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::observeStartStep2(on, flag, facts());
}

// Forcing completions on: the flag; the field application's process identifier; whether the
// monitor's activation task is set; previous completion and display; context; observed field.
template <ManagerFactsReader F>
void focusMonitorEvent1(bool flag, std::int32_t pid, bool activationTaskSet, F&& facts) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::focusMonitorEvent1(on, flag, pid, activationTaskSet, facts());
}

// Inspecting an application: its bundle identifier when the telemetry knows the application,
// else its segment name, "other" without an identifier. The identifier is asked for only
// when a switch is on.
template <BundleIdentifierReader F>
void focusMonitorEvent2(F&& bundleIdentifier, const ApplicationSegments& segments) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::focusMonitorEvent2(on, bundleIdentifier(), segments);
}

// A generation manager made for a model: the element count of `array`; whether a generation
// manager and a second object are given; the element count of `optionalArray`, -1 when absent.
template <detail::Sized R, detail::Sized R2>
void focusMonitorEvent3(const R& array, bool generationManagerGiven, bool secondGiven,
                        const std::optional<R2>& optionalArray) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::focusMonitorEvent3(on, detail::countOf(array), generationManagerGiven, secondGiven,
                                   detail::countOf(optionalArray));
}

// Choosing earlier inputs: ms since a media time; 1 when `text` is given and begins with
// "file://" or "/"; the element counts of the three arrays.
template <detail::Sized A, detail::Sized B, detail::Sized C>
void previousInputEvent(double startMediaTime, std::optional<std::string_view> text, const A& first, const B& second,
                        const C& third) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::previousInputEvent(on, startMediaTime, text, detail::countOf(first), detail::countOf(second),
                                   detail::countOf(third));
}

// Type-through: a; the number of pending edits; b.
template <detail::Sized R>
void typeThroughStep1(std::int64_t a, const R& editsLeft, std::int64_t b) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::typeThroughStep1(on, a, detail::countOf(editsLeft), b);
}

// Type-through after matched edits were removed: a; b; the pending edits left; c.
template <detail::Sized R>
void typeThroughStep2(std::int64_t a, std::int64_t b, const R& editsLeft, std::int64_t c) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::typeThroughStep2(on, a, b, detail::countOf(editsLeft), c);
}

// A typed key: its running number; "ns" or "cg"; ms since its media-time timestamp.
inline void keyEventStep1(std::uint64_t number, KeySource source, double timestamp) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::keyEventStep1(on, number, source, timestamp);
}

// Handling a typed key: whether the task is cancelled; the value; the characters of `text`.
// Only the count is gathered: the typed text never reaches the log.
inline void keyEventStep2(std::int64_t value, std::string_view text) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::keyEventStep2(on, value, text);
}

// An accessibility notification on the observed field: its name.
inline void pollEvent(std::string_view notificationName) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::pollEvent(on, notificationName);
}

// The first suggestion shown in a field: the caller's milliseconds; the OCR outcome; the cold-load flag.
inline void telemetryEvent2(double elapsedMs, std::string_view ocrOutcome, bool modelColdLoad) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::telemetryEvent2(on, elapsedMs, ocrOutcome, modelColdLoad);
}

// The first keystroke in a field: the caller's milliseconds; the OCR outcome.
inline void telemetryEvent3(double elapsedMs, std::string_view ocrOutcome) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::telemetryEvent3(on, elapsedMs, ocrOutcome);
}

// Serving, when the typed line and an unconfirmed staged line diverged: the caller's label
// ("divergedPast" or "divergedAhead"); the value; the byte counts of the two lines.
template <detail::Sized R1, detail::Sized R2>
void servingStep1(std::string_view label, std::int64_t value, const R1& first, const R2& second) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::servingStep1(on, label, value, detail::countOf(first), detail::countOf(second));
}

// Serving an unconfirmed staged result on the second path: the byte counts of the two lines.
template <detail::Sized R1, detail::Sized R2>
void servingStep2(const R1& first, const R2& second) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::servingStep2(on, detail::countOf(first), detail::countOf(second));
}

// Before a delayed step of the update cycle: whether the object is set; the delay in seconds.
inline void cycleWaitEvent(bool objectSet, double delaySeconds) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::cycleWaitEvent(on, objectSet, delaySeconds);
}

// Releasing model resources: generation manager; model; anchored and unanchored decode;
// previous completion and display; context; observed field.
template <ManagerFactsReader F>
void releaseResourcesEvent(F&& facts) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::releaseResourcesEvent(on, facts());
}

// The thermal check found its task cancelled: an empty text; the text.
inline void thermalThrottleEvent(std::string_view text) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::thermalThrottleEvent(on, text);
}

}  // namespace quillet::Signposts
