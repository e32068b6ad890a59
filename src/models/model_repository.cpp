/*
 * Decides which model runs, keeps its completion manager and the status item in step with the
 * settings, and fetches model files. A choice goes from the stored key through defaultModel and
 * the battery override in selectedModel to resetCompletionManager, which takes down the old
 * manager and builds the next. An edited user prompt, a new selection or adapter and a finished
 * download of the selected model end in that same reset. Delayed blocks run on the main queue and
 * compare a counter to see whether a later change has made them out of date.
 */
#include "models/model_repository.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "analytics/analytics_wrapper.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "diagnostics/logging/log.h"
#include "diagnostics/systemfacts/system_properties.h"
#include "foundation/json/iso8601_date_formatter.h"
#include "models/download_and_rename_task.h"
#include "models/model_preference_keys.h"
#include "models/model_recommendation.h"
#include "platform/appkit/ns_status_bar.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/executor.h"
#include "platform/net/url.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"
#include "platform/system/locale.h"
#include "platform/system/process_info.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "preferences/system/battery_power_manager.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {

// Runs while the static in shared() is still being built, so nothing called here may enter
// shared() itself. startObservingSettings names it only inside a block queued for later.
ModelRepository::ModelRepository() {
    migrateLegacyModelsDirectory();
    consolidateModelSubfolders();
    removeStaleModelFiles();
    removeDownloadLeftovers();
    excludeModelsDirectoryFromBackup();
    startObservingSettings();
}

// The observer is made at the first call and kept for the life of the process, so callers share
// one object and may hold on to the reference.
PreferenceObserver<bool>& ModelRepository::statusItemVisibleSetting() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(ModelPreferenceKeys::statusItemVisible, true);
    return *observer;
}

PreferenceObserver<bool>& ModelRepository::showWordCountInMenuBarSetting() {
    static auto observer =
        PreferenceObserver<bool>::makeBoolObserver(ModelPreferenceKeys::showWordCountInMenuBar, true);
    return *observer;
}

namespace {

PreferenceObserver<bool>& alternateIconSetting() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(ModelPreferenceKeys::alternateIcon, false);
    return *observer;
}

}  // namespace

void ModelRepository::showStatusItem() {
    // Noted even when the setting hides the item, so that applyStatusItemVisibility can create it
    // once the user turns the setting on.
    statusItemRequested_ = true;
    if (!statusItemVisibleSetting().value()) {
        if (statusItem) statusItem->isVisible = false;
        return;
    }
    if (statusItem) {
        statusItem->isVisible = true;
        updateStatusItemButton();
        return;
    }
    auto item = NSStatusBar::system().statusItem(NSVariableStatusItemLength);
    // AppKit stores the item's place in the menu bar under this name, so a different name would
    // lose the position the user gave it.
    item->autosaveName = kStatusItemAutosaveName;
    item->button().imageName = alternateIconSetting().value() ? "StatusItemIconAlt" : "StatusItemIcon";
    // The status menu fills in what a click does.
    item->button().action = [] {};
    // A status bar button sends its action for the left button by default; the mask lets right
    // clicks through as well.
    item->button().sendActionOnMask = NSEventMaskLeftMouseUp | NSEventMaskRightMouseUp;
    statusItem = std::move(item);
    updateStatusItemButton();
}

void ModelRepository::applyStatusItemVisibility() {
    // Until start-up asks for the item, the setting has nothing to show or hide.
    if (!statusItemRequested_) return;
    if (!statusItemVisibleSetting().value()) {
        if (statusItem) statusItem->isVisible = false;
        return;
    }
    showStatusItem();
}

