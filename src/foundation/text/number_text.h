// Decimal texts of doubles as reports and cache keys write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

// The shortest text that reads back to the same double, always with a fractional part or an
// exponent: 2.0, 12.5, 1e-07. Non-finite values give "nan", "inf" and "-inf".
std::string shortestDecimalText(double value);

// A whole decimal number: an optional "+" or "-", then one or more ASCII digits and nothing
// else, within the signed 64-bit range. None for anything else, white space included.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

// A fixed number of digits after the point, as printf's "%.Nf" writes it.
std::string fixedDecimalText(double value, int digits);

}  // namespace quillet
