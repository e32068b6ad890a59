/*
 * Checks the registry's lookups against small tables defined here. The registry is shared by the
 * whole process, so each test swaps in an empty list, registers its own tables and puts the
 * previous list back at the end.
 */
#include "foundation/outside_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillet {
namespace {

// These arrays need static storage, because the registry keeps spans to them after registerTable()
// returns.
constexpr OutsideInputKey kFirst[] = {
    {"Test_plain", OutsideInput::confirmFirst},
    {"Test_prefix_", OutsideInput::confirmFirst, true},
    {"Test_both", OutsideInput::confirmFirst},
};
// Overlaps kFirst in two ways: a longer prefix that also refuses, and the same exact key with a
// different policy.
constexpr OutsideInputKey kSecond[] = {
    {"Test_prefix_long_", OutsideInput::refused, true},
    {"Test_both", OutsideInput::refused},
};

TEST(OutsideInputRegistry, AnExactEntryThenTheLongestPrefixWithRefusedWinningTies) {
    const auto previous = OutsideInputRegistry::exchangeTablesForTesting({});
    EXPECT_FALSE(OutsideInputRegistry::hasTables());
    EXPECT_EQ(OutsideInputRegistry::policy("Test_plain"), std::nullopt);

    OutsideInputRegistry::registerTable(kFirst);
    OutsideInputRegistry::registerTable(kSecond);
    OutsideInputRegistry::registerTable(kFirst);  // again: nothing changes
    EXPECT_TRUE(OutsideInputRegistry::hasTables());
    // Three entries and two make 5; a second copy of kFirst would make 8.
    EXPECT_EQ(OutsideInputRegistry::declaredKeys().size(), 5u);

    // Test_plainer shows that an exact entry does not act as a prefix. Test_prefix lacks the final
    // underscore and so matches nothing, while Test_prefix_long_adapter matches both prefixes and
    // takes the longer one's policy.
    const struct {
        const char* key;
        std::optional<OutsideInput> policy;
    } cases[] = {
        {"Test_plain", OutsideInput::confirmFirst},
        {"Test_plainer", std::nullopt},
        {"Test_prefix_adapter", OutsideInput::confirmFirst},
        {"Test_prefix_long_adapter", OutsideInput::refused},
        {"Test_prefix", std::nullopt},
        {"Test_both", OutsideInput::refused},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(OutsideInputRegistry::policy(c.key), c.policy) << c.key;

    // EXPECT failures do not leave the test, so this restore still runs after a mismatch.
    OutsideInputRegistry::exchangeTablesForTesting(previous);
}

// This check and the next refuse for different reasons, so the returned text tells which one ran.
std::optional<std::string> refuseEmpty(std::span<const std::uint8_t> data) {
    if (data.empty()) return std::string("empty");
    return std::nullopt;
}
std::optional<std::string> refuseLong(std::span<const std::uint8_t> data) {
    if (data.size() > 2) return std::string("long");
    return std::nullopt;
}
constexpr OutsideInputKey kChecked[] = {
    {"Test_checked", OutsideInput::confirmFirst, false, &refuseEmpty},
    {"Test_checked_", OutsideInput::confirmFirst, true, &refuseLong},
    {"Test_unchecked", OutsideInput::confirmFirst},
};

TEST(OutsideInputRegistry, DataChecksOfEveryEntryThatNamesTheKey) {
    const auto previous = OutsideInputRegistry::exchangeTablesForTesting({});
    OutsideInputRegistry::registerTable(kChecked);
    const std::vector<std::uint8_t> none, two{1, 2}, three{1, 2, 3};
    // Three bytes pass under Test_checked, where only refuseEmpty applies, but are refused under
    // Test_checked_x, which the prefix entry names; two bytes are just within its limit. An entry
    // without a check and an undeclared key both give none, so that result does not show that a
    // key is declared.
    const struct {
        const char* key;
        const std::vector<std::uint8_t>* data;
        std::optional<std::string> refusal;
    } cases[] = {
        {"Test_checked", &none, "empty"},        {"Test_checked", &three, std::nullopt},
        {"Test_checked_x", &three, "long"},      {"Test_checked_x", &two, std::nullopt},
        {"Test_unchecked", &none, std::nullopt}, {"Test_undeclared", &none, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(OutsideInputRegistry::refusalOfData(c.key, *c.data), c.refusal) << c.key;
    OutsideInputRegistry::exchangeTablesForTesting(previous);
}

}  // namespace
}  // namespace quillet
