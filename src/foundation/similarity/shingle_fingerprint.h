// SFP: the shingle fingerprint: the hashes of every run of six consecutive words of a text, with
// its length. Built once per text and compared cheaply with another.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>

namespace quillet {

struct SFP {
    std::unordered_set<std::uint64_t> values;
    // User-perceived characters (grapheme clusters), not bytes.
    int length = 0;

    SFP() = default;
    explicit SFP(std::string_view text);

    // Overlap of the two sets as a share of the smaller one, 0 to 1; 0 when either holds
    // fewer than 3 hashes or one text is more than 8 times as long as the other.
    static double similarity(const SFP& a, const SFP& b);

    friend bool operator==(const SFP&, const SFP&) = default;
};

}  // namespace quillet
