/*
 * Turns the values of each named point event into one message and emits it. The inline wrappers in
 * the header test the switches first and call the `detail` functions only when one is on, handing
 * the switch bits through to `emitPoint`. Each function starts a message with the event's name and
 * appends its values in a fixed order, so reordering the calls changes the logged format.
 */
#include "diagnostics/signposts/signpost_events.h"

#include "diagnostics/signposts/signpost_message.h"

namespace quillet::Signposts {

// The returned views point at string literals and never dangle. The preload outcomes are logged
// with the word "prewarm", so the labels cannot be derived from the enumerator names.
std::string_view label(CycleOutcome outcome) {
    switch (outcome) {
        case CycleOutcome::displayedFresh:
            return "fresh";
        case CycleOutcome::displayedFreshMedium:
            return "freshMed";
        case CycleOutcome::displayedFreshLoad:
            return "freshLoad";
        case CycleOutcome::displayedReuse:
            return "reuse";
        case CycleOutcome::displayedPreloadReady:
            return "prewarmReady";
        case CycleOutcome::displayedPreloadAdopted:
            return "prewarmAdopted";
        case CycleOutcome::displayedKeepAlive:
            return "keepAlive";
        case CycleOutcome::hidden:
            return "hidden";
    }
    // Reached only by a value outside the enumerators. Having no default case lets compilers warn
    // when a new outcome lacks a label.
    return "hidden";
}

std::string_view label(AcceptanceKind kind) {
    switch (kind) {
        case AcceptanceKind::word:
            return "word";
        case AcceptanceKind::emoji:
            return "emoji";
        // Also takes in values outside the enumeration, so a newly added kind would be logged as
        // "autocorrect" without a compiler warning.
        default:
            return "autocorrect";
    }
}

namespace detail {

void batchDecodeStep3(std::uint8_t on, std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t count) {
    SignpostMessage m("batchDecodeStep3");
    m.integer(a).integer(b).integer(c).integer(count);
    emitPoint(on, m.str());
}

void promptLoadStep7(std::uint8_t on, double startAbsoluteTime) {
    SignpostMessage m("promptLoadStep7");
    // The elapsed time and the cancellation state are both read here, at the moment of the event.
    m.milliseconds(msSinceAbsoluteTime(startAbsoluteTime)).flag(currentTaskCancelled());
    emitPoint(on, m.str());
}

void promptLoadStep11(std::uint8_t on, std::int64_t value) {
    SignpostMessage m("promptLoadStep11");
    // The empty text still occupies a position ahead of the integer.
    m.text("").integer(value);
    emitPoint(on, m.str());
}

void promptLoadStep12(std::uint8_t on, std::int64_t a, std::int64_t b, std::int64_t c, double durationSeconds,
                      double startAbsoluteTime) {
    SignpostMessage m("promptLoadStep12");
    // This duration was measured by the caller in seconds, so 0.25 is passed on as 250; the next
    // time is measured here against the clock.
    m.integer(a).integer(b).integer(c).milliseconds(durationSeconds * 1000);
    m.milliseconds(msSinceAbsoluteTime(startAbsoluteTime)).flag(currentTaskCancelled());
    emitPoint(on, m.str());
}

void decodeJobEvent(std::uint8_t on, double value) {
    SignpostMessage m("decodeJobEvent");
    m.real(value);
    emitPoint(on, m.str());
}

void telemetryEvent1(std::uint8_t on, CycleOutcome outcome, const std::optional<KeystrokeLatencies>& latencies,
                     bool flag) {
    SignpostMessage m("telemetryEvent1");
    m.text(label(outcome));
    if (latencies) {
        // A missing key latency becomes -1 on its own: absent, 40 and 12 are passed on as -1, 40
        // and 12.
        m.real(latencies->keyToAxMs.value_or(-1)).real(latencies->keyToDisplayMs.value_or(-1));
        m.real(latencies->axToDisplayMs);
    } else {
        // Three placeholders keep the flag at the same position with or without a snapshot.
        m.real(-1).real(-1).real(-1);
    }
    m.flag(flag);
    emitPoint(on, m.str());
}

void cycleStep(std::uint8_t on, double startMediaTime) {
    SignpostMessage m("cycleStep");
    // Needs a start from the media clock; an absolute time has a different origin and would give a
    // meaningless difference.
    m.milliseconds(msSinceMediaTime(startMediaTime));
    emitPoint(on, m.str());
}

void generationStep5(std::uint8_t on, std::int64_t a, std::int64_t b, std::int64_t c) {
    SignpostMessage m("generationStep5");
    m.integer(a).integer(b).integer(c);
    emitPoint(on, m.str());
}

void servedInFlight(std::uint8_t on, double durationSeconds) {
    SignpostMessage m("servedInFlight");
    m.milliseconds(durationSeconds * 1000);
    emitPoint(on, m.str());
}

void acceptEvent(std::uint8_t on, AcceptanceKind kind, std::int64_t byte, std::int64_t a, std::int64_t b) {
    SignpostMessage m("acceptEvent");
    // The byte arrives widened to 64 bits, so it is logged as a number from 0 to 255, not as a
    // character.
    m.text(label(kind)).integer(byte).integer(a).integer(b);
    emitPoint(on, m.str());
}

}  // namespace detail
}  // namespace quillet::Signposts
