// Decimal texts of doubles as reports and cache keys write them.
#pragma once

#include <string>

namespace quillet {

// The shortest text that reads back to the same double, always with a fractional part or an
// exponent: 2.0, 12.5, 1e-07. Non-finite values give "nan", "inf" and "-inf".
std::string shortestDecimalText(double value);

// A fixed number of digits after the point, as printf's "%.Nf" writes it.
std::string fixedDecimalText(double value, int digits);

}  // namespace quillet
