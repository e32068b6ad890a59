// Making field text comparable and usable in prompts (invisible characters, list markers, line breaks),
// and the small string and byte helpers the completion path and the history queries share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillet {

// Field text as prompts and comparisons use it: invisible characters dropped, non-breaking spaces made
// plain, list markers written as tabs and "- ", line-break runs before bullets collapsed.
std::string normalizedForPrompt(std::string_view text);

// The text without white space and newlines at either end; none when nothing remains.
std::optional<std::string> nonEmptyTrimmed(std::string_view text);

// The texts in order, each kept at its first occurrence only.
std::vector<std::string> uniqued(const std::vector<std::string>& texts);

// Whether `bytes` begins with `prefix`.
bool hasBytePrefix(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix);

// The text with its last scalar replaced by the next scalar value, so that every text beginning with
// `text` sorts at or after it and before the successor. None for empty text or a last scalar of U+10FFFF.
std::optional<std::string> prefixSuccessor(std::string_view text);

// The part after the last "/" of a path or file URL ("/" or "file://" first); a path ending in "/" is
// returned whole; none for anything else.
std::optional<std::string> lastPathComponentOfPath(std::string_view text);

// The folder part of a path or file URL ("/" or "file://" first): the text up to and including its last
// "/" (the whole text when it ends in "/"); none for anything else.
std::optional<std::string> directoryPrefixOfPath(std::string_view text);

}  // namespace quillet
