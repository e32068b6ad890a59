/*
 * Converts bytes to padded base64 and back, three bytes to four characters at a time, with one
 * alphabet string behind both directions. The decoding table is computed from that string at
 * compile time. Lenient decoding filters the text first and then runs the same strict loop, so its
 * length and padding rules are equally firm.
 */
#include "foundation/codecs/base64.h"

#include <array>

namespace quillet {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    // Stops at 64, so the string's closing NUL keeps its -1. The cast matters where char is
    // signed: a byte above 127 would otherwise be a negative index.
    for (int i = 0; i < 64; ++i) table[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr std::array<std::int8_t, 256> kDecode = makeDecodeTable();

}  // namespace

std::string base64Encoded(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // "foo" is 0x666F6F, which splits into 25, 38, 61 and 47: "Zm9v".
        const std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        text.push_back(kAlphabet[v >> 18 & 63]);
        text.push_back(kAlphabet[v >> 12 & 63]);
        text.push_back(kAlphabet[v >> 6 & 63]);
        text.push_back(kAlphabet[v & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: "f" gives 25 and 32, then two pads, "Zg=="; "fo" gives
        // 25, 38 and 60, "Zm8=".
        const std::uint32_t v = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
        text.push_back(kAlphabet[v >> 18 & 63]);
        text.push_back(kAlphabet[v >> 12 & 63]);
        text.push_back(rest == 2 ? kAlphabet[v >> 6 & 63] : '=');
        text.push_back('=');
    }
    return text;
}

std::optional<Bytes> base64Decoded(std::string_view text, Base64DecodingOptions options) {
    // Gather the significant characters first so both modes share one strict decoder.
    std::string kept;
    std::string_view input = text;
    if (options == Base64DecodingOptions::ignoreUnknownCharacters) {
        kept.reserve(text.size());
        for (char c : text) {
            // Keeps "=" although the table has no value for it, so the strict loop can judge the
            // padding.
            if (c == '=' || kDecode[static_cast<std::uint8_t>(c)] >= 0) kept.push_back(c);
        }
        input = kept;
    }
    if (input.size() % 4 != 0) return std::nullopt;

    Bytes bytes;
    bytes.reserve(input.size() / 4 * 3);
    for (std::size_t i = 0; i < input.size(); i += 4) {
        const bool last = i + 4 == input.size();
        int padding = 0;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = input[i + k];
            if (c == '=') {
                // Padding only in the last two places of the last quantum, and nothing after it.
                if (!last || k < 2) return std::nullopt;
                ++padding;
                // A pad still shifts, which keeps the real bits in place: "Zg==" ends as 0x660000,
                // and its top byte is "f".
                v <<= 6;
                continue;
            }
            if (padding > 0) return std::nullopt;
            const std::int8_t d = kDecode[static_cast<std::uint8_t>(c)];
            if (d < 0) return std::nullopt;
            v = v << 6 | static_cast<std::uint32_t>(d);
        }
        bytes.push_back(static_cast<std::uint8_t>(v >> 16));
        // One pad leaves two bytes, two pads leave one.
        if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(v));
    }
    return bytes;
}

}  // namespace quillet
