#include "platform/accessibility/cf_type.h"

namespace quillet {

double CFNumber::doubleValue() const {
    if (const auto* i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
    return std::get<double>(value);
}

std::int64_t CFNumber::int64Value() const {
    if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
    return static_cast<std::int64_t>(std::get<double>(value));
}

}  // namespace quillet
