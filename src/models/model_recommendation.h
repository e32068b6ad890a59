// The model suggested for this machine: the first candidate whose memory minimum it meets
// and whose tier its chip reaches.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "models/cpu_tier.h"
#include "models/model_description.h"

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

    // The first suitable model the chip is fast enough for that is downloaded, has no known
    // size, or fits the free space with 2 GiB to spare; else the ideal.
    ModelSpec bestFittingModel(std::optional<std::uint64_t> freeDiskSpace) const;

    // The keys and the models of a candidate list, in order.
    static std::vector<std::string> keys(const std::vector<ModelRecommendationCandidate>& candidates);
    static std::vector<ModelSpec> models(const std::vector<ModelRecommendationCandidate>& candidates);
};

}  // namespace quillet
