// The completion manager's model and generation manager: creation with the model loaded,
// the generation manager's construction with its limits and record, the release after
// inactivity, and the personalisation trainer's trigger.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "accessibility/eligibility/completion_eligibility.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/completion_manager_collaborators.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/signposts/generation_signposts.h"
#include "generation/generation_manager.h"
#include "generation/generation_manager_builder.h"
#include "generation/generation_preference_keys.h"
#include "generation/generation_settings.h"
#include "history/history_settings.h"
#include "history/personalization_table.h"
#include "history/personalization_trainer.h"
#include "history/training_data_collector.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/concurrent_perform.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/task.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/system/process_info.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "preferences/system/battery_power_manager.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/model.h"
#include "runtime/tokenizer.h"
#include "storage/database_manager.h"
#include "storage/overrides/app_overrides_manager.h"
#include "telemetry/latency/latency_telemetry_collector.h"

namespace quillet {

namespace {

constexpr int kGPULayers = 999;
constexpr std::int64_t kPromptAllowance = 20;
constexpr std::int64_t kDefaultPrefixLength = 20;
// 20 GiB of memory or more takes the larger physical batch.
constexpr std::uint64_t kLargeBatchMemory = 5ull << 32;

double nowMs() { return CACurrentMediaTime() * 1000; }

// The most decode threads a stored count allows (0: none stored), never more than the host runs
// at once; the engine takes what is free of that before its decodes.
std::int64_t threadLimit() {
    const auto stored = MainAppPreferences::sharedInstance().storedInt(GenerationPreferenceKeys::llamaThreadCount);
    return stored ? std::min<std::int64_t>(*stored, hostThreadCount()) : 0;
}

std::int64_t prefixLength() {
    return MainAppPreferences::sharedInstance()
        .storedInt(GenerationPreferenceKeys::maxPrefixLength)
        .value_or(kDefaultPrefixLength);
}

Signposts::ContextCreatedSettings contextCreatedSettings() {
    Signposts::ContextCreatedSettings settings;
    settings.integers = {GenerationSettings::parkedPinCapSetting().value(),
                         GenerationSettings::parkedSequenceCapacitySetting().value()};
    settings.switches = {GenerationSettings::chunkRegroupingEnabled().value(),
                         GenerationSettings::parkedSequencesEnabledSetting().value(),
                         GenerationSettings::contentIndexPlanningSetting().value(),
                         GenerationSettings::suppressInvisibleCharacterTokensSetting().value()};
    return settings;
}

void logFailure(GenerationManagerBuilder::Failure failure, const GenerationManagerBuilder::Options& options,
                const GenerationContextSizes& sizes) {
    using Failure = GenerationManagerBuilder::Failure;
    switch (failure) {
        case Failure::context:
            Log::log(LogLevel::error, "Failed to initialize context");
            return;
        case Failure::memory:
            Log::log(LogLevel::error, "Failed to initialize context: the context has no key-value memory");
            return;
        case Failure::limits:
            Log::log(LogLevel::error, [&] {
                return "Failed to initialize context: sizes beyond the library's limits (context " +
                       std::to_string(sizes.contextSize) + ", batch " + std::to_string(sizes.batchSize) + ", prefix " +
                       std::to_string(options.prefixLength) + ", completion " +
                       std::to_string(options.completionLength) + ", threads " + std::to_string(options.threads) + ")";
            });
            return;
    }
}

}  // namespace

std::shared_ptr<CompletionManager> CompletionManager::create(ModelSpec modelInfo,
                                                             std::optional<std::string> userPrompt) {
    return create(std::move(modelInfo), std::move(userPrompt), Collaborators{});
}

std::shared_ptr<CompletionManager> CompletionManager::create(ModelSpec modelInfo, std::optional<std::string> userPrompt,
                                                             Collaborators handedIn) {
    // Nothing that makes a window, a shortcut, an observer or a task comes before the load.
    const double start = nowMs();
    std::shared_ptr<Model> loaded = Model::load(modelInfo, kGPULayers);
    if (!loaded) {
        const std::filesystem::path file = modelInfo.filePath();
        std::error_code error;
        const bool present = std::filesystem::exists(file, error);
        Log::log(LogLevel::error, [&] {
            return "No completion manager: the model file " + file.string() +
                   (present ? " could not be loaded as a model" : " does not exist");
        });
        return nullptr;
    }
    const double loadMs = nowMs() - start;
    // The initialiser's order: the tokenizer and the prompt coordinator over the model, the
    // process's accessibility time-out, then the manager with its collaborators.
    Tokenizer tokenizer(loaded);
    auto coordinator = std::make_shared<PromptCoordinator>(makePromptCoordinator(
        tokenizer, modelInfo.customProperties, userPrompt, AppOverridesManager::shared().allCustomInstructions()));
    AXUIElementSetMessagingTimeout(AXUIElementCreateSystemWide(), kAccessibilityMessagingTimeout);
    auto manager = std::make_shared<CompletionManager>(
        std::move(modelInfo), BatteryPowerManager::shared()->batteryClampedValue(), std::move(handedIn));
    manager->userPrompt = std::move(userPrompt);
    manager->model = std::move(loaded);
    manager->pendingModelLoadMs = loadMs;
    manager->promptCoordinator = std::move(coordinator);
    if (std::shared_ptr<DatabaseManager> database = DatabaseManager::shared()) {
        manager->backgroundRefresher = std::make_shared<NBT>(std::move(database));
    }
    // The collector stands on the shared database; without one there is none to make.
    if (!TrainingDataCollector::shared() && DatabaseManager::shared()) {
        if (std::shared_ptr<TrainingDataCollector> collector = TrainingDataCollector::makeShared())
            TrainingDataCollector::install(std::move(collector));
    }
    if (LatencyTelemetryCollector::shared()) {
        // Captured now, for the model the manager was made for.
        mainQueue().enqueue([envelope = LatencyTelemetry::Envelope::capture(manager->modelSpec)] {
            if (const std::shared_ptr<LatencyTelemetryCollector> collector = LatencyTelemetryCollector::shared())
                collector->updateEnvelope(envelope);
        });
    }
    (void)Task<void>::spawn(mainQueue(), [manager]() -> Task<void> {
        co_await on(CompletionManagerActor::shared());
        setIsCompletingOnMain(manager, false);
    });
    return manager;
}

std::shared_ptr<GenerationManager> CompletionManager::generationManager() {
    assert(CompletionManagerActor::shared().isCurrent());
    if (_generationManager) return _generationManager;
    return makeGenerationManager();
}

std::shared_ptr<GenerationManager> CompletionManager::makeGenerationManager() {
    if (!promptCoordinator) return nullptr;
    const double t0 = nowMs();
    const bool modelWasLoaded = model != nullptr;
    double modelLoadMs = 0;
    double pendingMs = 0;
    bool isContextReload = false;
    if (!model) {
        const double loadStart = nowMs();
        std::shared_ptr<Model> loaded = Model::load(modelSpec, kGPULayers);
        if (!loaded) return nullptr;
        modelLoadMs = nowMs() - loadStart;
        model = std::move(loaded);
        pendingModelLoadMs.reset();
    } else {
        isContextReload = !pendingModelLoadMs.has_value();
        pendingMs = pendingModelLoadMs.value_or(0);
        modelLoadMs = pendingMs;
        pendingModelLoadMs.reset();
    }

    GenerationManagerBuilder::Options options;
    options.adjustmentTable = NB::loadForModel(*model, HistorySettings::minimumTotalCount());
    const double t1 = nowMs();
    options.promptTokens =
        promptCoordinator->maxPromptLengthEstimate + promptCoordinator->customInstructionsReserve + kPromptAllowance;
    options.prefixLength = prefixLength();
    options.completionLength = BatteryPowerManager::shared()->batteryClampedValue();
    options.parkedCapacity = GenerationSettings::parkedCapacity();
    options.parkedMaxDivergence = GenerationSettings::parkedMaxDivergenceSetting().value();
    options.threads = threadLimit();
    options.adaptiveThreads = true;
    options.physicalBatch = ProcessInfo::processInfo().physicalMemory() >= kLargeBatchMemory ? 512 : 256;

    if (GenerationSettings::generationTimelineLoggingSetting().value()) Log::logTimestamped(LogLevel::info);
    GenerationManagerBuilder::Result built = GenerationManagerBuilder::make(model, options);
    const GenerationContextSizes& sizes = built.sizes;
    if (built.failure) {
        // The model stays loaded; the next call tries the context again.
        logFailure(*built.failure, options, sizes);
    } else {
        if (DLS::shared().isCapturing()) {
            DLS::shared().append(DLS::kEventLabel, "Generation context created: context size " +
                                                       std::to_string(static_cast<std::uint32_t>(sizes.contextSize)) +
                                                       ", batch size " +
                                                       std::to_string(static_cast<std::uint32_t>(sizes.batchSize)));
        }
        Signposts::contextCreatedEvent(modelSpec.identifier, sizes.contextSize, built.slidingWindow,
                                       {sizes.promptTokens, sizes.completionLength, GenerationManager::kSequenceCount,
                                        sizes.parkedCapacity, sizes.cellsPerParkedSequence},
                                       contextCreatedSettings);
    }
    const double t2 = nowMs();
    _generationManager = std::shared_ptr<GenerationManager>(std::move(built.manager));

    trainPersonalisationIfDue();

    if (std::shared_ptr<LatencyTelemetryCollector> collector = LatencyTelemetryCollector::shared()) {
        const double totalMs = nowMs() - t0 + pendingMs;
        CompletionManagerActor::shared().enqueue([collector = std::move(collector), key = modelSpec.key(),
                                                  family = std::string(modelSpec.family.caseName()), isContextReload,
                                                  totalMs, modelLoadMs, contextMs = t2 - t1, modelWasLoaded] {
            collector->recordModelLoad({key, family, isContextReload ? "contextReload" : "modelLoad", totalMs,
                                        modelLoadMs, isContextReload, contextMs, modelWasLoaded});
        });
    }
    return _generationManager;
}

void CompletionManager::trainPersonalisationIfDue() {
    QUILLET_DCHECK_ON_EXECUTOR(CompletionManagerActor::shared());
    if (!GenerationSettings::personalizationEnabledSetting().value() || !model || !backgroundRefresher) return;
    backgroundRefresher->startIfDue(model, [weak = weak_from_this()] { releaseGenerationManagerLater(weak); });
}

}  // namespace quillet
