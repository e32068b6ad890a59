// ModelRepository: the program's models and which one is in use. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "models/model_description.h"
#include "models/model_download_task.h"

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
    // A completion is being computed; the status item shows it.
    bool isCompleting = false;

    // Refreshes the status item's button. In this form it only counts the refreshes; the
    // status menu draws the button.
    void updateStatusItemButton() { ++statusItemButtonUpdateCount_; }
    int statusItemButtonUpdateCount() const { return statusItemButtonUpdateCount_; }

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

    // The models folder: the user's chosen folder when it is an absolute path after "~" is
    // expanded, else the program's folder under Application Support; decided once per
    // process (a changed choice counts from the next launch).
    static std::filesystem::path modelsDirectoryPath();
    // For tests and the demo: stands in for the decided folder; none goes back to it.
    static void setModelsDirectoryPath(std::optional<std::filesystem::path> folder);
    // The former models folder under Caches, and the folder of files derived from models.
    static std::filesystem::path legacyModelsDirectoryPath();
    static std::filesystem::path cacheDirectoryPath();
    // Where a model's adapters lie, in this models folder or in another.
    static std::filesystem::path adapterDirectoryPath(const std::string& identifier);
    static std::filesystem::path adapterDirectoryPath(const std::filesystem::path& modelsFolder,
                                                      const std::string& identifier);

    // Start-up tidying of the models folder, in this order; none reports an error.
    // Model files of the former folder move in while the models folder does not exist yet.
    static void migrateLegacyModelsDirectory();
    // The former adapters folder becomes the adapters folder, or merges into it without
    // replacing anything; stale prepared files in adapter folders go.
    static void consolidateModelSubfolders();
    // Once per installation: stale derived files under the models folder go.
    static void removeStaleModelFiles();
    static void excludeModelsDirectoryFromBackup();

    // The model list: the base models, the additional and miniature ones as the settings
    // say, the custom files of the models folder, each with its adapters found on disk, and
    // the selected miniature model when it is not listed otherwise.
    static std::vector<ModelSpec> loadAvailableModels();
    // The ".gguf" files of the models folder that no listed model accounts for, as models (a
    // known model of that name whole), one per key, sorted by key.
    static std::vector<ModelSpec> customModels(const std::vector<ModelSpec>& listed,
                                               const std::vector<ModelSpec>& known);
    // The ".gguf" names, without the extension, in the identifier's adapter folder.
    static std::vector<std::string> adapterNames(const std::string& identifier);
    static std::vector<ModelSpec> fillAvailableAdapters(std::vector<ModelSpec> modelInfos);

    // The sub-folder names of the models folder.
    static constexpr const char* kAdaptersFolderName = "Adapters";

    // Tidies the models folder (migration, consolidation, stale files, backup exclusion).
    ModelRepository();
    ModelRepository(const ModelRepository&) = delete;
    ModelRepository& operator=(const ModelRepository&) = delete;

private:
    std::optional<ModelSpec> defaultModel_;
    std::shared_ptr<CompletionManager> completionManager_;
    CompletionManagerMaker completionManagerMaker_;
    int statusItemButtonUpdateCount_ = 0;
};

}  // namespace quillet
