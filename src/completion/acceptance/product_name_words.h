// The product's name and the dictionary word that autocorrection takes for a mistyping of it.
#pragma once

#include <string_view>

namespace quillet {

// Never corrected.
inline constexpr std::string_view kProductName = "Quillet";

// A real word, rare in ordinary writing, that the American English dictionary offers as a
// guess for the product's name: being a word, the spelling checker never flags it, so a
// mid-word match of it is corrected to the product's name instead. A test keeps it among
// hunspell's guesses.
inline constexpr std::string_view kProductNameNearMiss = "Willet";

}  // namespace quillet
