// ModelRepository: the program's models and which one is in use. Main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/date.h"
#include "models/managed_completion_manager.h"
#include "models/model_description.h"
#include "models/model_download_task.h"
#include "models/status_item_hooks.h"
#include "platform/ns_error.h"
#include "platform/swiftui/observable_object.h"
#include "platform/system/key_value_observable.h"
#include "platform/system/progress.h"
#include "platform/system/user_defaults.h"
#include "preferences/user_defaults_object_type.h"

namespace quillet {

template <ObservablePreferenceValue T>
class PreferenceObserver;

class CompletionManager;
class DownloadAndRenameTask;
class NSStatusItem;

// What a completion-manager factory made: the manager, and the same object as the life cycle
// the repository drives. Made where the manager's type is complete (start-up, tests).
struct MadeCompletionManager {
    MadeCompletionManager() = default;
    MadeCompletionManager(std::nullptr_t) {}  // NOLINT: a factory returns none
    template <class M>
    MadeCompletionManager(std::shared_ptr<M> made)  // NOLINT: factories return their manager
        : lifecycle(made) {
        if constexpr (std::is_convertible_v<M*, CompletionManager*>) manager = std::move(made);
    }
    explicit operator bool() const { return lifecycle != nullptr; }

    std::shared_ptr<CompletionManager> manager;
    std::shared_ptr<ManagedCompletionManager> lifecycle;
};

// Key-value observable keys: "hasActiveModel", "downloadTask", "lastDownloadErrorMessage",
// "indexOfSelectedModel" (and "currentModelAvailable", which follows it), "selectedAdapter".
class ModelRepository : public KeyValueObservable, public ObservableObject {
public:
    static ModelRepository& shared();

    // Whether the status item is shown (default true); the item follows it.
    static PreferenceObserver<bool>& statusItemVisibleSetting();
    // Whether the status item's title shows today's word count (default true).
    static PreferenceObserver<bool>& showWordCountInMenuBarSetting();
    // Whether the status item shows the alternative icon (default false); read at each refresh.
    static PreferenceObserver<bool>& alternateIconSetting();

    bool hasActiveModel = false;                      // a model is loaded
    std::shared_ptr<ModelDownloadTask> downloadTask;  // set while a download runs
    // What the current completion manager was built for, kept by resetCompletionManager.
    std::optional<std::string> lastInstantiatedModelName;
    std::optional<std::int64_t> lastInstantiatedCompletionLength;
    // A completion is being computed; the status item shows it.
    bool isCompleting = false;

    using StatusItemHooks = quillet::StatusItemHooks;
    // On the shared repository; returns the hooks they replace.
    static StatusItemHooks installStatusItemHooks(StatusItemHooks hooks);

    // Refreshes the status item's button (counted: the eligibility tests read the count).
    // Main thread.
    void updateStatusItemButton();
    int statusItemButtonUpdateCount() const { return statusItemButtonUpdateCount_; }
    // The button's action: either mouse button; starts the status menu and returns at once.
    void statusItemButtonClicked();

    // Builds a completion manager for a model and a completion length; none when it cannot.
    // The completion manager lies above this folder, so start-up installs the maker.
    using CompletionManagerMaker =
        std::function<MadeCompletionManager(const ModelSpec& modelInfo, std::int64_t completionLength)>;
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

    // Drops the current completion manager (torn down on CompletionManagerActor, its shortcuts
    // at once) and, when the selected model is downloaded, has one built for it with the
    // battery-clamped completion length and the selected adapter when its file is there;
    // records that model's key and that length either way. Whether a manager was built.
    bool resetCompletionManager();
    const std::shared_ptr<CompletionManager>& completionManager() const { return completionManager_.manager; }
    const std::shared_ptr<ManagedCompletionManager>& managedCompletionManager() const {
        return completionManager_.lifecycle;
    }

    // --- Selection, global disable and downloads ---

    // The stored choice (a model's key) and its history lines ("<ISO 8601 date>, old → new",
    // at most 10, oldest first); a change with an earlier value adds a line.
    static std::optional<std::string> storedSelectedModel();
    static void setStoredSelectedModel(const std::optional<std::string>& key);
    static std::vector<std::string> selectedModelHistory();
    // Start-up: a stored choice naming no model on offer becomes the largest downloaded one
    // (the first of equal sizes), else the recommendation.
    void repairSelection();

    // Completions off for every application until `until` (none or a past date: on again).
    // The end is scheduled when it lies less than a day ahead, half a second late, on the
    // wall clock: a change of the clock moves it, and time asleep counts.
    void applyGlobalDisable(std::optional<Date> until);
    bool completionsDisabledGlobally() const { return completionsDisabledGlobally_; }
    bool hasGlobalDisableExpiry() const { return globalDisableGeneration_ == scheduledExpiryGeneration_; }

