// Reading values out of other applications' texts (settings files, zoom labels): the same
// trimming and the same strict number reading everywhere.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace quillet {

inline std::string_view trimSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The whole text as a decimal number, without a locale; none when anything is left over.
inline std::optional<double> parseDecimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace quillet
