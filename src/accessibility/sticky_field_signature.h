// StickyFieldSignature: what stays the same about a field when the application hands out a
// new element for it, so that a field the person force-activated is found again.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillet {

struct StickyFieldSignature {
    std::string bundleIdentifier;
    std::optional<std::string> role;
    // "cls:" and the field's page classes, or "id:" and its page or accessibility identifier.
    std::string discriminator;

    friend bool operator==(const StickyFieldSignature&, const StickyFieldSignature&) = default;
};

}  // namespace quillet

// Fed in field order, with a presence byte before the role, so that an absent role and an empty
// one hash apart.
template <>
struct std::hash<quillet::StickyFieldSignature> {
    std::size_t operator()(const quillet::StickyFieldSignature& signature) const {
        const std::hash<std::string_view> text;
        std::size_t seed = text(signature.bundleIdentifier);
        if (signature.role) {
            combine(seed, 1);
            combine(seed, text(*signature.role));
        } else {
            combine(seed, 0);
        }
        combine(seed, text(signature.discriminator));
        return seed;
    }

private:
    static void combine(std::size_t& seed, std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
};