void ModelRepository::startObservingSettings() {
    // The work is queued, not done in the sink: the signal announces a change, and the queued
    // block reads the setting when it runs.
    statusItemVisibilitySubscription_ = statusItemVisibleSetting().objectWillChange().sink(
        [] { mainQueue().enqueue([] { ModelRepository::shared().applyStatusItemVisibility(); }); });
    // Dropped first, so that no earlier observation stays in place when there is no defaults
    // object to observe.
    userPromptObservation_.reset();
    const auto defaults = MainAppPreferences::sharedInstance().defaultsObject();
    if (!defaults) return;
    userPromptObservation_ = defaults->observe(
        std::string(ModelPreferenceKeys::userPrompt),
        [this](const std::optional<PropertyList>& oldValue, const std::optional<PropertyList>& newValue) {
            auto text = [](const std::optional<PropertyList>& value) -> std::optional<std::string> {
                if (!value) return std::nullopt;
                return value->as<std::string>();
            };
            const auto before = text(oldValue);
            const auto after = text(newValue);
            // A write that leaves the text as it was starts no wait and does not put off a reset
            // already pending.
            if (before == after) return;
            // Each change replaces the pending reset: one, 30 seconds after the last edit.
            const std::uint64_t generation = ++userPromptGeneration_;
            // With edits at 0 and 20 seconds, the block due at 30 finds the counter at 2 instead
            // of 1 and does nothing; the one due at 50 does the reset.
            mainQueue().enqueueAfter(std::chrono::seconds(30), [this, generation] {
                if (userPromptGeneration_.load() == generation) resetCompletionManagerDueToUserPromptChange();
            });
        });
}

ModelRepository& ModelRepository::shared() {
    static ModelRepository repository;
    return repository;
}

namespace {

ModelSpec recommendedModel() {
    // The division is done in floating point, so part gigabytes survive: 17179869184 bytes give
    // 16.0, and a machine slightly below a minimum is not rounded up to it.
    const double memoryGB = static_cast<double>(ProcessInfo::processInfo().physicalMemory()) / (1ull << 30);
    return ModelRecommendation::recommend(ModelSpec::recommendationCandidates(), CPUTier::current(), memoryGB).ideal;
}

constexpr std::size_t kHistoryLines = 10;

}  // namespace

// A model set by setDefaultModel comes first, then the stored key if the list still has it, then
// the recommendation. A stored key that is not in the list is passed over but not erased;
// repairSelection replaces it.
ModelSpec ModelRepository::defaultModel() const {
    if (defaultModel_) return *defaultModel_;
    if (const auto key = storedSelectedModel()) {
        const auto models = availableModels();
        const auto it = std::find_if(models.begin(), models.end(), [&](const ModelSpec& m) { return m.key() == *key; });
        if (it != models.end()) return *it;
    }
    const double memoryGB = static_cast<double>(ProcessInfo::processInfo().physicalMemory()) / (1ull << 30);
    return ModelRecommendation::recommend(ModelSpec::recommendationCandidates(), CPUTier::current(), memoryGB).ideal;
}

// Overrides the stored choice without writing to the settings; an empty optional brings the stored
// choice back.
void ModelRepository::setDefaultModel(std::optional<ModelSpec> model) { defaultModel_ = std::move(model); }

// Until refreshAvailableModels has run, the recommendation candidates serve as the list. A model
// set by setDefaultModel is added at the end when absent, so that lookups by key or index can find
// it.
std::vector<ModelSpec> ModelRepository::availableModels() const {
    std::vector<ModelSpec> models;
    if (loadedModels_) {
        models = *loadedModels_;
    } else {
        for (const auto& candidate : ModelSpec::recommendationCandidates()) models.push_back(candidate.model);
    }
    if (defaultModel_ && std::find(models.begin(), models.end(), *defaultModel_) == models.end()) {
        models.push_back(*defaultModel_);
    }
    return models;
}

ModelSpec ModelRepository::selectedModel() const {
    if (const auto key = BatteryPowerManager::shared()->batteryModelOverride()) {
        const auto models = availableModels();
        const auto it = std::find_if(models.begin(), models.end(), [&](const ModelSpec& m) { return m.key() == *key; });
        // An override that is not in the list or has no file is ignored, so running on battery
        // never selects a model that still has to be downloaded.
        if (it != models.end() && it->isDownloaded()) return *it;
    }
    return defaultModel();
}

// hasActiveModel is derived from the lifecycle pointer, so storing an empty value both lets go of
// the manager and turns the flag off.
void ModelRepository::setCompletionManager(MadeCompletionManager made) {
    completionManager_ = std::move(made);
    hasActiveModel = completionManager_.lifecycle != nullptr;
    // Both after the store, as the observers of this key expect.
    willChangeValue("hasActiveModel");
    didChangeValue("hasActiveModel");
}

