/*
 * Turns the facts of each field tracking event into one signpost message and emits it. The
 * templates and inline functions of the header call these functions only when a point switch is
 * on, after running the closures and counting the arrays; the switch byte passes through unread to
 * emitPoint. Values are added without names, so their order is what tells them apart, and it
 * differs between events that report the same facts.
 */
#include "diagnostics/signposts/field_tracking_signposts.h"

#include "diagnostics/signposts/signpost_message.h"
#include "foundation/text/unicode.h"

namespace quillet::Signposts::detail {

// The two decode flags are never both true: an unconfirmed anchor gives false and true, no decode
// in flight gives false twice.
void observeStopEvent(std::uint8_t on, bool flag, const CompletionManagerFacts& facts) {
    SignpostMessage m("observeStopEvent");
    m.flag(flag).flag(facts.anchoredDecode()).flag(facts.unanchoredDecode());
    m.flag(facts.servedResult).flag(facts.shownDisplay).flag(facts.context).flag(facts.observedField);
    emitPoint(on, m.str());
}

// Same facts as observeStopEvent, but the served result and display come before the decode flags.
void observeStartStep1(std::uint8_t on, bool flag, const CompletionManagerFacts& facts) {
    SignpostMessage m("observeStartStep1");
    m.flag(flag).flag(facts.servedResult).flag(facts.shownDisplay);
    m.flag(facts.anchoredDecode()).flag(facts.unanchoredDecode()).flag(facts.context).flag(facts.observedField);
    emitPoint(on, m.str());
}

void observeStartStep2(std::uint8_t on, bool flag, const CompletionManagerFacts& facts) {
    SignpostMessage m("observeStartStep2");
    m.flag(flag).flag(facts.context).flag(facts.observedField);
    emitPoint(on, m.str());
}

// Leaves out the decode flags that the observation events carry.
void focusMonitorEvent1(std::uint8_t on, bool flag, std::int32_t pid, bool activationTaskSet,
                        const CompletionManagerFacts& facts) {
    SignpostMessage m("focusMonitorEvent1");
    m.flag(flag).integer(pid).flag(activationTaskSet).flag(facts.servedResult).flag(facts.shownDisplay);
    m.flag(facts.context).flag(facts.observedField);
    emitPoint(on, m.str());
}

// The missing identifier must be ruled out first, since both later branches dereference it. An
// application the telemetry does not know is written by its segment name, so its identifier stays
// out of the log.
void focusMonitorEvent2(std::uint8_t on, const std::optional<std::string>& bundleIdentifier,
                        const ApplicationSegments& segments) {
    SignpostMessage m("focusMonitorEvent2");
    if (!bundleIdentifier) {
        m.text("other");
    } else if (segments.isKnownApplication(*bundleIdentifier)) {
        m.text(*bundleIdentifier);
    } else {
        m.text(segments.segmentName(*bundleIdentifier));
    }
    emitPoint(on, m.str());
}

// An absent array must stay apart from an empty one, so the last value goes through count and not
// integer.
void focusMonitorEvent3(std::uint8_t on, std::int64_t count, bool generationManagerGiven, bool secondGiven,
                        std::optional<std::int64_t> optionalCount) {
    SignpostMessage m("focusMonitorEvent3");
    m.integer(count).flag(generationManagerGiven).flag(secondGiven).count(optionalCount);
    emitPoint(on, m.str());
}

void previousInputEvent(std::uint8_t on, double startMediaTime, std::optional<std::string_view> text,
                        std::int64_t first, std::int64_t second, std::int64_t third) {
    const bool isPath = text && (text->starts_with("file://") || text->starts_with("/"));
    SignpostMessage m("previousInputEvent");
    m.milliseconds(msSinceMediaTime(startMediaTime)).flag(isPath).integer(first).integer(second).integer(third);
    emitPoint(on, m.str());
}

void typeThroughStep1(std::uint8_t on, std::int64_t a, std::int64_t editsLeft, std::int64_t b) {
    SignpostMessage m("typeThroughStep1");
    m.integer(a).integer(editsLeft).integer(b);
    emitPoint(on, m.str());
}

// The number of edits is the third value here but the second in typeThroughStep1.
void typeThroughStep2(std::uint8_t on, std::int64_t a, std::int64_t b, std::int64_t editsLeft, std::int64_t c) {
    SignpostMessage m("typeThroughStep2");
    m.integer(a).integer(b).integer(editsLeft).integer(c);
    emitPoint(on, m.str());
}

// The elapsed time is taken here, while the message is built, so the timestamp must be on the
// media-time clock.
void keyEventStep1(std::uint8_t on, std::uint64_t number, KeySource source, double timestamp) {
    SignpostMessage m("keyEventStep1");
    m.unsignedInteger(number).text(source == KeySource::cgTap ? "cg" : "ns").milliseconds(msSinceMediaTime(timestamp));
    emitPoint(on, m.str());
}

// Cancellation is asked of the current task, so this has to run inside the task that handles the
// key. The count is by grapheme: an e followed by a combining accent is one.
void keyEventStep2(std::uint8_t on, std::int64_t value, std::string_view text) {
    SignpostMessage m("keyEventStep2");
    m.flag(currentTaskCancelled()).integer(value).integer(static_cast<std::int64_t>(unicode::graphemeCount(text)));
    emitPoint(on, m.str());
}

void pollEvent(std::uint8_t on, std::string_view notificationName) {
    SignpostMessage m("pollEvent");
    m.text(notificationName);
    emitPoint(on, m.str());
}

// The caller has already measured the milliseconds, so they are written as a plain number and no
// clock is read.
void telemetryEvent2(std::uint8_t on, double elapsedMs, std::string_view ocrOutcome, bool modelColdLoad) {
    SignpostMessage m("telemetryEvent2");
    m.real(elapsedMs).text(ocrOutcome).flag(modelColdLoad);
    emitPoint(on, m.str());
}

void telemetryEvent3(std::uint8_t on, double elapsedMs, std::string_view ocrOutcome) {
    SignpostMessage m("telemetryEvent3");
    m.real(elapsedMs).text(ocrOutcome);
    emitPoint(on, m.str());
}

// The label is written as given, without a check against the two expected words.
void servingStep1(std::uint8_t on, std::string_view label, std::int64_t value, std::int64_t firstBytes,
                  std::int64_t secondBytes) {
    SignpostMessage m("servingStep1");
    m.text(label).integer(value).integer(firstBytes).integer(secondBytes);
    emitPoint(on, m.str());
}

void servingStep2(std::uint8_t on, std::int64_t firstBytes, std::int64_t secondBytes) {
    SignpostMessage m("servingStep2");
    m.integer(firstBytes).integer(secondBytes);
    emitPoint(on, m.str());
}

// The delay stays in seconds, unlike the millisecond values of other events.
void cycleWaitEvent(std::uint8_t on, bool objectSet, double delaySeconds) {
    SignpostMessage m("cycleWaitEvent");
    m.flag(objectSet).real(delaySeconds);
    emitPoint(on, m.str());
}

// Reports every fact of the struct, and is the one event here that reads its generationManager and
// model.
void releaseResourcesEvent(std::uint8_t on, const CompletionManagerFacts& facts) {
    SignpostMessage m("releaseResourcesEvent");
    m.flag(facts.generationManager).flag(facts.model).flag(facts.anchoredDecode()).flag(facts.unanchoredDecode());
    m.flag(facts.servedResult).flag(facts.shownDisplay).flag(facts.context).flag(facts.observedField);
    emitPoint(on, m.str());
}

// Two text fields are written; the caller's is the second.
void thermalThrottleEvent(std::uint8_t on, std::string_view text) {
    SignpostMessage m("thermalThrottleEvent");
    m.text("").text(text);
    emitPoint(on, m.str());
}

}  // namespace quillet::Signposts::detail
