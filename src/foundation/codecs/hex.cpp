/*
 * Converts bytes to hexadecimal text and back, two digits per byte with the high four bits first,
 * using the digit helpers from the header.
 */
#include "foundation/codecs/hex.h"

namespace quillet {

std::string hexString(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text.push_back(lowerHexDigit(b >> 4));
        text.push_back(lowerHexDigit(b));
    }
    return text;
}

std::optional<Bytes> fromHexString(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    Bytes bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        // hexDigitValue gives -1 for a non-digit, so this comes before the shift; "Cd" then gives
        // 12 << 4 | 13 = 205.
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

}  // namespace quillet
