/*
 * Walks the candidates once in their given order, which acts as the ranking, and keeps those the
 * memory allows. A second pass over that result weighs disk space, so that a model which can be
 * used or fetched now wins over the plain ideal.
 */
#include "models/model_recommendation.h"

#include <algorithm>
#include <stdexcept>

namespace quillet {

ModelRecommendation ModelRecommendation::recommend(const std::vector<ModelRecommendationCandidate>& candidates,
                                                   CPUTier tier, double memoryGB) {
    if (candidates.empty()) throw std::invalid_argument("no model candidates to recommend from");
    ModelRecommendation result;
    const ModelRecommendationCandidate* ideal = nullptr;
    for (const auto& candidate : candidates) {
        if (candidate.minimumMemoryGB > memoryGB) continue;
        result.suitableModels.push_back(candidate.model);
        // A model above the tier stays suitable but is marked: a candidate asking for 12 GiB and
        // the high tier is listed on a standard machine with 16 GiB, yet cannot become the ideal.
        if (candidate.recommendedCPUTier > tier) {
            result.cpuMismatchedModels.insert(candidate.model.key());
        } else if (!ideal) {
            ideal = &candidate;
        }
    }
    // The last candidate of the whole list needs the least, so it is the fallback.
    result.ideal = ideal ? ideal->model : candidates.back().model;
    return result;
}

ModelSpec ModelRecommendation::bestFittingModel(std::optional<std::uint64_t> freeDiskSpace) const {
    constexpr std::uint64_t kSpare = 2147483648ull;
    for (const ModelSpec& model : suitableModels) {
        if (cpuMismatchedModels.contains(model.key())) continue;
        if (model.isDownloaded() || !model.size) return model;
        // A negative size counts as zero; cast to unsigned it would become a huge number, and the
        // sum below could wrap round to a small one.
        const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(*model.size, 0));
        if (freeDiskSpace && *freeDiskSpace >= size + kSpare) return model;
    }
    return ideal;
}

std::vector<std::string> ModelRecommendation::keys(const std::vector<ModelRecommendationCandidate>& candidates) {
    std::vector<std::string> out;
    for (const auto& candidate : candidates) out.push_back(candidate.model.key());
    return out;
}

std::vector<ModelSpec> ModelRecommendation::models(const std::vector<ModelRecommendationCandidate>& candidates) {
    std::vector<ModelSpec> out;
    for (const auto& candidate : candidates) out.push_back(candidate.model);
    return out;
}

}  // namespace quillet
