/*
 * Checks lengths in UTF-16 units: 1 + 1 + 2 for a letter, an accented letter and an emoji.
 */
#include "platform/full_ns_range.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(FullNSRange, CountsUtf16Units) {
    EXPECT_EQ(fullNSRange(""), (NSRange{0, 0}));
    EXPECT_EQ(fullNSRange("a\u00E9\U0001F600"), (NSRange{0, 4}));
}

}  // namespace
}  // namespace quillet
