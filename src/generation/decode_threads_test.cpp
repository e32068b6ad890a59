/*
 * Tests the thread count as a pure calculation over a table of inputs, then the object that
 * repeats the choice over time. The second test feeds in a changeable machine state and explicit
 * time points, so it neither sleeps nor depends on the real load, and a null context lets it watch
 * the count alone.
 */
#include "generation/decode_threads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace quillet {
namespace {

// The count as a function of the affinity's cores, the others' recent load, the measured cap
// and the stored setting.
TEST(DecodeThreadsTest, TheCountIsTheFreeCoresWithinTheCapAndTheSetting) {
    struct Case {
        const char* what;
        DecodeThreadInputs inputs;
        int limit;
        int chosen;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Inputs are affinity, others' busy cores, cap and setting. The load is rounded before it is
    // subtracted: 0.4 costs nothing, while 7.6 becomes 8 and leaves 15 - 8 = 7.
    const Case cases[] = {
        {"a quiet machine: the cap", {15, 0, 8, std::nullopt}, 8, 8},
        {"noise of a few tenths costs no thread", {15, 0.4, 8, std::nullopt}, 8, 8},
        {"five cores free", {15, 10, 8, std::nullopt}, 8, 5},
        {"seven and a half busy: seven free", {15, 7.6, 8, std::nullopt}, 8, 7},
        {"none free: the saturated floor", {15, 14.7, 8, std::nullopt}, 8, kSaturatedDecodeThreads},
        {"twice oversubscribed: the floor", {15, 30, 8, std::nullopt}, 8, kSaturatedDecodeThreads},
        {"the stored count caps", {15, 0, 8, 2}, 2, 2},
        {"a stored count of one is one, busy or not", {15, 20, 8, 1}, 1, 1},
        {"free cores below the stored count", {15, 12, 8, 6}, 6, 3},
        {"a stored count above the cap", {15, 0, 8, 64}, 8, 8},
        {"no stored count below one", {15, 0, 8, 0}, 8, 8},
        {"a negative stored count is none", {15, 0, 8, -3}, 8, 8},
        {"an affinity of three", {3, 0, 8, std::nullopt}, 3, 3},
        {"an affinity of one", {1, 5, 8, std::nullopt}, 1, 1},
        {"no affinity read: one", {0, 0, 8, std::nullopt}, 1, 1},
        {"an unreadable load counts as none", {15, nan, 8, std::nullopt}, 8, 8},
        {"a negative load counts as none", {4, -2, 8, std::nullopt}, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodeThreadLimit(c.inputs), c.limit);
        EXPECT_EQ(chooseDecodeThreads(c.inputs), c.chosen);
    }
}

// The count follows the machine's load, read again no sooner than the interval; a fixed count
// never changes, and a pool never hands out more threads than it was made with.
TEST(DecodeThreadsTest, TheChoiceIsTakenAgainEveryFewSecondsWithinThePool) {
    CpuAvailability machine{15, 0};
    // The lambda captures by reference, so later changes to the machine show up in the next
    // sample. A setting of 4 makes both the limit and the first count 4.
    const auto threads = DecodeThreads::adaptive(4, [&] { return machine; });
    EXPECT_EQ(threads->limit(), 4);
    EXPECT_EQ(threads->current(), 4);
    // Taken after creation, so an interval added to it has surely passed since the first choice.
    const auto start = DecodeThreads::Clock::now();
    machine.othersBusyCores = 12;
    threads->refresh(nullptr, start + std::chrono::seconds(1));
    EXPECT_EQ(threads->current(), 4) << "sooner than the interval";
    threads->refresh(nullptr, start + DecodeThreads::kResampleInterval + std::chrono::milliseconds(1));
    // 15 cores less 12 busy leaves 3, below the limit of 4.
    EXPECT_EQ(threads->current(), 3);
    machine = {32, 0};
    // Six seconds after the start, well over one interval past the previous choice at about two.
    threads->refresh(nullptr, start + 3 * DecodeThreads::kResampleInterval);
    EXPECT_EQ(threads->current(), 4) << "a wider affinity stays within the pool";

    const auto fixed = DecodeThreads::fixed(2);
    EXPECT_EQ(fixed->limit(), 2);
    fixed->refresh(nullptr, start + 10 * DecodeThreads::kResampleInterval);
    EXPECT_EQ(fixed->current(), 2);
    // Zero is raised to one thread.
    EXPECT_EQ(DecodeThreads::fixed(0)->current(), 1);
}

}  // namespace
}  // namespace quillet
