#include "overlays/completion_overlay_manager.h"

#include "platform/concurrency/thread_checks.h"

namespace quillet {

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