    // Starts the model's download unless its file is there or it has no address; its
    // progress, or none when nothing started.
    std::shared_ptr<Progress> downloadModel(const ModelSpec& modelInfo);
    // The last failure's text while the model (by identifier) is still missing.
    std::optional<std::string> downloadErrorMessage(const ModelSpec& modelInfo) const;
    static std::string downloadFailureMessage(const NSError& error);
    // The end of a download, on the main queue; an untracked task's end is ignored.
    void downloadFinished(const std::shared_ptr<DownloadAndRenameTask>& task, const std::optional<NSError>& error,
                          const ModelSpec& modelInfo);
    std::optional<std::string> lastDownloadErrorMessage;
    std::optional<std::string> lastDownloadErrorModelIdentifier;
    // The download event's figures: minutes to the nearest, MiB/s truncated and above 30 to
    // the nearest ten, size in MiB to the nearest (halves away from zero throughout).
    static std::int64_t downloadDurationMinutes(double elapsedSeconds);
    static std::int64_t downloadSpeedMBPerSecond(std::int64_t bytes, double elapsedSeconds);
    static std::int64_t modelSizeMB(std::int64_t bytes);

    // The position of the default model among the models on offer (0 when it is none of
    // them); choosing one stores its key, clears the adapter and resets. Out of range: nothing.
    int indexOfSelectedModel() const;
    void setIndexOfSelectedModel(int index);
    // The adapter chosen for the model, kept in the preference store. Choosing one (none
    // removes it) resets; whether it is applied is decided there.
    static std::optional<std::string> selectedAdapter();
    void setSelectedAdapter(std::optional<std::string> adapter);
    // The default model's file is there.
    bool currentModelAvailable() const { return defaultModel().isDownloaded(); }

    // Watches the user prompt in the preference store of now: each change (to another text)
    // puts the reset 30 seconds after the last one; and the status item's visibility setting.
    // The initialiser starts it.
    void startObservingSettings();
    void resetCompletionManagerDueToUserPromptChange() { resetCompletionManager(); }

    // The menu-bar item: made on the first show with the setting on, afterwards only shown
    // or hidden as the setting says.
    void showStatusItem();
    void applyStatusItemVisibility();
    std::shared_ptr<NSStatusItem> statusItem;
    static constexpr const char* kStatusItemAutosaveName = "app.quillet.Quillet.ModelRepository";

    // Shows the default model's file in the file manager when it is there, else the models
    // folder (made first; a failure to make it is ignored).
    void showModelInFinder();

    // The models on offer are read again (the list the folder gives, once loaded).
    void refreshAvailableModels();
    // The rest of the start-up that needs the models folder's list: the list is loaded, the
    // stored selection repaired and the status item's button refreshed. Start-up runs it once.
    void loadModelsAndRepairSelection();

    // The setting that lets failures of the repository and of the tidying write debug lines.
    static bool verboseLogging();
    // Back to the recommendation's candidates as the list on offer, until the folder's list is
    // loaded again (the demo hands the process's repository back this way).
    void forgetAvailableModels() { loadedModels_.reset(); }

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
    // The hidden ".part" files of downloads cut off by a crash, and their temporary files.
    static void removeDownloadLeftovers();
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
    std::vector<std::string> keyPathsForValuesAffecting(std::string_view key) const override;
    void setCompletionManager(MadeCompletionManager made);
    void setDownloadTask(std::shared_ptr<ModelDownloadTask> task);

    std::optional<ModelSpec> defaultModel_;
    std::optional<std::vector<ModelSpec>> loadedModels_;
    // Downloads replaced by a later one: they run on, untracked, until they end.
    std::vector<std::shared_ptr<ModelDownloadTask>> untrackedDownloads_;
    MadeCompletionManager completionManager_;
    bool completionsDisabledGlobally_ = false;
    std::uint64_t globalDisableGeneration_ = 0;
    std::uint64_t scheduledExpiryGeneration_ = ~std::uint64_t{0};
    std::unique_ptr<UserDefaults::Observation> userPromptObservation_;
    std::atomic<std::uint64_t> userPromptGeneration_{0};
    AnyCancellable statusItemVisibilitySubscription_;
    bool statusItemRequested_ = false;
    CompletionManagerMaker completionManagerMaker_;
    int statusItemButtonUpdateCount_ = 0;
    StatusItemHooks statusItemHooks_;
};

}  // namespace quillet
