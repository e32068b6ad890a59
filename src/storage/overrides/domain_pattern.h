// DomainPattern: the host patterns of "domain:" override entries ("example.com",
// "*.example.com", "example.*", "*.example.*"), how a host matches one and how specific
// the match is. Pure functions, safe from any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillet {

class DomainPattern {
public:
    DomainPattern() = delete;

    struct Specificity {
        std::int64_t starCount = 0;          // wildcards in the pattern: 0, 1 or 2
        std::int64_t literalLabelCount = 0;  // non-empty labels of the pattern's core

        friend bool operator==(const Specificity&, const Specificity&) = default;
        // Fewer stars always rank higher; among equal stars, more literal labels do.
        friend std::strong_ordering operator<=>(const Specificity& a, const Specificity& b) {
            if (a.starCount != b.starCount) return b.starCount <=> a.starCount;
            return a.literalLabelCount <=> b.literalLabelCount;
        }
    };

    // A pattern's wildcards and core: "*." in front, ".*" at the end, what lies between. The
    // flags look at the whole pattern, so "*.*" has both and an empty core.
    struct Parts {
        bool leading = false;
        bool trailing = false;
        std::string_view core;
    };
    static Parts parts(std::string_view pattern);

    // The match's specificity, or none when the host does not match. Pattern and host are
    // used as given: no case folding, trimming or "www." removal happens here.
    static std::optional<Specificity> matchDomainPattern(std::string_view pattern, std::string_view host);
    // The host test for one of the four forms, given the pattern's core.
    static bool hostMatchesCore(std::string_view host, bool leadingWildcard, bool trailingWildcard,
                                std::string_view core);
    // Whether the overrides editor may store the pattern: one of the four forms whose labels are
    // non-empty and hold only what a host name holds (letters and digits of any script, "-"
    // and "_"). A space, a control character, "@", ":", "/" or markup refuse it.
    static bool isValidPattern(std::string_view pattern);
};

}  // namespace quillet
