#include "completion/cycle/byte_prefix_relation.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace quillet {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

void PrintTo(const BytePrefixRelation& relation, std::ostream* out) {
    static constexpr const char* kNames[] = {"extends", "equal", "retracted", "diverged"};
    *out << kNames[static_cast<int>(relation.kind)];
    if (!relation.extra.empty()) *out << " by " << relation.extra.size() << " bytes";
}

namespace {

TEST(BytePrefixRelationTest, RelatesTheCurrentLineToTheReference) {
    using R = BytePrefixRelation;
    struct Case {
        std::string reference;
        std::string current;
        R expected;
    };
    for (const Case& c : std::vector<Case>{
             {"", "", R::equal()},
             {"", "abc", R::extending(bytes("abc"))},
             {"abc", "abc", R::equal()},
             {"abc", "abcd", R::extending(bytes("d"))},
             {"abc", "ab", R::retracted()},
             {"abc", "", R::retracted()},
             {"abc", "abx", R::diverged()},
             {"abc", "abd", R::diverged()},  // same length, last byte differs
             {"abc", "xbcd", R::diverged()},
             {"ab", "ax", R::diverged()},
             // Bytes, not characters: "é" precomposed and decomposed share only the "e"'s absence.
             {"caf\u00E9", "cafe\u0301", R::diverged()},
             {"caf", "caf\u00E9", R::extending(bytes("\u00E9"))},
             // A retraction can cut a character in two; the relation does not care.
             {"caf\u00E9", "caf\xC3", R::retracted()},
         }) {
        const auto reference = bytes(c.reference);
        const auto current = bytes(c.current);
        EXPECT_EQ(bytePrefixRelation(reference, current), c.expected) << c.reference << " → " << c.current;
    }
}

TEST(BytePrefixRelationTest, ViewsOfOneLineRelateByTheirLengths) {
    const auto line = bytes("Say hello");
    EXPECT_EQ(bytePrefixRelation(line, line), BytePrefixRelation::equal());
    const std::span<const std::uint8_t> whole(line);
    EXPECT_EQ(bytePrefixRelation(whole.first(3), whole), BytePrefixRelation::extending(bytes(" hello")));
    EXPECT_EQ(bytePrefixRelation(whole, whole.first(3)), BytePrefixRelation::retracted());
}

}  // namespace
}  // namespace quillet
