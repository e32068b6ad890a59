/*
 * Splits a host pattern into two wildcard flags and a literal core, then compares hosts by prefix,
 * suffix or substring. Matching and validation share that split but differ in strictness: matching
 * refuses only an empty core or one holding a star, while validation also checks labels and
 * characters. So "example..com" matches itself but is not valid. The core is a view into the
 * pattern, whose text must outlive it.
 */
#include "storage/overrides/domain_pattern.h"

#include <algorithm>
#include <string>

#include "foundation/text/unicode.h"

namespace quillet {

namespace {

using Parts = DomainPattern::Parts;

Parts split(std::string_view pattern) {
    Parts parts;
    parts.leading = pattern.starts_with("*.");
    parts.trailing = pattern.ends_with(".*");
    std::string_view core = pattern;
    if (parts.leading) core = core.size() >= 2 ? core.substr(2) : std::string_view();
    // For "*.*" the first cut leaves "*", a single character. Without the size check, size() - 2
    // would wrap around and keep that star in the core instead of leaving it empty.
    if (parts.trailing) core = core.size() >= 2 ? core.substr(0, core.size() - 2) : std::string_view();
    parts.core = core;
    return parts;
}

// Counts the non-empty runs between dots, so "example..com" gives 2. After a final dot, start
// equals the size; that last pass finds an empty run and ends the loop.
std::int64_t literalLabels(std::string_view core) {
    std::int64_t count = 0;
    std::size_t start = 0;
    while (start <= core.size()) {
        const std::size_t dot = core.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? core.size() : dot;
        if (end > start) ++count;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return count;
}

// A character a host name holds: an ASCII letter, digit, hyphen or underscore, or a letter or
// digit of another script (an internationalised name as the browser shows it). No white space,
// control character, markup, "@", ":" or "/".
bool isHostScalar(unicode::Scalar scalar) {
    if (scalar < 0x80) {
        return (scalar >= 'a' && scalar <= 'z') || (scalar >= 'A' && scalar <= 'Z') ||
               (scalar >= '0' && scalar <= '9') || scalar == '-' || scalar == '_';
    }
    return unicode::isAlphabetic(scalar) || unicode::isDecimalDigit(scalar);
}

// Exactly one more label: non-empty and without a dot.
bool isSingleLabel(std::string_view rest) { return !rest.empty() && rest.find('.') == std::string_view::npos; }

}  // namespace

DomainPattern::Parts DomainPattern::parts(std::string_view pattern) { return split(pattern); }

bool DomainPattern::hostMatchesCore(std::string_view host, bool leadingWildcard, bool trailingWildcard,
                                    std::string_view core) {
    if (!leadingWildcard && !trailingWildcard) return host == core;
    if (trailingWildcard && !leadingWildcard) {
        // The added dot keeps "examples.de" away from "example.*". For "example.co.uk" the rest is
        // "co.uk", which is two labels and fails.
        const std::string prefix = std::string(core) + ".";
        return host.starts_with(prefix) && isSingleLabel(host.substr(prefix.size()));
    }
    if (leadingWildcard && !trailingWildcard) {
        const std::string suffix = "." + std::string(core);
        // The host must be longer than the suffix, or ".example.com" would match with nothing in
        // front. The leading star may span several labels, as in "x.y.example.com".
        return host.size() > suffix.size() && host.ends_with(suffix);
    }
    // Only the first occurrence counts: "*.example.*" does not match x.example.example.com.
    const std::string middle = "." + std::string(core) + ".";
    const std::size_t at = host.find(middle);
    if (at == std::string_view::npos || at == 0) return false;
    // For "a.example.com" the middle ".example." is found at 1 and is 9 long, so the rest starts
    // at 10 and is "com".
    return isSingleLabel(host.substr(at + middle.size()));
}

std::optional<DomainPattern::Specificity> DomainPattern::matchDomainPattern(std::string_view pattern,
                                                                            std::string_view host) {
    const Parts parts = split(pattern);
    // A star left in the core, as in "a.*.com", would otherwise be compared as a literal
    // character.
    if (parts.core.empty() || parts.core.find('*') != std::string_view::npos) return std::nullopt;
    if (!hostMatchesCore(host, parts.leading, parts.trailing, parts.core)) return std::nullopt;
    return Specificity{(parts.leading ? 1 : 0) + (parts.trailing ? 1 : 0), literalLabels(parts.core)};
}

bool DomainPattern::isValidPattern(std::string_view pattern) {
    if (pattern.empty()) return false;
    const Parts parts = split(pattern);
    const auto stars = std::count(pattern.begin(), pattern.end(), '*');
    // Each star must belong to a "*." in front or a ".*" at the end. "*example.com" has one star
    // but neither flag, so 1 differs from 0 and it is refused.
    if (stars != (parts.leading ? 1 : 0) + (parts.trailing ? 1 : 0)) return false;
    if (parts.core.empty()) return false;
    if (parts.core.starts_with('.') || parts.core.ends_with('.')) return false;
    if (parts.core.find("..") != std::string_view::npos) return false;
    // Checked before the core is decoded into scalars below.
    if (!unicode::isValidUtf8(parts.core)) return false;
    for (const unicode::Scalar scalar : unicode::scalars(parts.core)) {
        if (scalar != '.' && !isHostScalar(scalar)) return false;
    }
    return true;
}

}  // namespace quillet
