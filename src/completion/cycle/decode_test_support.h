// What the decode and serving tests share: results made of plain texts, and the preload
// counters a recording collector received.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "completion/manager/completion_manager.h"
#include "telemetry/latency/latency_telemetry_test_support.h"

namespace quillet::testing {

inline Bytes bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// One token per text; an empty text gives a completion without tokens.
inline TZS tzsOf(std::string_view text) {
    TZS tzs;
    if (!text.empty()) tzs.tokens.push_back(TWP{1, bytesOf(text), -0.5, -0.5});
    return tzs;
}

inline CompletionManager::CompletionResult resultFor(std::string_view line,
                                                     const std::vector<std::string>& completions) {
    CompletionManager::CompletionResult result;
    result.userInputLastLine = bytesOf(line);
    for (const std::string& text : completions) result.completions.push_back({tzsOf(text)});
    return result;
}

// The counters the preload family's records added to, in order.
inline std::vector<std::string> preloadCounters(const RecordingLatencyTelemetryCollector& collector) {
    std::vector<std::string> counters;
    for (const auto& record : collector.calls().records) {
        if (record.family != LatencyTelemetry::Family::preload) continue;
        for (const auto& [name, count] : record.applied.counters) {
            for (std::int64_t i = 0; i < count; ++i) counters.push_back(name);
        }
    }
    return counters;
}

}  // namespace quillet::testing
