// Small questions about the end of a text that the emoji triggers, prompt building and
// acceptance ask. Characters are grapheme clusters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/text/unicode.h"

namespace quillet {

// The text without its last n characters; empty when n reaches the character count.
std::string droppingLastCharacters(std::string_view text, std::size_t n);
// The last character; none for an empty text.
std::optional<std::string_view> lastCharacter(std::string_view text);
std::optional<unicode::Scalar> lastUnicodeScalar(std::string_view text);
std::optional<std::uint8_t> lastUTF8Byte(std::string_view text);
// The byte offset at which the last occurrence of the character begins, counted only where it
// is a whole character of the text; none when absent.
std::optional<std::size_t> lastIndexOfCharacter(std::string_view text, std::string_view character);
// Whether the last character holds an emoji modifier, an emoji modifier base or a scalar with
// emoji presentation, or an emoji scalar directly followed by U+FE0F. False for empty text.
bool endsWithEmoji(std::string_view text);

}  // namespace quillet
