/*
 * Derives a model's key and file names from its parts, looks for its files on disk and holds the
 * fixed list of recommendation candidates. The key and both file names go through one helper, so
 * they differ only in the base name and in what is appended. The download check builds on those
 * file names.
 */
#include "models/model_spec.h"

#include <system_error>

#include "models/model_recommendation.h"
#include "models/model_repository.h"

namespace quillet {

namespace {

std::string withQuantization(const ModelSpec& modelInfo, const std::string& base) {
    std::string name = base;
    // The delimiter goes in only together with a quantization: "m", "-" and "Q8_0" give "m-Q8_0",
    // while without a quantization the base stays as it is.
    if (modelInfo.quantization) name += modelInfo.quantizationDelimiter + *modelInfo.quantization;
    return name;
}

bool fileExists(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload returns false instead of throwing, so a folder that can't be
    // examined counts as holding no file.
    return std::filesystem::exists(path, error);
}

}  // namespace

std::string ModelSpec::key() const {
    std::string key = withQuantization(*this, identifier);
    if (adapter) key += ":" + *adapter;
    return key;
}

std::string ModelSpec::identifierFileName() const { return withQuantization(*this, identifier) + ".gguf"; }

std::string ModelSpec::fileName() const {
    return withQuantization(*this, localIdentifier.value_or(identifier)) + ".gguf";
}

bool ModelSpec::isDownloaded() const { return isDownloaded(ModelRepository::shared().modelsFolderPath()); }

bool ModelSpec::isDownloaded(const std::filesystem::path& modelsFolder) const {
    // The second name is tried only with a local identifier; without one both names are the same.
    const bool model =
        fileExists(modelsFolder / fileName()) || (localIdentifier && fileExists(modelsFolder / identifierFileName()));
    if (!model) return false;
    if (!adapter) return true;
    // The adapter's directory depends on the published identifier, even when the model file is
    // stored under the local one.
    return fileExists(ModelRepository::adapterDirectoryPath(modelsFolder, identifier) / (*adapter + ".gguf"));
}

const std::vector<ModelRecommendationCandidate>& ModelSpec::recommendationCandidates() {
    // Built once, on the first call, so the returned reference stays valid afterwards.
    static const std::vector<ModelRecommendationCandidate> candidates = {
        {{"gemma-4-E4B", std::nullopt, "UD-Q5_K_XL", "-", 6700259616, std::nullopt}, 23.0, CPUTier::veryHigh},
        {{"gemma-4-E2B", std::nullopt, "i1-Q4_K_M", "-", 3467429152, std::nullopt}, 9.0, CPUTier::standard},
        {{"gemma-3-4b-pt", "gemma-3-4b", "i1-Q4_K_M", ".", 2489756704, std::nullopt}, 15.0, CPUTier::high},
        {{"Qwen3-1.7B-Base", "Qwen3-1.7B", "i1-Q4_K_M", ".", 1107409248, std::nullopt}, 9.0, CPUTier::standard},
        {{"gemma-3-1b-pt", "gemma-3-1b", "i1-Q5_K_M", ".", 851344512, std::nullopt}, 0.0, CPUTier::low},
    };
    return candidates;
}

}  // namespace quillet
