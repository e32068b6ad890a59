#include "overlays/completion_overlay_manager.h"

#include <gtest/gtest.h>

#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

TEST(CompletionOverlayManagerTest, ThePromptIsMadeOnceAndNotWhileSuppressed) {
    ManualRuntime runtime;
    CompletionOverlayManager overlays;
    overlays.showGoogleDocsEnableAccessibilityPrompt({10, 10, 300, 40}, CGRect{0, 0, 800, 600});
    const auto first = overlays.googleDocsEnableAccessibilityWindow;
    first->orderOut(nullptr);
    overlays.showGoogleDocsEnableAccessibilityPrompt({20, 10, 300, 40}, std::nullopt);
    EXPECT_EQ(overlays.googleDocsEnableAccessibilityWindow, first);
    EXPECT_TRUE(first->isVisible());
    first->orderOut(nullptr);
    overlays.googleDocsMessageSuppressedForSession = true;
    overlays.showGoogleDocsEnableAccessibilityPrompt({30, 10, 300, 40}, std::nullopt);
    EXPECT_FALSE(first->isVisible());
    ASSERT_EQ(overlays.googleDocsPromptRequests().size(), 2u);
    EXPECT_EQ(overlays.googleDocsPromptRequests()[0].windowFrame, (CGRect{0, 0, 800, 600}));
}

}  // namespace
}  // namespace quillet
