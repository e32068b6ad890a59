// LatencyTelemetryCycleServePath: how one update cycle was served, kept by the completion
// manager with the cycle's token until the cycle's telemetry is recorded.
#pragma once

#include <cstdint>
#include <variant>

#include "telemetry/latency/latency_telemetry_collector.h"

namespace quillet {

struct LatencyTelemetryCycleServePath {
    // A preload started ahead of pending edits was served; adopted: it was still running.
    struct PreloadPromoted {
        bool adopted = false;
        friend bool operator==(const PreloadPromoted&, const PreloadPromoted&) = default;
    };
    struct FreshDecode {
        std::int64_t decodedPromptTokens = 0;
        LatencyTelemetry::ReuseKind reuseKind = LatencyTelemetry::ReuseKind::coldRebuild;
        bool wasFirstGeneration = false;
        friend bool operator==(const FreshDecode&, const FreshDecode&) = default;
    };
    struct Reuse {
        friend bool operator==(const Reuse&, const Reuse&) = default;
    };
    struct KeepAliveWait {
        friend bool operator==(const KeepAliveWait&, const KeepAliveWait&) = default;
    };
    struct AutocorrectOnly {
        friend bool operator==(const AutocorrectOnly&, const AutocorrectOnly&) = default;
    };

    std::variant<PreloadPromoted, FreshDecode, Reuse, KeepAliveWait, AutocorrectOnly> path;

    static LatencyTelemetryCycleServePath preloadPromoted(bool adopted) { return {PreloadPromoted{adopted}}; }
    static LatencyTelemetryCycleServePath freshDecode(std::int64_t decodedPromptTokens,
                                                      LatencyTelemetry::ReuseKind reuseKind, bool wasFirstGeneration) {
        return {FreshDecode{decodedPromptTokens, reuseKind, wasFirstGeneration}};
    }
    static LatencyTelemetryCycleServePath reuse() { return {Reuse{}}; }
    static LatencyTelemetryCycleServePath keepAliveWait() { return {KeepAliveWait{}}; }
    static LatencyTelemetryCycleServePath autocorrectOnly() { return {AutocorrectOnly{}}; }

    friend bool operator==(const LatencyTelemetryCycleServePath&, const LatencyTelemetryCycleServePath&) = default;
};

}  // namespace quillet
