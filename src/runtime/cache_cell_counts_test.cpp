/*
 * Checks that the free helper functions answer 0 by themselves for a null pointer or an empty
 * list, and otherwise forward to the object. A counting implementation shows whether a call got
 * through.
 */
#include "runtime/cache_cell_counts.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillet {
namespace {

class CountingCells final : public CacheCellCounts {
public:
    std::uint32_t usedCells() const override { return ++calls, 64; }
    std::uint32_t countCells(std::span<const std::int32_t> ids) const override {
        return ++calls, static_cast<std::uint32_t>(ids.size() * 10);
    }
    // Mutable because the const overrides increment it.
    mutable int calls = 0;
};

TEST(CacheCellCountsTest, AContextWithoutMemoryCountsNothing) {
    const std::vector<std::int32_t> ids{0, 3};
    EXPECT_EQ(usedCells(nullptr), 0u);
    EXPECT_EQ(countCells(nullptr, ids), 0u);
}

TEST(CacheCellCountsTest, AnEmptyListCountsNothingWithoutAskingTheLibrary) {
    CountingCells cells;
    EXPECT_EQ(countCells(&cells, {}), 0u);
    EXPECT_EQ(cells.calls, 0);

    const std::vector<std::int32_t> ids{0, 3};
    EXPECT_EQ(countCells(&cells, ids), 20u);
    EXPECT_EQ(usedCells(&cells), 64u);
    // One call from each helper; the empty list added none.
    EXPECT_EQ(cells.calls, 2);
}

}  // namespace
}  // namespace quillet
