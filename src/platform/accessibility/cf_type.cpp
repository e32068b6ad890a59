#include "platform/accessibility/cf_type.h"

#include <cmath>
#include <limits>

namespace quillet {

double CFNumber::doubleValue() const {
    if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
    return std::get<double>(value);
}

std::int64_t CFNumber::int64Value() const {
    if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
    // Another application's number may be anything: no conversion outside the range.
    const double d = std::get<double>(value);
    if (!std::isfinite(d)) return 0;
    if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

}  // namespace quillet
