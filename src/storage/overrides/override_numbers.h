// The number forms that links and earlier settings give override values in.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillet {

// An optional "+" or "-", then ASCII digits and nothing else, within the signed 64-bit range.
std::optional<std::int64_t> parseOverrideInteger(std::string_view text);
// The whole text as one C-locale strtod literal (decimal or hexadecimal), without leading
// white space; finite values only, since nothing downstream can use an infinity or NaN.
std::optional<double> parseOverrideDouble(std::string_view text);

}  // namespace quillet