// Returns true only when a manager was built and its start queued. Callers must store their
// changes first, because the model, adapter and length are read afresh here. When no manager can
// be built, the old one is gone all the same.
bool ModelRepository::resetCompletionManager() {
    // This is a copy, because setCompletionManager({}) below empties the member while the teardown
    // still needs the old manager.
    if (MadeCompletionManager old = completionManager_) {
        // The actor's teardown keeps the old manager alive until it ran; it is let go on the
        // main queue, where it was made.
        CompletionManagerActor::shared().enqueue([old] {
            old.lifecycle->tearDown();
            mainQueue().enqueue([old] {});
        });
        // Done at once and not left to the queued teardown, so that the old shortcuts are released
        // before a new manager is made.
        old.lifecycle->unregisterAllShortcuts();
        setCompletionManager({});
        updateStatusItemButton();
        applyGlobalDisable(std::nullopt);
    }
    isCompleting = false;
    updateStatusItemButton();

    ModelSpec selected = selectedModel();
    // The earlier-input configuration as the settings say now, not as the catalogue was built.
    selected.customProperties.promptTemplates.config = PromptTemplates::Config::current();
    const std::int64_t length = BatteryPowerManager::shared()->batteryClampedValue();
    // Noted before the build, so these two fields name the last attempt even if it fails.
    lastInstantiatedModelName = selected.key();
    lastInstantiatedCompletionLength = length;

    ModelSpec modelInfo = selected;
    bool withAdapter = false;
    const std::optional<std::string> adapter = selectedAdapter();
    // An adapter name that this model does not list is ignored without an error, and the model is
    // built without it.
    if (adapter && !adapter->empty() &&
        std::find(selected.availableAdapters.begin(), selected.availableAdapters.end(), *adapter) !=
            selected.availableAdapters.end()) {
        ModelSpec adapted = selected;
        adapted.adapter = *adapter;
        // An adapter whose file went would make the load fail: the model runs without it.
        if (adapted.isDownloaded()) {
            modelInfo = std::move(adapted);
            withAdapter = true;
        }
    }

    // The model's own file is checked apart from the adapter: an adapter on disk is of no use
    // without it.
    ModelSpec bare = selected;
    bare.adapter.reset();
    if (bare.isDownloaded() && completionManagerMaker_) {
        MadeCompletionManager made = completionManagerMaker_(modelInfo, length);
        // Only a build with an adapter gets a second try; a failure without one goes straight to
        // the diagnostic line and returns false.
        if (!made && withAdapter) {
            Log::log(LogLevel::error,
                     "The completion manager could not be built with the selected adapter; building "
                     "it without the adapter");
            made = completionManagerMaker_(bare, length);
        }
        if (made) {
            setCompletionManager(made);
            updateStatusItemButton();
            applyGlobalDisable(std::nullopt);
            // The block holds its own copy, so the manager stays alive until start has run, even
            // if another reset replaces the stored one meanwhile.
            CompletionManagerActor::shared().enqueue([made] { made.lifecycle->start(); });
            return true;
        }
    }
    DLS::shared().append(DLS::kEventLabel, "completion manager not built for " + selected.key() +
                                               "; model file present: " + (bare.isDownloaded() ? "yes" : "no"));
    return false;
}

// A null or past date lifts the disable, and a future one sets it. resetCompletionManager passes
// null, so a change of model or adapter also ends a disable still in force.
void ModelRepository::applyGlobalDisable(std::optional<Date> until) {
    // A new generation cancels the pending expiry.
    const std::uint64_t generation = ++globalDisableGeneration_;
    // One reading serves both the flag and the delay, so the two cannot disagree about whether the
    // end has passed.
    const Date now = Date::now();
    completionsDisabledGlobally_ = until && until->timeIntervalSince1970 > now.timeIntervalSince1970;
    updateStatusItemButton();
    if (!until) return;
    // An end 60 seconds away is queued for 60.5, so the block does not lift the disable ahead of
    // its time.
    const double delay = until->timeIntervalSince1970 - now.timeIntervalSince1970 + 0.5;
    // The negated form also turns away a NaN delay, for which both comparisons are false.
    if (!(delay > 0 && delay < 86400)) return;
    scheduledExpiryGeneration_ = generation;
    mainQueue().enqueueAt(now.addingTimeInterval(delay), [generation] {
        ModelRepository& repository = ModelRepository::shared();
        // A later call has raised the counter; without this test, an old block would lift a
        // disable that was set after it.
        if (repository.globalDisableGeneration_ != generation) return;
        repository.applyGlobalDisable(std::nullopt);
    });
}

