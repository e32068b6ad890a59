// The accept of a word chosen from the word-alternatives list: the list must still belong to the
// line as typed; the word goes in unchanged, in place of the suggestion's next word, as one
// insertion session without remaining text.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "analytics/analytics_wrapper.h"
#include "completion/acceptance/completion_inserter.h"
#include "completion/acceptance/insertion_reconciliation.h"
#include "completion/acceptance/word_alternative_analytics_keys.h"
#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/signposts/signpost_intervals.h"
#include "platform/concurrency/thread_checks.h"
#include "runtime/completion_manager_actor.h"
#include "telemetry/latency/latency_telemetry_collector.h"

namespace quillet {

void CompletionManager::acceptWordAlternative(std::int64_t wordAlternativeIndex, const CursorAttributes& attributes,
                                              const AcceptStart& start) {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    const std::optional<PromptCoordinator::Context> fieldContext = context.value();
    FieldSession* const session = activeSession();
    const std::vector<std::string>* words =
        session && session->shown.servedResult() ? &session->shown.servedResult()->wordAlternatives : nullptr;
    if (!fieldContext || !words || !wordAlternativesBaseLine ||
        *wordAlternativesBaseLine != attributes.textUpToCursorSanitizedLastLineUTF8 || wordAlternativeIndex < 0 ||
        static_cast<std::size_t>(wordAlternativeIndex) >= words->size()) {
        // The list was made for another line, or the digit is beyond it: it stays selectable
        // until the next cycle replaces it.
        writeAcceptLatencyLine("word alternative no longer fits");
        Signposts::endInterval(start.interval);
        return;
    }
    const std::string alternative = (*words)[static_cast<std::size_t>(wordAlternativeIndex)];
    session->shown.withdrawAccept();

    const ContextAppProperties& app = fieldContext->appProperties;
    AnalyticsAttributes properties;
    properties.emplace(WordAlternativeAnalyticsKeys::index, wordAlternativeIndex);
    properties.emplace(WordAlternativeAnalyticsKeys::count, static_cast<std::int64_t>(words->size()));
    properties.emplace(WordAlternativeAnalyticsKeys::ledWithSuggestedWord,
                       wordAlternativeIndex == 0 && WordAlternativesSettings::leadWithSuggestedWord().value());
    properties.emplace(WordAlternativeAnalyticsKeys::mode, rawValue(WordAlternativesSettings::mode().value()));
    properties.emplace(WordAlternativeAnalyticsKeys::bundleIdentifier, app.bundleIdentifier);
    AnalyticsWrapper::logEvent(WordAlternativeAnalyticsKeys::chosenEvent, properties, AnalyticsWrapper::Flags(), 1.0);

    const InsertionTarget target{targetProcessIdentifier(*fieldContext), app.bundleIdentifier, app.url,
                                 !CompletionInserter::shouldPostPasteShortcutGlobally()};
    IRC::EM edit{attributes.textUpToCursorSanitizedLastLine, 0, alternative, Date::now()};
    session->insertion.beginInsertion(InsertionSession{IRC::SessionState::init("", {std::move(edit)}), target,
                                                       session->shown.servedResult()->completionRequest});

    if (!alternative.empty()) {
        session->shown.noteEpisodeAccept();
        reportAcceptedText(LatencyTelemetry::AcceptanceKind::word, LatencyTelemetry::AcceptMode::wordAlternative,
                           alternative, false);
    }
    startInsertionPollForAccept();
    // Nothing of the suggestion is left to show once the word is in.
    recordPendingAcceptDisplay("", false);
    session->insertion.queueInsertion([&](std::optional<TaskHandle<void>> previous) {
        return plainInsertionTask(weak_from_this(), std::move(previous), alternative, target);
    });
    Signposts::endInterval(start.interval);
}

}  // namespace quillet
