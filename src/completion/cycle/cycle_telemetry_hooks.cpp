// The cycle's telemetry hooks: how a display attempt ended, a new suggestion episode, an
// autocorrection shown and accepted, one sample per acceptance, and the two classifiers the
// accept fills its sample with. Counts only; each record in a task of its own.
#include <memory>
#include <utility>

#include "completion/cycle/cycle_telemetry.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/signposts/signposts.h"
#include "foundation/text/spaced_word_count.h"
#include "foundation/text/unicode.h"
#include "platform/concurrency/task.h"
#include "runtime/completion_manager_actor.h"
#include "telemetry/latency/latency_telemetry_segments.h"

namespace quillet {

// The segment is read in the capture, before the task starts. A change of application while the
// task waits therefore cannot file the count under the wrong one. Without a collector the segment
// is not read at all.
void CompletionManager::startTelemetryTask(
    std::function<void(LatencyTelemetryCollector&, const std::string& segment)> record) {
    std::shared_ptr<LatencyTelemetryCollector> collector = LatencyTelemetryCollector::shared();
    if (!collector) return;
    (void)Task<void>::spawn(CompletionManagerActor::shared(),
                            [collector = std::move(collector), segment = telemetryAppSegment(),
                             record = std::move(record)] { record(*collector, segment); });
}

// An outcome of 0 means the suggestion was displayed; any other value is counted as not displayed,
// whatever kind of completion it was.
void CompletionManager::recordDisplayOutcomeTelemetry(int outcome, const CompletionResult& result,
                                                      const std::string& typedLine, const std::string& remainder) {
    if (outcome == 0) {
        // Corrections and emoji leave before the session is touched, so they neither open nor
        // extend an episode.
        if (result.autocorrect) return;
        if (result.completionRequest.completionType.kind != EmojiCompletionSupport::CompletionType::Kind::regular)
            return;
        FieldSession* const session = activeSession();
        // The episode is judged by the whole line: "Hello" + " world" and then "Hello w" + "orld"
        // both give "Hello world", so the second display counts nothing. This call also moves the
        // episode on, so it has to come before the collector is looked up; otherwise episodes
        // would stand still when there is none. Without a session, each regular display counts as
        // a new episode.
        if (session && session->shown.continuesEpisode(typedLine + remainder, typedLine)) return;
        Signposts::pointEvent();
        startTelemetryTask(CycleRecords::newEpisode);
        return;
    }
    startTelemetryTask(CycleRecords::notDisplayed);
}

void CompletionManager::recordAutocorrectShownTelemetry() { startTelemetryTask(CycleRecords::autocorrectShown); }

void CompletionManager::recordAutocorrectAcceptedTelemetry() { startTelemetryTask(CycleRecords::autocorrectAccepted); }

// Does not go through startTelemetryTask, because the sample already names its segment and the
// current application's must not replace it.
void CompletionManager::recordAcceptanceSample(const LatencyTelemetry::AcceptanceSample& sample) {
    std::shared_ptr<LatencyTelemetryCollector> collector = LatencyTelemetryCollector::shared();
    if (!collector) return;
    (void)Task<void>::spawn(CompletionManagerActor::shared(), [collector = std::move(collector), sample] {
        CycleRecords::acceptance(*collector, sample);
    });
}

LatencyTelemetry::AcceptanceKind CompletionManager::acceptanceKind(
    EmojiCompletionSupport::CompletionType completionType, const std::optional<ACS::ACR>& autocorrect) {
    using Type = EmojiCompletionSupport::CompletionType::Kind;
    // A correction decides the kind before the completion type is looked at, so even an emoji type
    // yields autocorrect here.
    if (autocorrect) return LatencyTelemetry::AcceptanceKind::autocorrect;
    switch (completionType.kind) {
        case Type::emojiFixedSet:
        case Type::emojiSearchFiltered:
        case Type::emojiSearchLegacy:
        case Type::emoji:
            return LatencyTelemetry::AcceptanceKind::emoji;
        case Type::regular:
        case Type::none:
            break;
    }
    return LatencyTelemetry::AcceptanceKind::word;
}

std::pair<std::int64_t, std::int64_t> CompletionManager::countWordsAndCharacters(std::string_view text) {
    // Characters are grapheme clusters, not bytes or scalars, so an emoji joined from several
    // scalars counts as one.
    return {spacedWordCount(text), static_cast<std::int64_t>(unicode::graphemeCount(text))};
}

}  // namespace quillet
