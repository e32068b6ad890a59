// The model list: the catalogue as the settings show it, the custom files of the models
// folder and the adapters found for every model.
#include <algorithm>
#include <set>
#include <system_error>

#include "foundation/text/unicode.h"
#include "models/model_preference_keys.h"
#include "models/model_repository.h"
#include "preferences/preferences_holder.h"

namespace fs = std::filesystem;

namespace quillet {

namespace {

// A name that stays inside the folder it is joined to.
bool isPlainName(const std::string& name) {
    // Only the whole name ".." is refused, so "a..b" passes. Any "/" is refused, even in
    // "other/../other", which would resolve back inside the folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The names of the folder's entries that are no folders, in a stable order; none when it
// cannot be listed.
std::vector<std::string> fileNamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return names;
    for (const auto& entry : it) {
        std::error_code statusError;
        // The status follows links, so a link to a folder is skipped. A link to nowhere only sets
        // statusError and gives false here, so its name is still listed.
        if (entry.is_directory(statusError)) continue;
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::vector<ModelSpec> ModelRepository::loadAvailableModels() {
    const MainAppPreferences& store = MainAppPreferences::sharedInstance();
    std::vector<ModelSpec> models = ModelSpec::baseModels();
    // An unset switch counts as off.
    if (store.storedBool(ModelPreferenceKeys::showAdditionalModels).value_or(false)) {
        models.insert(models.end(), ModelSpec::additionalModels().begin(), ModelSpec::additionalModels().end());
    }
    if (store.storedBool(ModelPreferenceKeys::showMiniatureModels).value_or(false)) {
        models.insert(models.end(), ModelSpec::miniatureModels().begin(), ModelSpec::miniatureModels().end());
    }
    // Holds both optional catalogues whatever the switches say, so that a file of a hidden model
    // is recognised as that model and keeps its full spec.
    std::vector<ModelSpec> known = ModelSpec::additionalModels();
    known.insert(known.end(), ModelSpec::miniatureModels().begin(), ModelSpec::miniatureModels().end());
    const std::vector<ModelSpec> custom = customModels(models, known);
    models.insert(models.end(), custom.begin(), custom.end());
    // Runs after the custom models have joined, so that they get their adapters too.
    models = fillAvailableAdapters(std::move(models));
    if (const auto selected = store.storedString(ModelPreferenceKeys::selectedModel)) {
        const auto hasKey = [&](const ModelSpec& m) { return m.key() == *selected; };
        // A selected miniature model stays in the list while the miniature switch is off. A key
        // found in neither list adds nothing.
        if (std::none_of(models.begin(), models.end(), hasKey)) {
            const auto& miniature = ModelSpec::miniatureModels();
            if (auto it = std::find_if(miniature.begin(), miniature.end(), hasKey); it != miniature.end()) {
                models.push_back(*it);
            }
        }
    }
    return models;
}

std::vector<ModelSpec> ModelRepository::customModels(const std::vector<ModelSpec>& listed,
                                                     const std::vector<ModelSpec>& known) {
    // Lower-cased names of the files that listed models already stand for. A model with a
    // localIdentifier can lie in the folder under either of two names, so both go in.
    std::set<std::string> accounted;
    for (const ModelSpec& modelInfo : listed) {
        accounted.insert(unicode::lowercased(modelInfo.fileName()));
        if (modelInfo.localIdentifier) accounted.insert(unicode::lowercased(modelInfo.identifierFileName()));
    }
    const auto byFileName = ModelSpec::specsByFileName(known);
    std::vector<ModelSpec> custom;
    // Two files can resolve to one known spec: "Qwen3-0.6B.i1-Q5_K_M.gguf" and
    // "qwen3-0.6b-base.i1-Q5_K_M.gguf" share the key "Qwen3-0.6B-Base.i1-Q5_K_M", and only the
    // first is kept.
    std::set<std::string> keys;
    for (const std::string& name : fileNamesIn(modelsDirectoryPath())) {
        // The extension is matched as written: "model.GGUF" is no model file. A bare
        // ".gguf" names nothing.
        if (!name.ends_with(".gguf") || name.size() == 5) continue;
        if (accounted.contains(unicode::lowercased(name))) continue;
        ModelSpec modelInfo = ModelSpec::customModel(name, byFileName);
        if (keys.insert(modelInfo.key()).second) custom.push_back(std::move(modelInfo));
    }
    // Sorted again by key, because a known spec's key can differ from the name of the file that
    // led to it.
    std::sort(custom.begin(), custom.end(), [](const ModelSpec& a, const ModelSpec& b) { return a.key() < b.key(); });
    return custom;
}

std::vector<std::string> ModelRepository::adapterNames(const std::string& identifier) {
    std::vector<std::string> names;
    // The identifier becomes a folder name, so one that could lead elsewhere gives no adapters.
    if (!isPlainName(identifier)) return names;
    for (const std::string& name : fileNamesIn(adapterDirectoryPath(identifier))) {
        // Five is the length of ".gguf": "tone.gguf" becomes "tone", and a bare ".gguf" is
        // dropped.
        if (name.ends_with(".gguf") && name.size() > 5) names.push_back(name.substr(0, name.size() - 5));
    }
    return names;
}

std::vector<ModelSpec> ModelRepository::fillAvailableAdapters(std::vector<ModelSpec> modelInfos) {
    for (ModelSpec& modelInfo : modelInfos) {
        modelInfo.availableAdapters = adapterNames(modelInfo.identifier);
        // Cutting the extension can change the order: "a-b.gguf" sorts before "a.gguf" because "-"
        // precedes ".", yet "a" sorts before "a-b".
        std::sort(modelInfo.availableAdapters.begin(), modelInfo.availableAdapters.end());
    }
    return modelInfos;
}

}  // namespace quillet
