// The word-alternatives panel beside the caret of the placed suggestion: the numbered list or
// the "none found" message in the inline window, placed as the inline panel is (below the
// caret when there is room, kept on the caret's screen), and the numbered shortcuts bound to
// the list's rows. Main thread.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/acceptance/overlay_placement.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/logging/log.h"
#include "foundation/while_alive.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/inline_suggestions_overlay.h"
#include "overlays/overlay_settings.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/thread_checks.h"

namespace quillet {

namespace {

// With the latency log on: which step the panel reached, never its words.
void traceLine(const std::string& event) {
    if (!CompletionManager::latencyLogEnabledSetting().value()) return;
    Log::log(LogLevel::info, [&] { return "word alternatives panel: " + event; });
}

// Rectangles in log lines: numbers only.
void logUnusable(const char* what, const CGRect& rect) {
    Log::log(LogLevel::trace, [&] {
        char buffer[160];
        std::snprintf(buffer, sizeof buffer, "word alternatives panel: %s not usable (%.1f %.1f %.1f %.1f)", what,
                      rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
        return std::string(buffer);
    });
}

InlineSuggestionsOverlayWindow& inlineWindow(CompletionOverlayManager& overlay) {
    if (!overlay.inlineSuggestionsOverlayWindow)
        overlay.inlineSuggestionsOverlayWindow =
            std::make_shared<InlineSuggestionsOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
    return *overlay.inlineSuggestionsOverlayWindow;
}

// Places the active panel of the size just measured beside the pending caret. A window that is
// visible at the frame already is not touched, so repeated reveals at one caret neither move
// nor re-order it.
void placeActivePanel(CompletionOverlayManager& overlay, const CompletionManager::PWA& pending, CGSize size) {
    InlineSuggestionsOverlayWindow& window = inlineWindow(overlay);
    InlineSuggestionsOverlayViewController& controller = *window.overlayViewController;
    PlacementCaret caret;
    caret.rect = pending.cursorRect;
    caret.isFlipped = pending.isFlipped;
    caret.isFromPreviousCharacter = pending.cursorRectIsFromPreviousCharacter;
    caret.isRTL = pending.isRTL;
    InlinePanelInsets insets;
    if (const std::shared_ptr<CursorAnchoredInlinePanel>& panel = controller.activePanel) {
        insets.cursorGap = panel->cursorGap();
        insets.shadowInset = panel->shadowInset();
        const CGFloat leading = panel->textLeadingInset();
        const CGFloat anchor = panel->caretAnchorOffset();
        insets.anchorOffset = pending.isRTL ? anchor : leading;
    }
    const std::optional<InlinePanelPlacement> placement =
        placeInlinePanel(caret, size, insets, PlacementScreens::current(), OverlayPlacementSettings::current());
    if (!placement) {
        if (size.width > 0 && size.height > 0) logUnusable("window frame", pending.cursorRect);
        overlay.hideInlineSuggestions();
        return;
    }
    if (!(window.isVisible() && window.frame() == placement->windowFrame)) {
        window.setFrame(placement->windowFrame, false);
        const NSWindow::Level level = OverlaySettings::windowLevel();
        if (window.level() != level) window.setLevel(level);
        window.orderFrontRegardless();
    }
    controller.layoutActivePanel(placement->panelFrameInWindow);
}

}  // namespace

void CompletionManager::showWordAlternatives(const std::vector<std::string>& words,
                                             const std::optional<std::string>& typedPrefix) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const std::optional<PWA> pending = pendingWordAlternatives.value();
    if (!pending) return;
    traceLine("list of " + std::to_string(words.size()));
    CompletionOverlayManager& overlay = *overlayManager;
    if (words.empty()) {
        overlay.hideInlineSuggestions();
    } else {
        overlay.hideSecondarySuggestions();
        if (!isUsableOverlayRect(pending->cursorRect)) {
            logUnusable("caret", pending->cursorRect);
            overlay.hideInlineSuggestions();
        } else {
            InlineSuggestionsOverlayViewController& controller = *inlineWindow(overlay).overlayViewController;
            controller.wordAlternativesView->setWords(words, typedPrefix, pending->font, pending->isRTL);
            controller.activePanel = controller.wordAlternativesView;
            placeActivePanel(overlay, *pending, controller.wordAlternativesView->fittingSize());
        }
    }
    // Whatever was shown, the digits mean exactly the rows handed in.
    shortcutManager->unregisterIndexedCompletionShortcuts();
    shortcutManager->registerIndexedCompletionShortcuts(
        0, static_cast<int>(words.size()),
        whileAlive(weak_from_this(), [](CompletionManager& owner, int index) { owner.chooseWordAlternative(index); }));
}

void CompletionManager::showNoWordAlternativesMessage() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const std::optional<PWA> pending = pendingWordAlternatives.value();
    if (!pending) return;
    traceLine("message");
    CompletionOverlayManager& overlay = *overlayManager;
    overlay.hideSecondarySuggestions();
    if (!isUsableOverlayRect(pending->cursorRect)) {
        logUnusable("caret", pending->cursorRect);
        overlay.hideInlineSuggestions();
        return;
    }
    InlineSuggestionsOverlayViewController& controller = *inlineWindow(overlay).overlayViewController;
    const CGSize size = controller.showMessage(std::string(kNoWordAlternativesMessage), pending->font);
    placeActivePanel(overlay, *pending, size);
}

}  // namespace quillet
