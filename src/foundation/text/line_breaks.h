// Line breaks of field text: U+000A to U+000D, U+0085, U+2028 and U+2029, a CR LF pair counting as one.
// Positions are byte offsets; the splitters return slices of their argument.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillet {

std::optional<std::size_t> firstLineBreakIndex(std::string_view text);

// For a CR LF pair, the position of the CR.
std::optional<std::size_t> lastLineBreakIndex(std::string_view text);

// The text before the first line break, or all of it.
std::string_view firstLine(std::string_view text);

// (the first line with the breaks after it, the rest) when something follows the breaks; otherwise
// (empty, the whole text).
std::pair<std::string_view, std::string_view> splitAfterFirstLine(std::string_view text);

// (everything before the breaks that precede the last line, those breaks and the last line); otherwise
// (the whole text, empty).
std::pair<std::string_view, std::string_view> splitAtLastLine(std::string_view text);

// Lines split at line feeds, trailing spaces, tabs and carriage returns cut from every line,
// empty lines at both ends dropped, runs of empty lines reduced to one.
std::string tidyLines(std::string_view text);

}  // namespace quillet
