#include "models/model_recommendation.h"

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

}  // namespace quillet
