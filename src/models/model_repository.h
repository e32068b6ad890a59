// ModelRepository: the program's models and which one is in use. Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "models/model_download_task.h"
#include "models/model_spec.h"

namespace quillet {

class ModelRepository {
public:
    static ModelRepository& shared();

    bool hasActiveModel = false;                      // a model is loaded
    std::shared_ptr<ModelDownloadTask> downloadTask;  // set while a download runs
    std::optional<std::string> selectedAdapter;       // the adapter chosen for the model

    // The model in use: the one set for it, else the one recommended for this machine's
    // chip and memory. Never fails.
    ModelSpec defaultModel() const;
    // None: back to the recommendation.
    void setDefaultModel(std::optional<ModelSpec> model);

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
};

}  // namespace quillet
