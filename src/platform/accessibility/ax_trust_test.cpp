#include "platform/accessibility/ax_trust.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(DefaultDesktopTest, TheProcessIsTrustedAndAPromptChangesNothing) {
    EXPECT_TRUE(AXIsProcessTrusted());
    EXPECT_TRUE(AXIsProcessTrustedWithOptions(true));
    EXPECT_TRUE(AXIsProcessTrustedWithOptions(false));
}

}  // namespace
}  // namespace quillet
