// TelemetryMarks: what the field session notes for its telemetry and its cycles: the first
// completion, insert and generation error logged, the serve path, first-generation wait and
// mid-line flag of a cycle token, the declined and the corrected-after-display cycles, the
// accept timeline's start, and the focus times of the first display and the first key.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

#include "diagnostics/signposts/signpost_events.h"
#include "telemetry/latency/latency_telemetry_cycle_serve_path.h"

namespace quillet {

struct SessionPartsTestAccess;

class TelemetryMarks {
public:
    using FirstDisplay = std::tuple<double, std::string, bool>;  // (start, OCR outcome, model cold load)
    using FirstKeystroke = std::pair<double, std::string>;       // (start, OCR outcome)

    // Each true once a session: the first time its event is noted, which is the time to log it.
    bool noteFirstCompletion() { return !std::exchange(hasLoggedFirstCompletion_, true); }
    bool noteFirstInsert() { return !std::exchange(hasLoggedFirstInsert_, true); }
    bool noteGenerationError() { return !std::exchange(hasLoggedGenerationError_, true); }

    // The path a cycle's result was served by; a later note for the same cycle replaces it.
    void noteServePath(std::uint64_t token, LatencyTelemetryCycleServePath path) {
        cycleServePath_ = std::pair(token, std::move(path));
    }
    std::optional<LatencyTelemetryCycleServePath> servePathOf(std::uint64_t token) const {
        if (!cycleServePath_ || cycleServePath_->first != token) return std::nullopt;
        return cycleServePath_->second;
    }
    template <class Path>
    bool servedBy(std::uint64_t token) const {
        return cycleServePath_ && cycleServePath_->first == token &&
               std::holds_alternative<Path>(cycleServePath_->second.path);
    }
    // Whether a cycle waited on a session's first generation: once it did, it stays so.
    void noteFirstGenerationWait(std::uint64_t token, bool waited) {
        if (cycleWaitedOnFirstGeneration_ && cycleWaitedOnFirstGeneration_->first == token)
            waited = cycleWaitedOnFirstGeneration_->second || waited;
        cycleWaitedOnFirstGeneration_ = std::pair(token, waited);
    }
    bool waitedOnFirstGeneration(std::uint64_t token) const {
        return cycleWaitedOnFirstGeneration_ && cycleWaitedOnFirstGeneration_->first == token &&
               cycleWaitedOnFirstGeneration_->second;
    }
    void noteMidLine(std::uint64_t token, bool midLine) { cycleMidLine_ = std::pair(token, midLine); }
    bool midLine(std::uint64_t token) const {
        return cycleMidLine_ && cycleMidLine_->first == token && cycleMidLine_->second;
    }
    // The latest cycle's, whichever it was: an insertion's latency follows the cycle it accepted.
    bool latestCycleMidLine() const { return cycleMidLine_ && cycleMidLine_->second; }
    // A cycle declined before a generation, whose telemetry its decline already recorded.
    void noteDeclinedBeforeGeneration(std::uint64_t token) { preGenerationDeclineToken_ = token; }
    bool declinedBeforeGeneration(std::uint64_t token) const { return preGenerationDeclineToken_ == token; }
    // A cycle whose result went out before its correction was looked for; the take forgets it.
    void noteCorrectionAfterDisplay(std::uint64_t token) { correctionAfterDisplayToken_ = token; }
    bool takeCorrectionAfterDisplay(std::uint64_t token) {
        return std::exchange(correctionAfterDisplayToken_, std::nullopt) == token;
    }

    // An accept's timeline, from its press (media-clock seconds) to the display of the first
    // cycle that read the field with its insertion open: each such cycle's steps are signposted.
    void startAcceptTimeline(double start) { acceptTimelineStart_ = start; }
    void stepAcceptTimeline() const {
        if (acceptTimelineStart_) Signposts::cycleStep(*acceptTimelineStart_);
    }
    void endAcceptTimeline() {
        stepAcceptTimeline();
        acceptTimelineStart_.reset();
    }

    // The focus's first display and first key, each taken once.
    void awaitFirstDisplay(FirstDisplay first) { firstDisplayTelemetry_ = std::move(first); }
    void awaitFirstKeystroke(FirstKeystroke first) { firstKeystrokeTelemetry_ = std::move(first); }
    std::optional<FirstDisplay> takeFirstDisplay() { return std::exchange(firstDisplayTelemetry_, std::nullopt); }
    std::optional<FirstKeystroke> takeFirstKeystroke() { return std::exchange(firstKeystrokeTelemetry_, std::nullopt); }

    bool hasLoggedFirstCompletion() const { return hasLoggedFirstCompletion_; }
    bool hasLoggedFirstInsert() const { return hasLoggedFirstInsert_; }
    bool hasLoggedGenerationError() const { return hasLoggedGenerationError_; }
    const std::optional<std::pair<std::uint64_t, LatencyTelemetryCycleServePath>>& cycleServePath() const {
        return cycleServePath_;
    }
    const std::optional<std::pair<std::uint64_t, bool>>& cycleWaitedOnFirstGeneration() const {
        return cycleWaitedOnFirstGeneration_;
    }
    const std::optional<std::pair<std::uint64_t, bool>>& cycleMidLine() const { return cycleMidLine_; }
    const std::optional<std::uint64_t>& preGenerationDeclineToken() const { return preGenerationDeclineToken_; }
    const std::optional<std::uint64_t>& correctionAfterDisplayToken() const { return correctionAfterDisplayToken_; }
    const std::optional<double>& acceptTimelineStart() const { return acceptTimelineStart_; }
    const std::optional<FirstDisplay>& firstDisplayTelemetry() const { return firstDisplayTelemetry_; }
    const std::optional<FirstKeystroke>& firstKeystrokeTelemetry() const { return firstKeystrokeTelemetry_; }

    friend bool operator==(const TelemetryMarks&, const TelemetryMarks&) = default;

private:
    friend struct SessionPartsTestAccess;

    bool hasLoggedFirstCompletion_ = false;
    bool hasLoggedFirstInsert_ = false;
    bool hasLoggedGenerationError_ = false;
    std::optional<std::pair<std::uint64_t, LatencyTelemetryCycleServePath>> cycleServePath_;
    std::optional<std::pair<std::uint64_t, bool>> cycleWaitedOnFirstGeneration_;
    std::optional<std::pair<std::uint64_t, bool>> cycleMidLine_;
    std::optional<std::uint64_t> preGenerationDeclineToken_;
    // The cycle whose re-served result went out before its correction was looked for: the cycle
    // looks for it behind the display.
    std::optional<std::uint64_t> correctionAfterDisplayToken_;
    std::optional<double> acceptTimelineStart_;
    // Media-clock seconds.
    std::optional<FirstDisplay> firstDisplayTelemetry_;
    std::optional<FirstKeystroke> firstKeystrokeTelemetry_;
};

}  // namespace quillet
