/*
 * Converts a value to JSON or debug text by trying the variant's text, then its integer.
 */
#include "analytics/analytics_value.h"

#include "foundation/debug_description.h"

namespace quillet {

JSONValue AnalyticsValue::jsonValue() const {
    if (const auto* t = text()) return JSONValue(*t);
    if (const auto* i = integer()) return JSONValue(*i);
    // Only the JSON alternative remains here, so the pointer is not null.
    return *other();
}

std::string AnalyticsValue::debugDescription() const {
    if (const auto* t = text()) return quillet::debugDescription(*t);
    if (const auto* i = integer()) return std::to_string(*i);
    return other()->debugDescription();
}

}  // namespace quillet
