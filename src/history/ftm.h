// FTM, the fuzzy text-field matcher of the typing-history collector: tells whether a newly
// focused field is one the user typed in a short while ago. For now it holds what the choice
// of earlier inputs reads of it; the matching itself comes with the collector.
#pragma once

#include <optional>

#include "foundation/similarity/cbs.h"
#include "preferences/user_defaults_object_type.h"
#include "storage/previous_input_values.h"

namespace quillet {

template <ObservablePreferenceValue T>
class PreferenceObserver;

class FTM {
public:
    struct Configuration {
        // The compression similarity at which two texts count as the same; none compares no texts.
        std::optional<double> deepMatchThreshold = 0.8;
    };

    FTM(Configuration config, CBS analyzer) : configuration(config), deepAnalyzer(analyzer) {}

    const Configuration configuration;
    const CBS deepAnalyzer;

    // Whether texts are compared by their fingerprints at all; the earlier-input selection
    // reads the same setting for its near-duplicate removal, so storage keeps the observer.
    static PreferenceObserver<bool>& fingerprintMatchingEnabled();

    // What the earlier-input selection compares the current text with.
    PreviousInputMatcher previousInputMatcher() const { return {configuration.deepMatchThreshold, deepAnalyzer}; }
};

}  // namespace quillet
