// Bytes as lower-case hexadecimal text and back (the platform's Data.hexString and
// Data(hexString:) conveniences), and the digit helpers every hexadecimal text uses.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/bytes.h"

namespace quillet {

// The value of one hexadecimal digit (either case), or -1 for any other character.
constexpr int hexDigitValue(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
    return -1;
}
constexpr bool isHexDigit(char32_t c) { return hexDigitValue(c) >= 0; }
// A character that is a byte of text (char) may be negative: it is no digit either way.
constexpr int hexDigitValue(char c) { return hexDigitValue(static_cast<char32_t>(static_cast<unsigned char>(c))); }
constexpr bool isHexDigit(char c) { return hexDigitValue(c) >= 0; }

// The digit of the low four bits of `value`.
constexpr char lowerHexDigit(unsigned value) { return "0123456789abcdef"[value & 0xF]; }
constexpr char upperHexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0xF]; }

// Two lower-case digits per byte, in byte order, no separator.
std::string hexString(std::span<const std::uint8_t> bytes);

// Pairs of hexadecimal digits (either case) to bytes; none for an odd length or any other character.
std::optional<Bytes> fromHexString(std::string_view text);

}  // namespace quillet
