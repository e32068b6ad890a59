// The constant word lists the spelling-variant table is built from (American, British).
#pragma once

#include <array>
#include <string_view>

namespace quillet::besm_lists {

struct WordPair {
    std::string_view american;
    std::string_view british;
};

// Base pairs: each also gives its plural and, by its ending, its -ed/-ing/-er forms.
extern const std::array<WordPair, 27> kOrToOur;
extern const std::array<WordPair, 12> kErToRe;
extern const std::array<WordPair, 156> kIzeToIse;
extern const std::array<WordPair, 3> kSeToCe;
extern const std::array<WordPair, 6> kOgToOgue;

// Each also gives its form with "s" appended to both words.
extern const std::array<WordPair, 43> kDoubledL;

extern const std::array<WordPair, 47> kSinglePairs;

}  // namespace quillet::besm_lists
