// The attribute names of a correction's analytics events. The values never carry words.
#pragma once

namespace quillet {

struct AutocorrectAnalyticsKeys {
    static constexpr const char* source = "autocorrect_source";
    static constexpr const char* originalLogprob = "autocorrect_original_logprob";
    static constexpr const char* correctedLogprob = "autocorrect_corrected_logprob";
    static constexpr const char* logprobDifference = "autocorrect_logprob_difference";
    static constexpr const char* odds = "autocorrect_odds";
    static constexpr const char* originalProbability = "autocorrect_original_probability";
    static constexpr const char* correctedProbability = "autocorrect_corrected_probability";
};

}  // namespace quillet