std::optional<std::string> ModelRepository::storedSelectedModel() {
    return MainAppPreferences::sharedInstance().storedString(ModelPreferenceKeys::selectedModel);
}

std::vector<std::string> ModelRepository::selectedModelHistory() {
    return MainAppPreferences::sharedInstance()
        .storedStringArray(ModelPreferenceKeys::selectedModelHistory)
        .value_or(std::vector<std::string>{});
}

void ModelRepository::setStoredSelectedModel(const std::optional<std::string>& key) {
    const MainAppPreferences& preferences = MainAppPreferences::sharedInstance();
    // Read before the write below, which replaces the value that the history line needs.
    const std::optional<std::string> old = storedSelectedModel();
    preferences.setValue(key, ModelPreferenceKeys::selectedModel);
    // A first choice has no earlier model to record, and storing the same key again is no change,
    // so neither touches the date or the history.
    if (!old || old == key) return;
    const Date now = Date::now();
    preferences.setValue(now, ModelPreferenceKeys::selectedModelChangedAt);
    std::vector<std::string> history = selectedModelHistory();
    history.push_back(ISO8601DateFormatter().string(now) + ", " + *old + " → " + key.value_or("(none)"));
    // Lines are added at the end and dropped from the front: with 11 lines the oldest one goes and
    // the latest 10 stay.
    if (history.size() > kHistoryLines) history.erase(history.begin(), history.end() - kHistoryLines);
    preferences.setValue(history, ModelPreferenceKeys::selectedModelHistory);
}

// A stored key that is in the list is kept even if its file is absent. Otherwise the largest
// downloaded model takes its place, or the recommended one when nothing is downloaded.
void ModelRepository::repairSelection() {
    const auto models = availableModels();
    const auto key = storedSelectedModel();
    if (key && std::any_of(models.begin(), models.end(), [&](const ModelSpec& m) { return m.key() == *key; })) return;
    const ModelSpec* largest = nullptr;
    for (const auto& model : models) {
        if (!model.isDownloaded()) continue;
        // An unknown size counts as 0, so such a model wins only if no downloaded one has a larger
        // size. Equal sizes keep the earlier entry.
        if (!largest || model.size.value_or(0) > largest->size.value_or(0)) largest = &model;
    }
    setStoredSelectedModel(largest ? largest->key() : recommendedModel().key());
}

void ModelRepository::showModelInFinder() {
    if (currentModelAvailable()) {
        ModelSpec file = defaultModel();
        // The adapter is cleared so that the path is that of the model's own file.
        file.adapter.reset();
        NSWorkspace::shared().activateFileViewerSelectingURLs({URL::fileURL(file.filePath())});
        return;
    }
    std::error_code error;
    // The folder may not exist before the first download. A failure is ignored, and the open is
    // tried regardless.
    std::filesystem::create_directories(modelsDirectoryPath(), error);
    NSWorkspace::shared().openURL(URL::fileURL(modelsDirectoryPath()));
}

// Follows defaultModel, not selectedModel, so a battery override does not move the user's choice
// in the list. Gives 0 when the model is not found, even for an empty list, so callers must not
// take the index as proof of an entry.
int ModelRepository::indexOfSelectedModel() const {
    const auto models = availableModels();
    const auto it = std::find(models.begin(), models.end(), defaultModel());
    return it == models.end() ? 0 : static_cast<int>(it - models.begin());
}

void ModelRepository::setIndexOfSelectedModel(int index) {
    const auto models = availableModels();
    if (index < 0 || index >= static_cast<int>(models.size())) {
        if (verboseLogging())
            Log::log(LogLevel::debug, [index] { return "No model at index " + std::to_string(index); });
        return;
    }
    // The announcements go out before the store and didChangeValue after it, so that observers can
    // see both the old and the new index.
    objectWillChange().send();
    willChangeValue("indexOfSelectedModel");
    setStoredSelectedModel(models[static_cast<std::size_t>(index)].key());
    // The adapter was chosen for the previous model. It is removed before the reset below, which
    // would otherwise read it for the new one.
    MainAppPreferences::sharedInstance().removeValue(ModelPreferenceKeys::selectedAdapter);
    didChangeValue("indexOfSelectedModel");
    resetCompletionManager();
}

