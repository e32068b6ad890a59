#include "app/heartbeat_wiring.h"

#include "app/system_facts_wiring.h"
#include "diagnostics/systemfacts/system_facts_sources.h"
#include "models/model_repository.h"
#include "preferences/preference_observer.h"
#include "telemetry/statistics/completion_stats_repository.h"

namespace quillet {

RetentionHeartbeat::Sources retentionHeartbeatSources() {
    RetentionHeartbeat::Sources sources;
    sources.showStatusItem = [] { return ModelRepository::statusItemVisibleSetting().value(); };
    const SystemFactsSources facts = systemFactsSources();
    sources.defaultModel = [defaultModel = facts.models.defaultModel] {
        const auto model = defaultModel();
        return RetentionHeartbeat::Sources::DefaultModel{model.identifier, model.quantization, model.key, model.size};
    };
    sources.recommendedModelKey = facts.models.recommendedModelKey;
    sources.trainingDataEnabled = facts.settings.trainingDataEnabled;
    sources.usePreviousInputs = facts.settings.promptsUseTypingHistory;
    sources.personalizationStrength = facts.settings.personalizationStrength;
    sources.last30DaysStats = []() -> std::optional<RetentionHeartbeat::Sources::Last30DaysStats> {
        const auto repository = CompletionStatsRepository::shared();
        if (!repository) return std::nullopt;
        const auto last30 = repository->last30DaysStats();
        const auto total = last30.aggregated.total();
        return RetentionHeartbeat::Sources::Last30DaysStats{
            .completionCount = total.completionCount,
            .wordCountTotal = total.wordCountTotal,
            .wordCountAboveLengthThreshold = total.wordCountAboveLengthThreshold,
            .characterCount = total.characterCount,
            .activeDayCount = last30.activeDayCount,
            .medianDailyWords = static_cast<double>(last30.medianDailyWords()),
        };
    };
    return sources;
}

}  // namespace quillet
