#include "models/model_repository.h"

#include <algorithm>

#include "models/model_recommendation.h"
#include "platform/system/directories.h"
#include "platform/system/process_info.h"
#include "preferences/system/battery_power_manager.h"

namespace quillet {

ModelRepository::ModelRepository() {
    migrateLegacyModelsDirectory();
    consolidateModelSubfolders();
    removeStaleModelFiles();
    excludeModelsDirectoryFromBackup();
}

ModelRepository& ModelRepository::shared() {
    static ModelRepository repository;
    return repository;
}

ModelSpec ModelRepository::defaultModel() const {
    if (defaultModel_) return *defaultModel_;
    const double memoryGB = static_cast<double>(ProcessInfo::processInfo().physicalMemory()) / (1ull << 30);
    return ModelRecommendation::recommend(ModelSpec::recommendationCandidates(), CPUTier::current(), memoryGB).ideal;
}

void ModelRepository::setDefaultModel(std::optional<ModelSpec> model) { defaultModel_ = std::move(model); }

std::vector<ModelSpec> ModelRepository::availableModels() const {
    std::vector<ModelSpec> models;
    for (const auto& candidate : ModelSpec::recommendationCandidates()) models.push_back(candidate.model);
    if (defaultModel_ && std::find(models.begin(), models.end(), *defaultModel_) == models.end()) {
        models.push_back(*defaultModel_);
    }
    return models;
}

ModelSpec ModelRepository::selectedModel() const {
    if (const auto key = BatteryPowerManager::shared()->batteryModelOverride()) {
        const auto models = availableModels();
        const auto it = std::find_if(models.begin(), models.end(), [&](const ModelSpec& m) { return m.key() == *key; });
        if (it != models.end() && it->isDownloaded()) return *it;
    }
    return defaultModel();
}

bool ModelRepository::resetCompletionManager() {
    completionManager_.reset();
    const ModelSpec modelInfo = selectedModel();
    const std::int64_t length = BatteryPowerManager::shared()->batteryClampedValue();
    lastInstantiatedModelName = modelInfo.key();
    lastInstantiatedCompletionLength = length;
    if (modelInfo.isDownloaded() && completionManagerMaker_) {
        completionManager_ = completionManagerMaker_(modelInfo, length);
    }
    hasActiveModel = completionManager_ != nullptr;
    return hasActiveModel;
}

ModelRepository::CompletionManagerMaker ModelRepository::installCompletionManagerMaker(CompletionManagerMaker maker) {
    return std::exchange(shared().completionManagerMaker_, std::move(maker));
}

}  // namespace quillet
