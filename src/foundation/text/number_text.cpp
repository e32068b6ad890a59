/*
 * Doubles are formatted and integers parsed without streams, each function standing alone.
 */
#include "foundation/text/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quillet {

std::string shortestDecimalText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), result.ptr);
    // 2.0 is written as "2" and gains ".0", while "12.5" and "1e+21" already show that they are
    // not integers.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string fixedDecimalText(double value, int digits) {
    std::array<char, 64> buffer{};
    const int written = std::snprintf(buffer.data(), buffer.size(), "%.*f", digits < 0 ? 0 : digits, value);
    if (written < 0) return {};
    // The returned length leaves out the terminator, so a length equal to the buffer size already
    // means a truncated text.
    if (static_cast<std::size_t>(written) < buffer.size()) return std::string(buffer.data(), written);
    // Large magnitudes need more room than the buffer.
    std::string text(static_cast<std::size_t>(written) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", digits < 0 ? 0 : digits, value);
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number, whose range holds the minimum too.
    std::int64_t value = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tests for overflow before the multiplication. With value at -922337203685477580, digit 8
        // gives a limit of -922337203685477580 and passes, reaching the minimum exactly; digit 9
        // gives -922337203685477579 and is refused.
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // The minimum has no positive counterpart in 64 bits, so negating it would overflow.
    if (value == kMin) return std::nullopt;
    return -value;
}

}  // namespace quillet
