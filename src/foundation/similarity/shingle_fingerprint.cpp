/*
 * Hashes each run of six consecutive words and compares two texts by the share of hashes they have
 * in common. The constructor does the reading; similarity() works from the stored hashes and
 * lengths alone. Words are hashed byte by byte, so case and punctuation count.
 */
#include "foundation/similarity/shingle_fingerprint.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/text/unicode.h"

namespace quillet {

namespace {

constexpr std::uint64_t kFNVOffsetBasis = 0xCBF29CE484222325ULL;
constexpr std::uint64_t kFNVPrime = 0x100000001B3ULL;
constexpr std::size_t kShingleWords = 6;
constexpr std::size_t kMinimumShingles = 3;
constexpr double kMaximumLengthRatio = 8.0;

// Only these four ASCII bytes split words; a non-breaking space stays part of its word.
bool isSeparator(std::uint8_t b) { return b == 0x20 || b == 0x09 || b == 0x0A || b == 0x0D; }

}  // namespace

SFP::SFP(std::string_view text) : length(static_cast<int>(unicode::graphemeCount(text))) {
    std::vector<std::uint64_t> words;
    words.reserve(text.size() / 6);
    std::uint64_t hash = kFNVOffsetBasis;
    bool inWord = false;
    for (char c : text) {
        const auto b = static_cast<std::uint8_t>(c);
        if (isSeparator(b)) {
            if (inWord) words.push_back(hash);
            inWord = false;
            continue;
        }
        if (!inWord) hash = kFNVOffsetBasis;
        inWord = true;
        hash = (hash ^ b) * kFNVPrime;
    }
    if (inWord) words.push_back(hash);

    // This also keeps the unsigned subtraction below from wrapping. Eight words give three runs,
    // the fewest similarity() can accept.
    if (words.size() < kShingleWords) return;
    values.reserve(words.size() - kShingleWords + 1);
    for (std::size_t i = 0; i + kShingleWords <= words.size(); ++i) {
        std::uint64_t shingle = kFNVOffsetBasis;
        for (std::size_t k = 0; k < kShingleWords; ++k) shingle = (shingle ^ words[i + k]) * kFNVPrime;
        values.insert(shingle);
    }
}

double SFP::similarity(const SFP& a, const SFP& b) {
    if (a.values.size() < kMinimumShingles || b.values.size() < kMinimumShingles) return 0.0;
    const double longer = std::max(a.length, b.length);
    const double shorter = std::max(std::min(a.length, b.length), 1);
    // Lengths of 800 and 100 pass at exactly 8; 900 and 100 do not.
    if (longer / shorter > kMaximumLengthRatio) return 0.0;

    const SFP& small = a.values.size() <= b.values.size() ? a : b;
    const SFP& large = &small == &a ? b : a;
    std::size_t shared = 0;
    for (std::uint64_t v : small.values) shared += large.values.count(v);
    // Dividing by the smaller count lets a passage contained in a longer text score up to 1.
    return static_cast<double>(shared) / static_cast<double>(small.values.size());
}

}  // namespace quillet
