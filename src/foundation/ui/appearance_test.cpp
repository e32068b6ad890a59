#include "foundation/ui/appearance.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(AppearanceTest, CompletionTextOpacityDefaultsToAHalf) {
    // The test store holds no value under the key.
    EXPECT_DOUBLE_EQ(Appearance::opacity::completionText(), 0.5);
}

}  // namespace
}  // namespace quillet
