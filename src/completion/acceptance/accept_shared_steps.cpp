// The steps every accept branch shares after it has chosen its text: the latency line, the
// report of what was inserted and the poll that follows an insertion.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "completion/manager/completion_manager.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/signpost_events.h"
#include "foundation/date.h"
#include "platform/accessibility/ax_ui_element.h"
#include "telemetry/latency/latency_telemetry_collector.h"

namespace quillet {

void CompletionManager::writeAcceptLatencyLine(std::string_view /*event*/) {
    // The stamp is all the line says: the event names a place in the code, not the text.
    if (!latencyLogEnabledSetting().value()) return;
    const auto stamp = static_cast<std::int64_t>(Date::now().timeIntervalSince1970 * 1000.0);
    Log::log(LogLevel::info, std::to_string(stamp));
}

void CompletionManager::reportAcceptedText(LatencyTelemetry::AcceptanceKind kind, LatencyTelemetry::AcceptMode mode,
                                           std::string_view text, bool latchesEpisode) {
    if (text.empty()) return;
    const auto [words, characters] = countWordsAndCharacters(text);
    const std::uint8_t latch = latchesEpisode ? 1 : 0;
    Signposts::acceptEvent(kind, latch, words, characters);
    if (!LatencyTelemetryCollector::shared()) return;
    LatencyTelemetry::AcceptanceSample sample;
    sample.appSegment = telemetryAppSegment();
    sample.kind = kind;
    sample.mode = mode;
    sample.acceptedWords = words;
    sample.acceptedCharacters = characters;
    sample.latchesEpisode = latchesEpisode;
    recordAcceptanceSample(sample);
}

void CompletionManager::startInsertionPollForAccept() {
    const std::optional<AXUIElement> element =
        _observedUIElement.withLock([](const auto& holder) { return holder.value(); });
    if (element) startInsertionPoll(*element);
}

}  // namespace quillet
