/*
 * Reads integers and doubles strictly: either the whole text is one number or the result is empty,
 * whatever locale the process runs in.
 */
#include "storage/overrides/override_numbers.h"

#include <locale.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

namespace quillet {

std::optional<std::int64_t> parseOverrideInteger(std::string_view text) {
    // The sign is handled here because from_chars accepts "-" but not "+". The digit check below
    // then also refuses a second sign, as in "+-5".
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Parsed with its sign so that the most negative value fits.
    const std::string signedText = (negative ? "-" : "") + std::string(text);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    // Digits alone do not ensure a fit: 9223372036854775808 is one too large and is refused
    // through the error code.
    if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

std::optional<double> parseOverrideDouble(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // strtod would skip leading white space by itself, so " 2" must be refused beforehand.
    switch (text.front()) {
        case ' ':
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case '\0':
            return std::nullopt;
        default:
            break;
    }
    // Made once, on the first call, and kept for the life of the process.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string owned(text);
    char* end = nullptr;
    const double value = ::strtod_l(owned.c_str(), &end, cLocale);
    // An inner NUL ends c_str() early, so such a text fails here too.
    if (end != owned.c_str() + owned.size()) return std::nullopt;
    // strtod reads "inf" and "nan" to the end and turns "1e999" into infinity, so the end check
    // does not stop them.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace quillet
