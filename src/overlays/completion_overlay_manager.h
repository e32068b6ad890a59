// CompletionOverlayManager: the one owner of a completion manager's overlay windows. The
// display routine makes and fills the suggestion windows in its fields; the manager hides them
// under the display-epoch rule, closes everything when its completion manager goes, and
// places the windows that sit beside the field. Windows, once made, are kept for reuse.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlays/accessory_buttons_view_controller.h"
#include "overlays/floating_window.h"
#include "overlays/google_docs_enable_accessibility_view_controller.h"
#include "overlays/text_mirror_overlay_window.h"
#include "platform/geometry.h"

namespace quillet {

class InlineSuggestionsOverlayWindow;
class NSRunningApplication;
class SecondarySuggestionsOverlayWindow;
class SingleCompletionOverlayWindow;
class SmartInsertWarningViewController;
class SuggestionsOverlayWindow;
class SuggestionsTableViewController;

// Whether a window may be placed at the rectangle: not null, finite, its origin strictly
// within half the signed 32-bit range and its size in [0, 1,073,741,823.5).
bool isUsableOverlayRect(const CGRect& rect);
// The rectangle cut to the clip; the rectangle itself without a clip or with an empty one, the
// clip when the two do not meet (or meet in a point).
CGRect intersectWithScreenFrame(const CGRect& rect, const std::optional<CGRect>& clip);

class CompletionOverlayManager : public std::enable_shared_from_this<CompletionOverlayManager> {
public:
    std::shared_ptr<SingleCompletionOverlayWindow> singleCompletionOverlayWindow;
    std::shared_ptr<SecondarySuggestionsOverlayWindow> secondarySuggestionsOverlayWindow;
    std::shared_ptr<InlineSuggestionsOverlayWindow> inlineSuggestionsOverlayWindow;
    std::shared_ptr<FloatingWindow<GoogleDocsEnableAccessibilityViewController>> googleDocsEnableAccessibilityWindow;
    // The person dismissed the prompt; never cleared.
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
    // After part of a suggestion was accepted: keeps the single completion on screen with the
    // accepted characters made invisible when it may (recolorable, a rest that ends the shown
    // completion after at least one character), hiding the picker and the inline list; else
    // hides every suggestion window. False, and nothing done, for a stale epoch.
    bool hideAllOverlays(const std::string& greySuffix, bool recolorable, std::optional<std::uint64_t> epoch);
    // The picker, and the inline list's panels, hidden with their windows ordered out.
    void hideSecondarySuggestions();
    void hideInlineSuggestions();

    // Orders out and closes every window it holds; the windows are kept for reuse, and the
    // session's suppression and the applied epoch stay.
    void closeAllWindows();

    // The windows beside the field. Frames in AppKit screen coordinates; the clip is what the
    // field is cut to (its scroll area or window), none when unknown. A rectangle that cannot
    // be placed hides the accessory button and shows no notice.
    // The prompt, unless the person dismissed it for this session.
    void showGoogleDocsEnableAccessibilityPrompt(const CGRect& fieldRect, std::optional<CGRect> clipRect);
    // Left of the field, level with its top; nothing at all while the setting is off.
    void showAccessoryButton(const CGRect& fieldRect, std::optional<CGRect> clipRect);
    // A notice at least 240 points wide, its left edge at the field's, 8 points above it, kept
    // inside the visible frame of the field's screen.
    void placeFloatingWindow(NSWindow& window, const CGRect& fieldRect, const std::optional<CGRect>& clipRect);

    // ---- The suggestions table, the smart-insert warning and the text mirror
    //      (completion_overlay_manager_windows.cpp) ----
    // Made and filled by the display routine on first use.
    std::shared_ptr<SuggestionsOverlayWindow> suggestionsOverlayWindow;
    std::shared_ptr<SuggestionsTableViewController> suggestionsTableViewController;
    std::shared_ptr<FloatingWindow<SmartInsertWarningViewController>> smartInsertWarningWindow;

    // The mirror's window, made once (empty, borderless, buffered).
    TextMirrorOverlayWindow& ensureTextMirrorWindow();
    // Makes the mirror as wide as the field (clipped), places it 8 points above the field (or
    // below it, as set) on the field's screen and orders it front; orders it out instead when
    // the rectangle or the sizes are not usable.
    void showTextMirror(const CGRect& fieldRect, std::optional<CGRect> clipRect);
    // Makes the warning's window once, aims it at the frontmost application, reports the
    // showing and places it above the field.
    void showSmartInsertWarning(const CGRect& fieldRect, std::optional<CGRect> clipRect);

private:
    // The "shown" event of a window beside the field, with the frontmost application's bundle
    // identifier ("(nil)" without one).
    static void logShown(const char* event, const std::shared_ptr<NSRunningApplication>& frontmost);
    // Every window that exists, in the order closeAllWindows closes them.
    std::vector<NSWindow*> windowsInCloseOrder() const;
};

}  // namespace quillet
