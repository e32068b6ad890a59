#include "foundation/outside_input.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

constexpr OutsideInputKey kFirst[] = {
    {"Test_plain", OutsideInput::confirmFirst},
    {"Test_prefix_", OutsideInput::confirmFirst, true},
    {"Test_both", OutsideInput::confirmFirst},
};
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
    EXPECT_EQ(OutsideInputRegistry::declaredKeys().size(), 5u);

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

    OutsideInputRegistry::exchangeTablesForTesting(previous);
}

}  // namespace
}  // namespace quillet