std::optional<std::string> ModelRepository::selectedAdapter() {
    return MainAppPreferences::sharedInstance().storedString(ModelPreferenceKeys::selectedAdapter);
}

void ModelRepository::setSelectedAdapter(std::optional<std::string> adapter) {
    objectWillChange().send();
    willChangeValue("selectedAdapter");
    MainAppPreferences::sharedInstance().setValue(adapter, ModelPreferenceKeys::selectedAdapter);
    didChangeValue("selectedAdapter");
    resetCompletionManager();
}

std::vector<std::string> ModelRepository::keyPathsForValuesAffecting(std::string_view key) const {
    // Observers of currentModelAvailable are told whenever indexOfSelectedModel changes, so no
    // method has to announce it separately.
    if (key == "currentModelAvailable") return {"indexOfSelectedModel"};
    return {};
}

void ModelRepository::refreshAvailableModels() {
    objectWillChange().send();
    // The stored key does not change here, but its place in the new list can, and whether its file
    // is present is looked at again through the dependent key.
    willChangeValue("indexOfSelectedModel");
    loadedModels_ = loadAvailableModels();
    didChangeValue("indexOfSelectedModel");
}

void ModelRepository::loadModelsAndRepairSelection() {
    // Has to come first: repairSelection judges the stored key by the loaded list, and without it
    // would see only the recommendation candidates.
    refreshAvailableModels();
    repairSelection();
    updateStatusItemButton();
}

void ModelRepository::setDownloadTask(std::shared_ptr<ModelDownloadTask> task) {
    willChangeValue("downloadTask");
    downloadTask = std::move(task);
    didChangeValue("downloadTask");
}

// Returns null without starting anything when the model is already there, has no usable address or
// its folder cannot be made. Otherwise the progress belongs to the new task, which becomes the
// tracked one.
std::shared_ptr<Progress> ModelRepository::downloadModel(const ModelSpec& modelInfo) {
    if (modelInfo.isDownloaded()) return nullptr;
    ModelSpec file = modelInfo;
    file.adapter.reset();
    const std::filesystem::path destination = file.filePath();
    const auto address = modelInfo.downloadURL();
    const auto url = address ? URL::string(*address) : std::nullopt;
    if (!url) {
        if (verboseLogging()) Log::log(LogLevel::debug, [&] { return "No download address for " + modelInfo.key(); });
        return nullptr;
    }
    std::error_code error;
    std::filesystem::create_directories(destination.parent_path(), error);
    if (error) {
        if (verboseLogging()) {
            Log::log(LogLevel::debug, [&] { return "The models folder cannot be made: " + error.message(); });
        }
        return nullptr;
    }
    // Best effort: some file systems keep no such mark.
    setExcludedFromBackup(destination.parent_path(), true);

    auto task = DownloadAndRenameTask::make(
        *url, destination, [modelInfo](DownloadAndRenameTask& finished, const std::optional<NSError>& failure) {
            // The completion moves to the main queue, where the repository's state is changed, and
            // the captured pointer keeps the task alive until then.
            mainQueue().enqueue([task = finished.shared_from_this(), failure, modelInfo] {
                ModelRepository::shared().downloadFinished(task, failure, modelInfo);
            });
        });
    // Reached only once a task exists, so an early return above leaves the message of the previous
    // failure in place.
    objectWillChange().send();
    lastDownloadErrorModelIdentifier.reset();
    willChangeValue("lastDownloadErrorMessage");
    lastDownloadErrorMessage.reset();
    didChangeValue("lastDownloadErrorMessage");
    // A download still running goes on untracked; its end is ignored.
    if (downloadTask) untrackedDownloads_.push_back(downloadTask);
    setDownloadTask(task);
    return task->progress;
}

std::optional<std::string> ModelRepository::downloadErrorMessage(const ModelSpec& modelInfo) const {
    // With no failure recorded the identifier is null and differs from every model's. A message
    // also stops showing once the file is there, however it arrived.
    if (lastDownloadErrorModelIdentifier != modelInfo.identifier || modelInfo.isDownloaded()) return std::nullopt;
    return lastDownloadErrorMessage;
}

