// The named point events of the cycle, keystroke, accept and decoding paths that the other
// event families build on. Each takes its values as arguments (references are read at the
// event) and gathers them only when a switch is on.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "diagnostics/signposts/signposts.h"

namespace quillet::Signposts {

// How a completion cycle ended, with the latency telemetry's cases in its order.
enum class CycleOutcome {
    displayedFresh,
    displayedFreshMedium,
    displayedFreshLoad,
    displayedReuse,
    displayedPreloadReady,
    displayedPreloadAdopted,
    displayedKeepAlive,
    hidden,
};
// "fresh", "freshMed", "freshLoad", "reuse", "prewarmReady", "prewarmAdopted", "keepAlive", "hidden".
std::string_view label(CycleOutcome outcome);

// What the user accepted, with the latency telemetry's cases in its order.
enum class AcceptanceKind { word, emoji, autocorrect };
// "word", "emoji", and "autocorrect" for any other kind.
std::string_view label(AcceptanceKind kind);

// The key latencies of one cycle's keystroke snapshot, in milliseconds.
struct KeystrokeLatencies {
    std::optional<double> keyToAxMs;
    std::optional<double> keyToDisplayMs;
    double axToDisplayMs = 0;
};

namespace detail {
void batchDecodeStep3(std::uint8_t on, std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t count);
void promptLoadStep7(std::uint8_t on, double startAbsoluteTime);
void promptLoadStep11(std::uint8_t on, std::int64_t value);
void promptLoadStep12(std::uint8_t on, std::int64_t a, std::int64_t b, std::int64_t c, double durationSeconds,
                      double startAbsoluteTime);
void decodeJobEvent(std::uint8_t on, double value);
void telemetryEvent1(std::uint8_t on, CycleOutcome outcome, const std::optional<KeystrokeLatencies>& latencies,
                     bool flag);
void cycleStep(std::uint8_t on, double startMediaTime);
void generationStep5(std::uint8_t on, std::int64_t a, std::int64_t b, std::int64_t c);
void servedInFlight(std::uint8_t on, double durationSeconds);
void acceptEvent(std::uint8_t on, AcceptanceKind kind, std::int64_t byte, std::int64_t a, std::int64_t b);
}  // namespace detail

// Batch decoding of the active sequences: three integers and the element count of `array`.
template <detail::Sized R>
void batchDecodeStep3(std::int64_t a, std::int64_t b, std::int64_t c, const R& array) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::batchDecodeStep3(on, a, b, c, detail::countOf(array));
}

// Prompt loading: ms since an absolute time (CFAbsoluteTimeGetCurrent); whether the task is cancelled.
inline void promptLoadStep7(double startAbsoluteTime) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::promptLoadStep7(on, startAbsoluteTime);
}

// Prompt loading: an empty text and an integer.
inline void promptLoadStep11(std::int64_t value) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::promptLoadStep11(on, value);
}

// Prompt loading: a, b, c; the duration times 1000; ms since an absolute time; whether the
// task is cancelled.
inline void promptLoadStep12(const std::int64_t& a, const std::int64_t& b, std::int64_t c,
                             const double& durationSeconds, double startAbsoluteTime) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::promptLoadStep12(on, a, b, c, durationSeconds, startAbsoluteTime);
}

// The decode job: the value unchanged.
inline void decodeJobEvent(double value) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::decodeJobEvent(on, value);
}

// A cycle's latency telemetry: the outcome's label; the three latencies, each -1 when absent
// (all three without a snapshot); the flag.
inline void telemetryEvent1(CycleOutcome outcome, const std::optional<KeystrokeLatencies>& latencies, bool flag) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::telemetryEvent1(on, outcome, latencies, flag);
}

// The update cycle: ms since a media time (CACurrentMediaTime).
inline void cycleStep(double startMediaTime) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::cycleStep(on, startMediaTime);
}

// Generation: three integers read at the event.
inline void generationStep5(const std::int64_t& a, const std::int32_t& b, const std::int64_t& c) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::generationStep5(on, a, b, c);
}

// An in-flight decode's result served: its duration times 1000.
inline void servedInFlight(double durationSeconds) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::servedInFlight(on, durationSeconds);
}

// The accept handler: the kind's label; the byte read at the event; two integers.
inline void acceptEvent(AcceptanceKind kind, const std::uint8_t& byte, std::int64_t a, std::int64_t b) {
    if (const std::uint8_t on = detail::pointSwitches()) [[unlikely]]
        detail::acceptEvent(on, kind, byte, a, b);
}

}  // namespace quillet::Signposts
