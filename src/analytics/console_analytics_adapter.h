// ConsoleAnalyticsAdapter: writes each event to the program's log at level info, so events
// show up in a diagnostic capture. Exists only while its preference enables it.
#pragma once

#include "analytics/analytics_adapter.h"

namespace quillet {

class ConsoleAnalyticsAdapter final : public AnalyticsAdapter {
public:
    std::string identifier() const override { return "console"; }
    void logEvent(std::string_view name, const std::optional<AnalyticsAttributes>& attributes,
                  AnalyticsWrapper::Flags flags) override;

    // The log line of one event.
    static std::string message(std::string_view name, const std::optional<AnalyticsAttributes>& attributes,
                               AnalyticsWrapper::Flags flags);
};

}  // namespace quillet
