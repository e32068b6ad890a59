// What the visual text aligner records when it is asked for debug output: where its images go,
// and a record of each entry's work with a short textual report for developers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace quillet {

// Debug output of one alignment: every image goes into `directory`, named `prefix` and a
// suffix of its own.
struct DOC {
    std::filesystem::path directory;
    std::string prefix;
};

namespace VTA {

// One evaluated font size of the size search.
struct EvaluationResult {
    int size = 0;
    CGFloat confidence = 0;
    int offset = 0;
    int renderedHeight = 0;
    bool isDarkMode = false;
    friend bool operator==(const EvaluationResult&, const EvaluationResult&) = default;
};

// The size search's record. A path is present only when its file was written.
struct AlignmentDebugInfo {
    std::optional<std::filesystem::path> screenshotPath;
    std::optional<std::filesystem::path> bestRenderedPath;
    std::optional<std::filesystem::path> sideBySidePath;
    std::optional<CGFloat> scale;
    std::optional<CGFloat> startValue;
    std::optional<CGFloat> minFactor;
    std::optional<CGFloat> maxFactor;
    std::optional<int> minSize;
    std::optional<int> maxSize;
    std::optional<std::vector<int>> searchOrder;
    std::optional<std::vector<EvaluationResult>> evaluationResults;
    std::optional<int> detectedSize;
    bool shortCircuit = false;
    std::optional<std::string> error;

    // Labelled lines joined by "\n", each only when its fields are present.
    std::string description() const;
};

// The single-size alignment's record, with the measures of its one match.
struct DebugInfo {
    std::optional<std::filesystem::path> screenshotPath;
    std::optional<std::filesystem::path> renderedPath;
    std::optional<std::filesystem::path> inputColumnPath;
    std::optional<std::filesystem::path> referenceColumnPath;
    std::optional<std::filesystem::path> normalizedInputPath;
    std::optional<std::filesystem::path> normalizedReferencePath;
    std::optional<std::filesystem::path> resultVisualizationPath;
    std::optional<std::filesystem::path> sideBySidePath;
    std::optional<int> inputColumnHeight;
    std::optional<int> referenceColumnHeight;
    std::optional<CGFloat> scale;
    std::optional<int> offset;
    std::optional<CGFloat> residual;            // SSE
    std::optional<CGFloat> normalizedResidual;  // MSE
    std::optional<CGFloat> residualNorm;        // RMSE
    std::optional<CGFloat> variance;            // SS_tot
    std::optional<CGFloat> quality;             // R², at least 0
    std::optional<CGFloat> confidence;          // 1 - RMSE, at least 0
    std::optional<bool> isInverted;
    std::optional<std::vector<CGFloat>> allResiduals;
    std::optional<std::string> error;

    std::string description() const;
};

}  // namespace VTA
}  // namespace quillet
