/*
 * Checks the allocator through a table of small requests whose results can be worked out by hand,
 * and through one separate test of ties. Each table row goes through the same loop, which compares
 * whole allocations, so a wrong id or order fails as well as a wrong number. Rows differ in
 * priorities, caps, step and total, down to empty and negative input.
 */
#include "prompt/token_budget.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace quillet {
namespace {

// The expected numbers for one request. The id is left out because the loop takes it from the
// request at the same index.
struct Grant {
    std::int64_t budget;
    std::int64_t contentBudget;
};

TEST(AllocateTokenBudgets, SharesTierByTierAndRoundsToTheStep) {
    using P = PSID;
    struct Case {
        const char* name;
        // Each entry lists id, content tokens, heading tokens, maximum budget and priority, in
        // that order.
        std::vector<TBS> requests;
        std::int64_t total;
        // nullopt turns rounding off, so those rows show the bare shares.
        std::optional<std::int64_t> step;
        std::vector<Grant> grants;
    };
    // In the row where a capped tier passes its budget on, the first section is capped at 5 + 2 =
    // 7, which leaves 53 of 60 for the lower priority. In the row where the grants exceed the
    // total, 30 is a full cap and stays, while the remaining 70 is rounded up to 128, so 158
    // tokens are granted from 100.
    const Case cases[] = {
        {"two rounds in one tier; the lower tier gets nothing",
         {{P::screenshot, 10, 0, 1000, 2}, {P::pasteboard, 100, 0, 1000, 2}, {P::afterCursor, 100, 0, 1000, 1}},
         50,
         std::nullopt,
         {{10, 10}, {40, 40}, {0, 0}}},
        {"fewer tokens than members: the first ones get one each",
         {{P::screenshot, 9, 0, 9, 1},
          {P::pasteboard, 9, 0, 9, 1},
          {P::afterCursor, 9, 0, 9, 1},
          {P::beforeCursor, 9, 0, 9, 1},
          {P::nearBeforeCursor, 9, 0, 9, 1}},
         3,
         std::nullopt,
         {{1, 1}, {1, 1}, {1, 1}, {0, 0}, {0, 0}}},
        {"a capped tier passes its budget on",
         {{P::screenshot, 5, 2, 100, 3}, {P::pasteboard, 100, 0, 100, 1}},
         60,
         std::nullopt,
         {{7, 5}, {53, 53}}},
        {"the cap is the max budget when content and heading exceed it",
         {{P::screenshot, 500, 10, 30, 1}},
         100,
         std::nullopt,
         {{30, 20}}},
        {"leftovers are not handed out", {{P::screenshot, 4, 1, 100, 1}}, 100, std::nullopt, {{5, 4}}},
        {"step 64 rounds a grant below its cap up", {{P::screenshot, 500, 0, 500, 1}}, 100, 64, {{128, 128}}},
        {"step rounding stops at the cap", {{P::screenshot, 110, 0, 500, 1}}, 100, 64, {{110, 110}}},
        {"a grant at its cap is untouched; the grants may then exceed the total",
         {{P::screenshot, 30, 0, 500, 2}, {P::pasteboard, 500, 0, 500, 1}},
         100,
         64,
         {{30, 30}, {128, 128}}},
        {"a zero grant stays zero under a step",
         {{P::screenshot, 50, 0, 50, 2}, {P::pasteboard, 50, 0, 50, 1}},
         50,
         64,
         {{50, 50}, {0, 0}}},
        {"zero budget", {{P::screenshot, 10, 2, 100, 1}, {P::pasteboard, 10, 0, 100, 2}}, 0, 64, {{0, 0}, {0, 0}}},
        {"negative budget", {{P::screenshot, 10, 2, 100, 1}}, -5, std::nullopt, {{0, 0}}},
        {"priorities neither consecutive nor positive: only their order counts",
         {{P::screenshot, 100, 0, 100, -7}, {P::pasteboard, 30, 0, 100, 40}, {P::afterCursor, 100, 0, 100, -2}},
         80,
         std::nullopt,
         {{0, 0}, {30, 30}, {50, 50}}},
        {"the content budget does not go below 0",
         {{P::screenshot, 100, 8, 100, 2}, {P::pasteboard, 100, 8, 100, 1}},
         105,
         std::nullopt,
         {{100, 92}, {5, 0}}},
        {"a cap of 0 takes part in no round",
         {{P::screenshot, 0, 0, 100, 1}, {P::pasteboard, 100, 0, 0, 1}, {P::afterCursor, 20, 0, 100, 1}},
         10,
         std::nullopt,
         {{0, 0}, {0, 0}, {10, 10}}},
        {"no requests", {}, 100, 64, {}},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure message, since all rows share the same assertions.
        SCOPED_TRACE(c.name);
        const auto allocations = allocateTokenBudgets(c.requests, c.total, c.step);
        // Must stop the test on a mismatch, because the loop below indexes both lists with one
        // counter.
        ASSERT_EQ(allocations.size(), c.grants.size());
        for (std::size_t i = 0; i < allocations.size(); ++i) {
            EXPECT_EQ(allocations[i], (TBAL{c.requests[i].id, c.grants[i].budget, c.grants[i].contentBudget}))
                << "section " << i;
        }
    }
}

// Identical requests with ample caps leave position as the only thing that can tell them apart.
// The total of 101 does not divide by 3, which forces a second round with fewer tokens than
// members.
TEST(AllocateTokenBudgets, EarlierRequestWinsTiesAndSharesAreEven) {
    const std::vector<TBS> requests = {{PSID::screenshot, 1000, 0, 1000, 1},
                                       {PSID::pasteboard, 1000, 0, 1000, 1},
                                       {PSID::afterCursor, 1000, 0, 1000, 1}};
    const auto allocations = allocateTokenBudgets(requests, 101, std::nullopt);
    // 33 each, then the two left over go one by one in request order.
    EXPECT_EQ(allocations[0].budget, 34);
    EXPECT_EQ(allocations[1].budget, 34);
    EXPECT_EQ(allocations[2].budget, 33);
}

}  // namespace
}  // namespace quillet
