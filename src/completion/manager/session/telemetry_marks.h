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

#include "telemetry/latency/latency_telemetry_cycle_serve_path.h"

namespace quillet {

class TelemetryMarks {
public:
    bool& hasLoggedFirstCompletion() { return hasLoggedFirstCompletion_; }
    bool hasLoggedFirstCompletion() const { return hasLoggedFirstCompletion_; }
    bool& hasLoggedFirstInsert() { return hasLoggedFirstInsert_; }
    bool hasLoggedFirstInsert() const { return hasLoggedFirstInsert_; }
    bool& hasLoggedGenerationError() { return hasLoggedGenerationError_; }
    bool hasLoggedGenerationError() const { return hasLoggedGenerationError_; }
    std::optional<std::pair<std::uint64_t, LatencyTelemetryCycleServePath>>& cycleServePath() {
        return cycleServePath_;
    }
    const std::optional<std::pair<std::uint64_t, LatencyTelemetryCycleServePath>>& cycleServePath() const {
        return cycleServePath_;
    }
    std::optional<std::pair<std::uint64_t, bool>>& cycleWaitedOnFirstGeneration() {
        return cycleWaitedOnFirstGeneration_;
    }
    const std::optional<std::pair<std::uint64_t, bool>>& cycleWaitedOnFirstGeneration() const {
        return cycleWaitedOnFirstGeneration_;
    }
    std::optional<std::pair<std::uint64_t, bool>>& cycleMidLine() { return cycleMidLine_; }
    const std::optional<std::pair<std::uint64_t, bool>>& cycleMidLine() const { return cycleMidLine_; }
    std::optional<std::uint64_t>& preGenerationDeclineToken() { return preGenerationDeclineToken_; }
    const std::optional<std::uint64_t>& preGenerationDeclineToken() const { return preGenerationDeclineToken_; }
    std::optional<std::uint64_t>& correctionAfterDisplayToken() { return correctionAfterDisplayToken_; }
    const std::optional<std::uint64_t>& correctionAfterDisplayToken() const { return correctionAfterDisplayToken_; }
    std::optional<double>& acceptTimelineStart() { return acceptTimelineStart_; }
    const std::optional<double>& acceptTimelineStart() const { return acceptTimelineStart_; }
    std::optional<std::tuple<double, std::string, bool>>& firstDisplayTelemetry() { return firstDisplayTelemetry_; }
    const std::optional<std::tuple<double, std::string, bool>>& firstDisplayTelemetry() const {
        return firstDisplayTelemetry_;
    }
    std::optional<std::pair<double, std::string>>& firstKeystrokeTelemetry() { return firstKeystrokeTelemetry_; }
    const std::optional<std::pair<double, std::string>>& firstKeystrokeTelemetry() const {
        return firstKeystrokeTelemetry_;
    }

    friend bool operator==(const TelemetryMarks&, const TelemetryMarks&) = default;

private:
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
    // (start, OCR outcome, model cold load) and (start, OCR outcome), media-clock seconds.
    std::optional<std::tuple<double, std::string, bool>> firstDisplayTelemetry_;
    std::optional<std::pair<double, std::string>> firstKeystrokeTelemetry_;
};

}  // namespace quillet
