// ModelRepository: the program's models and which one is in use. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/model_download_task.h"
#include "models/model_spec.h"

namespace quillet {

class CompletionManager;

class ModelRepository {
public:
    static ModelRepository& shared();

    bool hasActiveModel = false;                      // a model is loaded
    std::shared_ptr<ModelDownloadTask> downloadTask;  // set while a download runs
    std::optional<std::string> selectedAdapter;       // the adapter chosen for the model
    // What the current completion manager was built for, kept by resetCompletionManager.
    std::optional<std::string> lastInstantiatedModelName;
    std::optional<std::int64_t> lastInstantiatedCompletionLength;

    // Builds a completion manager for a model and a completion length; none when it cannot.
    // The completion manager lies above this folder, so start-up installs the maker.
    using CompletionManagerMaker =
        std::function<std::shared_ptr<CompletionManager>(const ModelSpec& modelInfo, std::int64_t completionLength)>;
    // On the shared repository; returns the maker it replaces.
    static CompletionManagerMaker installCompletionManagerMaker(CompletionManagerMaker maker);

    // The model in use: the one set for it, else the one recommended for this machine's
    // chip and memory. Never fails.
    ModelSpec defaultModel() const;
    // None: back to the recommendation.
    void setDefaultModel(std::optional<ModelSpec> model);

    // The models on offer: the recommendation's candidates, and the set default model when
    // it is none of them.
    std::vector<ModelSpec> availableModels() const;

    // The model to run now: the battery model while on battery, when it is on offer and
    // downloaded; else the default model.
    ModelSpec selectedModel() const;

    // Drops the current completion manager and, when the selected model is downloaded, has
    // one built for it with the battery-clamped completion length; records that model's key
    // and that length either way. Whether a manager was built.
    bool resetCompletionManager();
    const std::shared_ptr<CompletionManager>& completionManager() const { return completionManager_; }

    // The folder of the model files: the program's folder under Application Support,
    // decided on first use, unless one was set.
    std::filesystem::path modelsFolderPath() const;
    void setModelsFolderPath(std::optional<std::filesystem::path> folder);
    // Where a model's adapters lie, in this models folder or in another.
    std::filesystem::path adapterDirectoryPath(const std::string& identifier) const;
    static std::filesystem::path adapterDirectoryPath(const std::filesystem::path& modelsFolder,
                                                      const std::string& identifier);

    ModelRepository() = default;
    ModelRepository(const ModelRepository&) = delete;
    ModelRepository& operator=(const ModelRepository&) = delete;

private:
    std::optional<ModelSpec> defaultModel_;
    std::optional<std::filesystem::path> modelsFolder_;
    std::shared_ptr<CompletionManager> completionManager_;
    CompletionManagerMaker completionManagerMaker_;
};

}  // namespace quillet
