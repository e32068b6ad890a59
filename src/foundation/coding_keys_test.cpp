/*
 * Checks a table of three keys twice: its answers as compile-time constants, then its lookups at
 * run time.
 */
#include "foundation/coding_keys.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

enum class Colour { red, green, blueGreen };
constexpr auto kColours =
    codingKeyTable<Colour>({{Colour::red, "red"}, {Colour::green, "green"}, {Colour::blueGreen, "blueGreen"}});

// Everything a table answers is known at compile time.
static_assert(kColours.size() == 3);
static_assert(kColours.stringValue(Colour::blueGreen) == "blueGreen");
static_assert(kColours.key("green") == Colour::green);
static_assert(kColours.allKeys()[2] == Colour::blueGreen);

TEST(CodingKeysTest, LookupsGoBothWaysAndAcceptExactlyTheTexts) {
    for (Colour colour : kColours.allKeys()) EXPECT_EQ(kColours.key(kColours.stringValue(colour)), colour);
    // Near misses: wrong case, a trailing space, empty text, and the keys' numbers, which are not
    // texts of the table.
    for (const char* text : {"Red", "red ", "", "0", "1", "bluegreen"}) {
        EXPECT_EQ(kColours.key(text), std::nullopt) << text;
    }
}

}  // namespace
}  // namespace quillet
