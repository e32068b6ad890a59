// NSLocalizedString: the English string table of the bundle, resources/strings/en.json, whose
// entries hold the English value and the translator's note ({"key": {"value": ..., "comment":
// ...}}); a key the table lacks gives the key. Formats are filled after the lookup by
// stringWithFormat: %@ and %1$@ (and so on) take strings, %d and %1$d integers, %% is a percent
// sign; a format asking for more arguments than given fills the rest with nothing. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillet {

std::string NSLocalizedString(std::string_view key, std::string_view comment);

using FormatArgument = std::variant<std::string, std::int64_t>;
std::string stringWithFormat(std::string_view format, const std::vector<FormatArgument>& arguments);

}  // namespace quillet
