// The inline suggestion window and its controller: one of two panels anchored
// at the caret, the inline suggestions list or the word-alternatives panel
// (which also shows short messages). The controller feeds the list
// display-ready texts, answers the size the active panel wants and frames it;
// the display routine places the window. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "overlays/autocorrect_display_info.h"
#include "overlays/inline_suggestions_list_view.h"
#include "overlays/word_alternatives_list_view.h"
#include "platform/appkit/ns_view_controller.h"
#include "platform/appkit/ns_window.h"

namespace quillet {

// The text with white space (line breaks included) removed at the ends asked
// for.
std::string trimForDisplay(std::string_view text, bool trimLeading, bool trimTrailing);

class InlineSuggestionsOverlayViewController : public NSViewController {
public:
    InlineSuggestionsOverlayViewController();

    const std::shared_ptr<InlineSuggestionsListView> listView;
    const std::shared_ptr<WordAlternativesListView> wordAlternativesView;
    // The panel layoutActivePanel shows: set by the last showing call that had
    // something to show, never cleared.
    std::shared_ptr<CursorAnchoredInlinePanel> activePanel;

    // The suggestions trimmed on the sides that touch nothing, given to the list
    // (its rows rebuilt only when something differs); the list becomes the active
    // panel. Answers its intrinsic size, or (0, 0) for nothing to show (nothing
    // changes then) or a size without area.
    virtual CGSize showSuggestions(const std::vector<std::string>& suggestions, bool forceHideBadges,
                                   const std::optional<std::string>& typedPrefix,
                                   const std::optional<NSFont>& displayFont, bool isRTL,
                                   const std::optional<ADI>& autocorrectInfo);
    // The message in the word-alternatives panel, which becomes the active one;
    // (0, 0) and nothing changed for an empty message.
    virtual CGSize showMessage(const std::string& message, const std::optional<NSFont>& font);
    // The active panel shown in the frame (in the controller's view), the other
    // hidden; nothing before any panel was active.
    virtual void layoutActivePanel(const CGRect& frame);
    // Both panels hidden; the active one stays active.
    virtual void hidePanels();

    // A flipped root view holding both panels, hidden, framed by
    // layoutActivePanel.
    void loadView() override;
};

class InlineSuggestionsOverlayWindow : public NSWindow {
public:
    // Clear, shadowless, click-through, at the overlay level, on every space; the
    // display routine makes it with a zero rectangle, borderless, not deferred.
    InlineSuggestionsOverlayWindow(const CGRect& contentRect, std::uint64_t styleMask, bool defer);

    const std::shared_ptr<InlineSuggestionsOverlayViewController> overlayViewController;
};

}  // namespace quillet
