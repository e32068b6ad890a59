#include "app/latency_envelope_wiring.h"

#include <string>

#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/cycle/preload_strategy_settings.h"
#include "completion/manager/completion_manager.h"
#include "generation/generation_settings.h"
#include "preferences/preference_observer.h"

namespace quillet {

std::shared_ptr<const LatencyTelemetry::EnvelopeSources> latencyEnvelopeSources() {
    auto sources = std::make_shared<LatencyTelemetry::EnvelopeSources>();
    sources->preloadEnabled = [] { return CompletionManager::prefillEnabledSetting().value(); };
    sources->preloadStrategyOverride = [] { return PreloadStrategySettings::strategyOverride().value(); };
    sources->preloadStrategy = [] { return PreloadStrategySettings::strategy().value(); };
    sources->engineSwitch = [] { return GenerationSettings::chunkRegroupingEnabled().value(); };
    sources->engineSecondSwitch = [] { return GenerationSettings::contentIndexPlanningSetting().value(); };
    sources->minExtra = [] { return GenerationSettings::minimumRegroupGainSetting().value(); };
    sources->cycleSwitch = [] { return CompletionManager::previousInputLanguageRecheckSetting().value(); };
    sources->wordAlternativesMode = [] { return std::string(rawValue(wordAlternativesModeSetting().value())); };
    return sources;
}

}  // namespace quillet
