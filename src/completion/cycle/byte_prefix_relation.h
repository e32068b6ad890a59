// How the caret line's bytes now relate to the bytes a result or a decode job was made for.
// Lines are compared as UTF-8 bytes, never by characters.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quillet {

struct BytePrefixRelation {
    enum class Kind {
        extends,    // current is reference followed by `extra` (never empty)
        equal,      // the same bytes
        retracted,  // current is a proper prefix of reference: bytes were removed at the end
        diverged,   // none of the above
    };
    Kind kind = Kind::equal;
    std::vector<std::uint8_t> extra;  // only for `extends`

    static BytePrefixRelation extending(std::vector<std::uint8_t> extra) { return {Kind::extends, std::move(extra)}; }
    static BytePrefixRelation equal() { return {Kind::equal, {}}; }
    static BytePrefixRelation retracted() { return {Kind::retracted, {}}; }
    static BytePrefixRelation diverged() { return {Kind::diverged, {}}; }

    bool operator==(const BytePrefixRelation&) const = default;
};

BytePrefixRelation bytePrefixRelation(std::span<const std::uint8_t> reference, std::span<const std::uint8_t> current);

}  // namespace quillet
