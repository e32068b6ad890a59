#include "overlays/completion_overlay_manager.h"

#include "overlays/inline_suggestions_overlay.h"
#include "overlays/single_completion_overlay.h"
#include "overlays/suggestions_picker_view.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

bool CompletionOverlayManager::acceptDisplayEpoch(std::optional<std::uint64_t> epoch) {
    if (!epoch) return true;
    if (*epoch < appliedDisplayEpoch) return false;
    appliedDisplayEpoch = *epoch;
    return true;
}

void CompletionOverlayManager::hideSuggestionWindows(std::optional<std::uint64_t> epoch) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!acceptDisplayEpoch(epoch)) return;
    // A single completion already out keeps its backdrop as it is.
    if (singleCompletionOverlayWindow && singleCompletionOverlayWindow->isVisible()) {
        singleCompletionOverlayWindow->orderOut(nullptr);
        singleCompletionOverlayWindow->overlayViewController->backdropManager->hide();
    }
    const std::shared_ptr<NSWindow> others[] = {secondarySuggestionsOverlayWindow, inlineSuggestionsOverlayWindow};
    for (const auto& window : others) {
        if (window && window->isVisible()) window->orderOut(nullptr);
    }
}

void CompletionOverlayManager::showGoogleDocsEnableAccessibilityPrompt(const CGRect& textFieldFrame,
                                                                       std::optional<CGRect> windowFrame) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (googleDocsMessageSuppressedForSession) return;
    googleDocsPromptRequests_.push_back({textFieldFrame, windowFrame});
    if (!googleDocsEnableAccessibilityWindow) {
        googleDocsEnableAccessibilityWindow =
            std::make_shared<FloatingWindow<GoogleDocsEnableAccessibilityViewController>>(
                std::make_shared<GoogleDocsEnableAccessibilityViewController>());
    }
    googleDocsEnableAccessibilityWindow->orderFront(nullptr);
}

void CompletionOverlayManager::closeAllWindows() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const std::shared_ptr<NSWindow> windows[] = {googleDocsEnableAccessibilityWindow, accessoryButtonsWindow,
                                                 textMirrorWindow};
    for (const auto& window : windows) {
        if (window && window->isVisible()) window->orderOut(nullptr);
    }
}

}  // namespace quillet
