// The model suggested for this machine: the first candidate whose memory minimum it meets
// and whose tier its chip reaches.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "models/cpu_tier.h"
#include "models/model_spec.h"

namespace quillet {

struct ModelRecommendationCandidate {
    ModelSpec model;
    double minimumMemoryGB = 0;  // GiB of physical memory below which it is not suggested
    CPUTier recommendedCPUTier;  // the least tier at which it runs well
};

struct ModelRecommendation {
    ModelSpec ideal;
    std::vector<ModelSpec> suitableModels;      // memory minimum met, in candidate order
    std::set<std::string> cpuMismatchedModels;  // keys of suitable models above the tier

    // Throws std::invalid_argument for an empty candidate list.
    static ModelRecommendation recommend(const std::vector<ModelRecommendationCandidate>& candidates, CPUTier tier,
                                         double memoryGB);
};

}  // namespace quillet
