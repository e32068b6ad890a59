// CompletionOverlayManager: every overlay window of one completion manager. In this form it
// holds the three windows the focus tracking reaches (each absent until made) and shows the
// online document editor's accessibility prompt; the suggestion windows arrive with the
// overlays themselves. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "overlays/accessory_buttons_view_controller.h"
#include "overlays/floating_window.h"
#include "overlays/google_docs_enable_accessibility_view_controller.h"
#include "overlays/text_mirror_overlay_window.h"
#include "platform/geometry.h"

namespace quillet {

class CompletionOverlayManager {
public:
    std::shared_ptr<FloatingWindow<GoogleDocsEnableAccessibilityViewController>> googleDocsEnableAccessibilityWindow;
    std::shared_ptr<FloatingWindow<AccessoryButtonsViewController>> accessoryButtonsWindow;
    std::shared_ptr<TextMirrorOverlayWindow> textMirrorWindow;

    // The person dismissed the prompt for this session.
    bool googleDocsMessageSuppressedForSession = false;

    // Makes the prompt's window once and shows it near the field; nothing while the prompt is
    // suppressed for the session. Frames in AppKit coordinates.
    void showGoogleDocsEnableAccessibilityPrompt(const CGRect& textFieldFrame, std::optional<CGRect> windowFrame);

    // Orders out every window it holds (the overlays' own windows join when they arrive).
    void closeAllWindows();

    // Where the prompt was asked for, in order (its placement arrives with the overlays).
    struct PromptRequest {
        CGRect textFieldFrame;
        std::optional<CGRect> windowFrame;
    };
    const std::vector<PromptRequest>& googleDocsPromptRequests() const { return googleDocsPromptRequests_; }

private:
    std::vector<PromptRequest> googleDocsPromptRequests_;
};

}  // namespace quillet
