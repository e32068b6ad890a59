// The folders of the model subsystem and the start-up tidying of the models folder.
#include <atomic>
#include <system_error>

#include "diagnostics/logging/log.h"
#include "foundation/locked.h"
#include "foundation/text/text_normalization.h"
#include "models/model_preference_keys.h"
#include "models/model_repository.h"
#include "platform/system/bundle.h"
#include "platform/system/directories.h"
#include "platform/system/files.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"

namespace fs = std::filesystem;

namespace quillet {

namespace {

// Names of ours inside the models and caches folders.
constexpr const char* kModelsFolderName = "Models";
constexpr const char* kDerivedFolderName = "Derived";
// The former adapters folder (A), merged into the adapters folder (B), whose model folders
// may still hold a stale prepared file (F).
constexpr const char* kFormerAdaptersFolderName = "LoRA";
constexpr const char* kStalePreparedFileName = "adapter.prepared";
// The former folder of derived files inside the models folder (C) and its stale file (G).
constexpr const char* kFormerDerivedFolderName = "Caches";
constexpr const char* kStaleDerivedFileName = "personalization.table";
// Fallbacks when a standard folder cannot be found.
constexpr const char* kModelsFallback = "~/.local/share/app.quillet.Quillet/Models";
constexpr const char* kLegacyModelsFallback = "~/.cache/app.quillet.Quillet/Models";
constexpr const char* kDerivedFallback = "~/.cache/app.quillet.Quillet/Derived";

Locked<std::optional<fs::path>>& directoryOverride() {
    static Locked<std::optional<fs::path>> folder;
    return folder;
}

void logFailure(const char* what, const std::error_code& error) {
    if (!error || !ModelRepository::verboseLogging()) return;
    Log::log(LogLevel::debug, [&] { return std::string("Models folder: could not ") + what + ": " + error.message(); });
}

}  // namespace

bool ModelRepository::verboseLogging() {
    static auto observer = PreferenceObserver<bool>::makeBoolObserver(ModelPreferenceKeys::verboseLogging, false);
    return observer->value();
}

namespace {

// A standard folder of the program, or the fallback when the folder is unknown.
fs::path programFolder(SearchPathDirectory directory, const char* subfolder, const char* fallback) {
    const fs::path base = FileManager::defaultManager().url(directory);
    if (base.empty() || !base.is_absolute()) return expandTilde(fallback);
    return expandTilde(base.string()) / kBundleIdentifier / subfolder;
}

// The user's models folder, when the setting names an absolute path.
std::optional<fs::path> chosenModelsFolder() {
    const auto setting =
        MainAppPreferences::sharedInstance().storedString(ModelPreferenceKeys::modelsDirectoryOverride);
    if (!setting) return std::nullopt;
    const auto trimmed = nonEmptyTrimmed(*setting);
    if (!trimmed) return std::nullopt;
    fs::path folder = expandTilde(*trimmed);
    // A relative path would put the models wherever the process happens to run.
    if (!folder.is_absolute()) {
        Log::log(LogLevel::error, "The chosen models folder is not an absolute path; the default folder is used");
        return std::nullopt;
    }
    return folder;
}

bool isDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

bool entryExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

void removeFileIfPresent(const fs::path& path) {
    std::error_code error;
    if (fs::is_regular_file(fs::symlink_status(path, error))) fs::remove(path, error);
    logFailure("remove a stale file", error);
}

bool isEmptyDirectory(const fs::path& path) {
    std::error_code error;
    return fs::is_empty(path, error) && !error;
}

// Moves what `from` holds and `to` lacks into `to`, one level into folders both hold;
// nothing in `to` is replaced. Whether `from` is empty afterwards.
bool mergeInto(const fs::path& from, const fs::path& to, bool descend) {
    std::error_code error;
    fs::directory_iterator it(from, error);
    if (error) {
        logFailure("list a folder", error);
        return false;
    }
    std::vector<fs::path> entries;
    for (const auto& entry : it) entries.push_back(entry.path());
    for (const fs::path& entry : entries) {
        const fs::path target = to / entry.filename();
        if (!entryExists(target)) {
            fs::rename(entry, target, error);
            logFailure("move an entry", error);
        } else if (descend && isDirectory(entry) && isDirectory(target)) {
            if (mergeInto(entry, target, false)) {
                fs::remove(entry, error);
                logFailure("remove an emptied folder", error);
            }
        }
    }
    return isEmptyDirectory(from);
}

}  // namespace

fs::path ModelRepository::modelsDirectoryPath() {
    if (auto folder = directoryOverride().value()) return *folder;
    static const fs::path folder = [] {
        if (auto chosen = chosenModelsFolder()) return *chosen;
        return programFolder(SearchPathDirectory::applicationSupport, kModelsFolderName, kModelsFallback);
    }();
    return folder;
}

void ModelRepository::setModelsDirectoryPath(std::optional<fs::path> folder) {
    directoryOverride().withLock([&](std::optional<fs::path>& f) { f = std::move(folder); });
}

fs::path ModelRepository::legacyModelsDirectoryPath() {
    static const fs::path folder = programFolder(SearchPathDirectory::caches, kModelsFolderName, kLegacyModelsFallback);
    return folder;
}

fs::path ModelRepository::cacheDirectoryPath() {
    static const fs::path folder = programFolder(SearchPathDirectory::caches, kDerivedFolderName, kDerivedFallback);
    return folder;
}

fs::path ModelRepository::adapterDirectoryPath(const std::string& identifier) {
    return adapterDirectoryPath(modelsDirectoryPath(), identifier);
}

fs::path ModelRepository::adapterDirectoryPath(const fs::path& modelsFolder, const std::string& identifier) {
    return modelsFolder / kAdaptersFolderName / identifier;
}

void ModelRepository::migrateLegacyModelsDirectory() {
    if (chosenModelsFolder()) return;
    const fs::path legacy = legacyModelsDirectoryPath();
    const fs::path models = modelsDirectoryPath();
    if (!isDirectory(legacy) || entryExists(models)) return;
    if (std::error_code error = createDirectories(models)) {
        logFailure("create the models folder", error);
        return;
    }
    setExcludedFromBackup(models, true);
    std::error_code error;
    fs::directory_iterator it(legacy, error);
    if (error) {
        logFailure("list the former models folder", error);
        return;
    }
    std::vector<fs::path> entries;
    for (const auto& entry : it) entries.push_back(entry.path());
    for (const fs::path& entry : entries) {
        const std::string name = entry.filename().string();
        if (!name.ends_with(".gguf") || entryExists(models / name)) continue;
        fs::rename(entry, models / name, error);
        logFailure("move a model file", error);
    }
}

void ModelRepository::consolidateModelSubfolders() {
    const fs::path models = modelsDirectoryPath();
    const fs::path former = models / kFormerAdaptersFolderName;
    const fs::path adapters = models / kAdaptersFolderName;
    if (!isDirectory(former)) return;
    std::error_code error;
    if (!entryExists(adapters)) {
        fs::rename(former, adapters, error);
        if (error) {
            logFailure("rename the former adapters folder", error);
            return;
        }
    } else if (mergeInto(former, adapters, true)) {
        fs::remove(former, error);
        logFailure("remove the former adapters folder", error);
    } else {
        // Files the adapters folder already holds under the same name stay where they are.
        Log::log(LogLevel::info, "The former adapters folder keeps entries the adapters folder already has");
    }
    fs::directory_iterator it(adapters, error);
    if (error) {
        logFailure("list the adapters folder", error);
        return;
    }
    for (const auto& entry : it) removeFileIfPresent(entry.path() / kStalePreparedFileName);
}

void ModelRepository::removeStaleModelFiles() {
    const MainAppPreferences& store = MainAppPreferences::sharedInstance();
    if (store.storedBool(ModelPreferenceKeys::modelFoldersTidied).value_or(false)) return;
    const fs::path former = modelsDirectoryPath() / kFormerDerivedFolderName;
    std::error_code error;
    const bool isCacheFolder = fs::weakly_canonical(former, error) == fs::weakly_canonical(cacheDirectoryPath(), error);
    if (!isCacheFolder) {
        fs::directory_iterator it(former, error);
        if (!error) {
            for (const auto& entry : it) removeFileIfPresent(entry.path() / kStaleDerivedFileName);
        }
    }
    store.setBool(true, ModelPreferenceKeys::modelFoldersTidied);
}

void ModelRepository::removeDownloadLeftovers() {
    std::error_code error;
    // A download cut off by a crash leaves its hidden ".part" file beside the models, or its
    // file in the temporary folder; a running one cannot exist before the repository does.
    const struct {
        fs::path folder;
        bool (*matches)(const std::string&);
    } places[] = {
        {modelsDirectoryPath(),
         [](const std::string& name) { return name.size() > 6 && name.front() == '.' && name.ends_with(".part"); }},
        {FileManager::defaultManager().url(SearchPathDirectory::temporary),
         [](const std::string& name) { return name.starts_with("quillet-download-"); }},
    };
    for (const auto& place : places) {
        fs::directory_iterator it(place.folder, error);
        if (error) continue;
        for (const auto& entry : it) {
            if (entry.is_regular_file(error) && place.matches(entry.path().filename().string())) {
                removeFileIfPresent(entry.path());
            }
        }
    }
}

void ModelRepository::excludeModelsDirectoryFromBackup() {
    const fs::path models = modelsDirectoryPath();
    if (isDirectory(models) && !isExcludedFromBackup(models)) setExcludedFromBackup(models, true);
}

}  // namespace quillet
