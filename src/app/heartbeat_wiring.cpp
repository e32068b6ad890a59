#include "app/heartbeat_wiring.h"

#include "app/shell_preferences.h"
#include "app/system_facts_wiring.h"
#include "diagnostics/systemfacts/system_facts_sources.h"

namespace quillet {

RetentionHeartbeat::Sources retentionHeartbeatSources() {
    RetentionHeartbeat::Sources sources;
    sources.showStatusItem = [] { return ShellPreferences::showStatusItemObserver().value(); };
    const SystemFactsSources facts = systemFactsSources();
    sources.defaultModel = [defaultModel = facts.models.defaultModel] {
        const auto model = defaultModel();
        return RetentionHeartbeat::Sources::DefaultModel{model.identifier, model.quantization, model.key, model.size};
    };
    sources.recommendedModelKey = facts.models.recommendedModelKey;
    sources.trainingDataEnabled = facts.settings.trainingDataEnabled;
    sources.usePreviousInputs = facts.settings.promptsUseTypingHistory;
    sources.personalizationStrength = facts.settings.personalizationStrength;
    return sources;
}

}  // namespace quillet
