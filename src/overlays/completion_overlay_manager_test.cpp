#include "overlays/completion_overlay_manager.h"

#include <gtest/gtest.h>

#include "overlays/inline_suggestions_overlay.h"
#include "overlays/overlays_test_support.h"
#include "overlays/single_completion_overlay.h"
#include "overlays/suggestions_picker_view.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

// Counts the hides the manager asks of the single completion's backdrop.
class CountingBackdropManager : public CompletionBackdropManager {
public:
    void hide() override {
        ++hides;
        CompletionBackdropManager::hide();
    }
    int hides = 0;
};

class OverlayManagerTest : public sim::SimTest {
protected:
    OverlayManagerTest() { sim.desktop().setScreens({{.frame = {0, 0, 1440, 900}, .backingScaleFactor = 2}}); }
    ~OverlayManagerTest() override { testing::resetOverlaySettings(); }

    // The three suggestion windows the display routine would have made, all shown.
    void showSuggestionWindows() {
        if (!overlays.singleCompletionOverlayWindow) {
            overlays.singleCompletionOverlayWindow =
                std::make_shared<SingleCompletionOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
            overlays.singleCompletionOverlayWindow->overlayViewController->backdropManager = backdrop;
            overlays.secondarySuggestionsOverlayWindow =
                std::make_shared<SecondarySuggestionsOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
            overlays.inlineSuggestionsOverlayWindow =
                std::make_shared<InlineSuggestionsOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
        }
        for (NSWindow* window : suggestionWindows()) window->orderFront(nullptr);
    }
    std::vector<NSWindow*> suggestionWindows() const {
        return {overlays.singleCompletionOverlayWindow.get(), overlays.secondarySuggestionsOverlayWindow.get(),
                overlays.inlineSuggestionsOverlayWindow.get()};
    }
    int visibleSuggestionWindows() const {
        int visible = 0;
        for (NSWindow* window : suggestionWindows()) visible += window->isVisible() ? 1 : 0;
        return visible;
    }

    CompletionOverlayManager overlays;
    std::shared_ptr<CountingBackdropManager> backdrop = std::make_shared<CountingBackdropManager>();
};

TEST_F(OverlayManagerTest, HidesFollowTheDisplayEpoch) {
    struct Step {
        std::optional<std::uint64_t> epoch;
        bool hides;
        std::uint64_t appliedAfter;
    };
    // 5 after 7 is stale; 7 again is carried out; no epoch always hides and keeps 7.
    const Step steps[] = {{7, true, 7},  {5, false, 7}, {7, true, 7}, {std::nullopt, true, 7},
                          {0, false, 7}, {8, true, 8}};
    for (const Step& step : steps) {
        showSuggestionWindows();
        overlays.hideSuggestionWindows(step.epoch);
        EXPECT_EQ(visibleSuggestionWindows(), step.hides ? 0 : 3) << step.epoch.value_or(99);
        EXPECT_EQ(overlays.appliedDisplayEpoch, step.appliedAfter);
    }
}

TEST_F(OverlayManagerTest, TheEpochCheckAcceptsEqualAndNewerOnly) {
    EXPECT_TRUE(overlays.acceptDisplayEpoch(std::nullopt));
    EXPECT_EQ(overlays.appliedDisplayEpoch, 0u);
    EXPECT_TRUE(overlays.acceptDisplayEpoch(0));
    EXPECT_TRUE(overlays.acceptDisplayEpoch(UINT64_MAX));
    EXPECT_FALSE(overlays.acceptDisplayEpoch(UINT64_MAX - 1));
    EXPECT_TRUE(overlays.acceptDisplayEpoch(UINT64_MAX));
    EXPECT_EQ(overlays.appliedDisplayEpoch, UINT64_MAX);
}

TEST_F(OverlayManagerTest, AHiddenSingleCompletionKeepsItsBackdrop) {
    showSuggestionWindows();
    overlays.hideSuggestionWindows(std::nullopt);
    EXPECT_EQ(backdrop->hides, 1);
    // Already out: neither ordered out again nor its backdrop told, while the others still go.
    overlays.secondarySuggestionsOverlayWindow->orderFront(nullptr);
    overlays.hideSuggestionWindows(std::nullopt);
    EXPECT_EQ(backdrop->hides, 1);
    EXPECT_FALSE(overlays.secondarySuggestionsOverlayWindow->isVisible());
}

TEST_F(OverlayManagerTest, HidingWithoutWindowsOrOnlySomeIsHarmless) {
    overlays.hideSuggestionWindows(3);
    EXPECT_EQ(overlays.appliedDisplayEpoch, 3u);
    overlays.inlineSuggestionsOverlayWindow =
        std::make_shared<InlineSuggestionsOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
    overlays.inlineSuggestionsOverlayWindow->orderFront(nullptr);
    overlays.hideSuggestionWindows(4);
    EXPECT_FALSE(overlays.inlineSuggestionsOverlayWindow->isVisible());
}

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
