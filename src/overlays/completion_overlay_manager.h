// CompletionOverlayManager: the one owner of a completion manager's overlay windows. The
// display routine makes and fills the suggestion windows in its fields; the manager hides them
// under the display-epoch rule, closes everything when its completion manager goes, and
// places the windows that sit beside the field. Windows, once made, are kept for reuse.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "overlays/accessory_buttons_view_controller.h"
#include "overlays/floating_window.h"
#include "overlays/google_docs_enable_accessibility_view_controller.h"
#include "overlays/text_mirror_overlay_window.h"
#include "platform/geometry.h"

namespace quillet {

class InlineSuggestionsOverlayWindow;
class SecondarySuggestionsOverlayWindow;
class SingleCompletionOverlayWindow;
class SmartInsertWarningViewController;
class SuggestionsOverlayWindow;
class SuggestionsTableViewController;

class CompletionOverlayManager {
public:
    std::shared_ptr<SingleCompletionOverlayWindow> singleCompletionOverlayWindow;
    std::shared_ptr<SecondarySuggestionsOverlayWindow> secondarySuggestionsOverlayWindow;
    std::shared_ptr<InlineSuggestionsOverlayWindow> inlineSuggestionsOverlayWindow;
    std::shared_ptr<FloatingWindow<GoogleDocsEnableAccessibilityViewController>> googleDocsEnableAccessibilityWindow;
    // The person dismissed the prompt for this session.
    bool googleDocsMessageSuppressedForSession = false;
    std::shared_ptr<FloatingWindow<AccessoryButtonsViewController>> accessoryButtonsWindow;
    std::shared_ptr<TextMirrorOverlayWindow> textMirrorWindow;
    // The highest display epoch a hide was carried out for; it only grows.
    std::uint64_t appliedDisplayEpoch = 0;

    // False for an epoch older than the applied one (the hide belongs to a display that was
    // already replaced); otherwise true, and a given epoch becomes the applied one. No epoch
    // is always accepted and changes nothing.
    bool acceptDisplayEpoch(std::optional<std::uint64_t> epoch);

    // Under the epoch rule: orders out the visible suggestion windows (the single completion's
    // backdrop with it). The text mirror and the windows beside the field stay.
    void hideSuggestionWindows(std::optional<std::uint64_t> epoch);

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

    // ---- The suggestions table, the smart-insert warning and the text mirror
    //      (completion_overlay_manager_windows.cpp) ----
    // Made and filled by the display routine on first use.
    std::shared_ptr<SuggestionsOverlayWindow> suggestionsOverlayWindow;
    std::shared_ptr<SuggestionsTableViewController> suggestionsTableViewController;
    std::shared_ptr<FloatingWindow<SmartInsertWarningViewController>> smartInsertWarningWindow;

    // The mirror's window, made once (empty, borderless, buffered).
    TextMirrorOverlayWindow& ensureTextMirrorWindow();

private:
    std::vector<PromptRequest> googleDocsPromptRequests_;
};

}  // namespace quillet
