// FTM: the fuzzy text-field matcher of the typing-history collector: tells whether a newly focused
// field is one the user typed in a short while ago, by the field's identity clues, then by the
// similarity of the texts, and (below full confidence) by a weighted score of layout and text. The
// earlier-input selection compares texts with its threshold and analyser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/similarity/compression_based_similarity.h"
#include "platform/geometry.h"
#include "preferences/user_defaults_object_type.h"
#include "storage/previous_input_values.h"

namespace quillet {

template <ObservablePreferenceValue T>
class PreferenceObserver;
class TextFieldSnapshot;

class FTM {
public:
    struct Configuration {
        // The lowest score that selects a candidate; below 1 it also enables the weighted score.
        double minimumConfidence = 1.0;
        // Seconds after its last update that a recent snapshot can still be matched.
        double maxTimeWindow = 3600;
        double textContentWeight = 0.6;
        double uiPropertiesWeight = 0.4;
        // The compression similarity at which two texts count as the same; none compares no texts.
        std::optional<double> deepMatchThreshold = 0.8;
        // The level the analyser is built with (matching uses the analyser's own).
        std::int32_t compressionLevel = 3;
    };

    struct NoMatch {
        friend bool operator==(const NoMatch&, const NoMatch&) = default;
    };
    // An identity clue: the same field; scores 1.
    struct SameField {
        friend bool operator==(const SameField&, const SameField&) = default;
    };
    struct TextMatch {
        double similarity;
        friend bool operator==(const TextMatch&, const TextMatch&) = default;
    };
    struct Weighted {
        double score;
        friend bool operator==(const Weighted&, const Weighted&) = default;
    };
    using MatchResult = std::variant<NoMatch, SameField, TextMatch, Weighted>;

    FTM(Configuration config, CBS analyzer) : configuration(config), deepAnalyzer(analyzer) {}

    // The collector's matcher: full confidence only, an hour, compression at level 3.
    static FTM collectorMatcher();

    const Configuration configuration;
    const CBS deepAnalyzer;

    // The recent snapshot the new one continues, or none. Among equal scores the earlier wins.
    std::shared_ptr<TextFieldSnapshot> findBestMatch(
        TextFieldSnapshot& newSnapshot, const std::vector<std::shared_ptr<TextFieldSnapshot>>& recentSnapshots) const;
    // May fill either snapshot's text profile.
    MatchResult match(TextFieldSnapshot& newSnapshot, TextFieldSnapshot& candidate) const;

    static bool isSameField(const TextFieldSnapshot& newSnapshot, const TextFieldSnapshot& candidate);
    static double frameSimilarity(const CGRect& a, const CGRect& b);
    static double uiPropertiesSimilarity(const TextFieldSnapshot& a, const TextFieldSnapshot& b);
    static double textContentSimilarity(const TextFieldSnapshot& a, const TextFieldSnapshot& b);
    // Leading and trailing characters on which two texts agree, counted independently.
    static std::size_t commonPrefixLength(std::string_view a, std::string_view b);
    static std::size_t commonSuffixLength(std::string_view a, std::string_view b);

    // Whether texts are compared by their fingerprints at all; the earlier-input selection
    // reads the same setting for its near-duplicate removal, so storage keeps the observer.
    static PreferenceObserver<bool>& fingerprintMatchingEnabled();

    // What the earlier-input selection compares the current text with.
    PreviousInputMatcher previousInputMatcher() const { return {configuration.deepMatchThreshold, deepAnalyzer}; }
};

}  // namespace quillet
