// AnalyticsAdapter: one back end of the analytics entry point (the log, the crash reporter's
// breadcrumbs, the product's own service). Adapters are called on whatever thread logs an
// event, possibly several at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "analytics/analytics_value.h"
#include "analytics/analytics_wrapper.h"

namespace quillet {

class AnalyticsAdapter {
public:
    virtual ~AnalyticsAdapter() = default;

    // Constant for the adapter; names its switch-off preference.
    virtual std::string identifier() const = 0;
    virtual void start(const std::optional<std::string>& /*deviceGUID*/) {}
    virtual void setEnabled(bool /*on*/) {}
    virtual void logEvent(std::string_view name, const std::optional<AnalyticsAttributes>& attributes,
                          AnalyticsWrapper::Flags flags) = 0;
};

}  // namespace quillet