std::string ModelRepository::downloadFailureMessage(const NSError& error) {
    return "The model download failed: " + error.localizedDescription() +
           "\nPlease check your internet connection and try again.";
}

std::int64_t ModelRepository::downloadDurationMinutes(double elapsedSeconds) {
    // Halves round up: 90 seconds give 2 minutes, while 29 seconds give 0.
    return static_cast<std::int64_t>(std::llround(elapsedSeconds / 60));
}

std::int64_t ModelRepository::downloadSpeedMBPerSecond(std::int64_t bytes, double elapsedSeconds) {
    // The elapsed time comes from the wall clock, which can be set back during a download; zero,
    // negative and NaN times give 0 instead of a meaningless speed.
    if (!(elapsedSeconds > 0)) return 0;
    auto speed = static_cast<std::int64_t>(static_cast<double>(bytes) / elapsedSeconds / 1048576.0);
    // Slow speeds keep their whole number and faster ones go to the nearest ten: 100 MiB in 4
    // seconds gives 25, while in 3 seconds it gives 33.3, cut to 33 and rounded to 30.
    if (speed >= 31) speed = std::llround(static_cast<double>(speed) / 10) * 10;
    return speed;
}

std::int64_t ModelRepository::modelSizeMB(std::int64_t bytes) {
    return std::llround(static_cast<double>(bytes) / 1048576.0);
}

void ModelRepository::downloadFinished(const std::shared_ptr<DownloadAndRenameTask>& task,
                                       const std::optional<NSError>& error, const ModelSpec& modelInfo) {
    // Converted to the base type so that the comparisons below are between pointers of the same
    // type as the stored tasks.
    const auto* finished = static_cast<const ModelDownloadTask*>(task.get());
    std::erase_if(untrackedDownloads_, [&](const auto& untracked) { return untracked.get() == finished; });
    // A download that was replaced by a newer one ends here: it changes neither the error message
    // nor the tracked task, and sends no event.
    if (!downloadTask || downloadTask.get() != finished) return;
    objectWillChange().send();
    // The task parameter still holds the object, so its start date and byte count can be read
    // further down.
    setDownloadTask(nullptr);
    willChangeValue("lastDownloadErrorMessage");
    if (error) {
        lastDownloadErrorModelIdentifier = modelInfo.identifier;
        lastDownloadErrorMessage = downloadFailureMessage(*error);
    } else {
        lastDownloadErrorModelIdentifier.reset();
        lastDownloadErrorMessage.reset();
    }
    didChangeValue("lastDownloadErrorMessage");

    const double elapsed = Date::now().timeIntervalSince1970 - task->startDate.timeIntervalSince1970;
    const std::int64_t bytes = task->countOfBytesReceived();
    const Locale locale = Locale::current();
    AnalyticsAttributes attributes{
        {"model", modelInfo.key()},
        {"success", !error.has_value()},
        {"durationMinutes", downloadDurationMinutes(elapsed)},
        {"speedMBPerSecond", downloadSpeedMBPerSecond(bytes, elapsed)},
        {"locale", locale.identifier()},
        {"localeLanguage", SystemProperties::languageCode().value_or("(nil)")},
        {"localeRegion", locale.regionCode().value_or("(nil)")},
    };
    // Left out when the size is unknown, so that a missing figure is not reported as 0.
    if (modelInfo.size) attributes.emplace("modelSizeMB", modelSizeMB(*modelInfo.size));
    AnalyticsWrapper::logEvent("ModelRepository.downloadCompleted", attributes, AnalyticsWrapper::Flags(), 1.0);

    if (error) return;
    // The list is reloaded before the comparison, because selectedModel looks its model up there.
    // A battery override whose file has just arrived counts as selected from here on.
    refreshAvailableModels();
    // A download of some other model leaves the running manager alone.
    if (selectedModel().key() == modelInfo.key()) resetCompletionManager();
}

// Hands back the previous maker so that the caller can restore it. Nothing is built here; the new
// maker is first used at the next resetCompletionManager, which returns false while none is set.
ModelRepository::CompletionManagerMaker ModelRepository::installCompletionManagerMaker(CompletionManagerMaker maker) {
    return std::exchange(shared().completionManagerMaker_, std::move(maker));
}

}  // namespace quillet
