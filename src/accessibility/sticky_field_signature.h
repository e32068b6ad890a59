// StickyFieldSignature: what stays the same about a field when the application hands out a
// new element for it, so that a field the person force-activated is found again.
#pragma once

#include <optional>
#include <string>

namespace quillet {

struct StickyFieldSignature {
    std::string bundleIdentifier;
    std::optional<std::string> role;
    // "cls:" and the field's page classes, or "id:" and its page or accessibility identifier.
    std::string discriminator;

    friend bool operator==(const StickyFieldSignature&, const StickyFieldSignature&) = default;
};

}  // namespace quillet
