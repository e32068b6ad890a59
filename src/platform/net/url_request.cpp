/*
 * Reads and replaces HTTP header fields by name in an ordered vector, with one case-blind name
 * comparison shared by both operations.
 */
#include "platform/net/url_request.h"

#include <algorithm>

namespace quillet {

namespace {

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Folds only A to Z, whatever the locale; other bytes must match exactly.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

std::optional<std::string> HTTPHeaderFields::value(std::string_view name) const {
    // Stays empty until a field matches, so an empty value differs from a missing field.
    std::optional<std::string> joined;
    for (const auto& [field, value] : fields_) {
        if (!equalIgnoringASCIICase(field, name)) continue;
        if (joined) {
            joined->append(", ").append(value);
        } else {
            joined = value;
        }
    }
    return joined;
}

void HTTPHeaderFields::setValue(std::optional<std::string> value, std::string_view name) {
    // All spellings go first, so a replaced field moves to the end.
    std::erase_if(fields_, [&](const Field& f) { return equalIgnoringASCIICase(f.first, name); });
    if (value) fields_.emplace_back(std::string(name), std::move(*value));
}

}  // namespace quillet
