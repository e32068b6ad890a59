#include "models/model_repository.h"

#include "models/model_recommendation.h"
#include "platform/system/directories.h"
#include "platform/system/process_info.h"

namespace quillet {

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

std::filesystem::path ModelRepository::modelsFolderPath() const {
    if (modelsFolder_) return *modelsFolder_;
    static const std::filesystem::path folder =
        FileManager::defaultManager().url(SearchPathDirectory::applicationSupport) / kBundleIdentifier / "Models";
    return folder;
}

void ModelRepository::setModelsFolderPath(std::optional<std::filesystem::path> folder) {
    modelsFolder_ = std::move(folder);
}

std::filesystem::path ModelRepository::adapterDirectoryPath(const std::string& identifier) const {
    return adapterDirectoryPath(modelsFolderPath(), identifier);
}

std::filesystem::path ModelRepository::adapterDirectoryPath(const std::filesystem::path& modelsFolder,
                                                            const std::string& identifier) {
    return modelsFolder / "Adapters" / identifier;
}

}  // namespace quillet
