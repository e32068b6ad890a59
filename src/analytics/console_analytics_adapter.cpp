/*
 * Turns an event into one line of text and logs it at level info. The text comes from a static
 * function, so it can be checked without a log.
 */
#include "analytics/console_analytics_adapter.h"

#include "diagnostics/logging/log.h"
#include "foundation/debug_description.h"

namespace quillet {

void ConsoleAnalyticsAdapter::logEvent(std::string_view name, const std::optional<AnalyticsAttributes>& attributes,
                                       AnalyticsWrapper::Flags flags) {
    // The lambda captures the arguments by reference, so the text has to be built before this call
    // returns.
    Log::log(LogLevel::info, [&] { return message(name, attributes, flags); });
}

std::string ConsoleAnalyticsAdapter::message(std::string_view name,
                                             const std::optional<AnalyticsAttributes>& attributes,
                                             AnalyticsWrapper::Flags flags) {
    std::string line = "AnalyticsEvent";
    if (flags.rawValue != 0) line += " (flags: " + std::to_string(flags.rawValue) + ")";
    line += ": ";
    line += name;
    // An empty set prints like none.
    if (attributes && !attributes->empty()) {
        line += ":\u2029  ";  // a paragraph separator keeps the attributes on the event's log entry
        line += debugDescription(*attributes);
    }
    return line;
}

}  // namespace quillet
