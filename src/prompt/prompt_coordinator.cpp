/*
 * Answers the host lookup through the shared URL helper and writes the prompt's date sentence.
 */
#include "prompt/prompt_coordinator.h"

#include <cmath>

#include "foundation/identifiers/date_formatter.h"
#include "prompt/prompt_tuning.h"

namespace quillet {

std::optional<std::string> PromptCoordinator::hostDomain(std::string_view url) { return urlHostDomain(url); }

std::string PromptCoordinator::dateLine(Date date) {
    const double interval = PromptTuning::shared().dateLineRoundingInterval;
    // With an interval of 300, both 1000 and 1100 seconds become 900, so calls within one interval
    // share a date.
    const Date rounded{interval * std::floor(date.timeIntervalSince1970 / interval)};
    return "Today is " + SharedDateFormatters::date().string(rounded) + ". The current time is " +
           SharedDateFormatters::time().string(rounded) + ".";
}

}  // namespace quillet
