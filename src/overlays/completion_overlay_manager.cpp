/*
 * Hides, closes and places the windows around a text field. The calls that hide suggestions on
 * behalf of a display first pass the epoch check, so a late call cannot take down what a newer
 * display has put up. Placement follows one path: the field's rectangle is cut to its clip, the
 * window is measured, its frame is checked for usable numbers and fitted to the screen, and only
 * then is the level set and the window ordered front. The shared state is the window pointers,
 * null until first use, together with the epoch and the suppression flag.
 */
#include "overlays/completion_overlay_manager.h"

#include <cmath>

#include "analytics/analytics_wrapper.h"
#include "diagnostics/logging/log.h"
#include "foundation/while_alive.h"
#include "overlays/inline_suggestions_overlay.h"
#include "overlays/overlay_constants.h"
#include "overlays/overlay_settings.h"
#include "overlays/screen_geometry.h"
#include "overlays/single_completion_overlay.h"
#include "overlays/smart_insert_warning_view_controller.h"
#include "overlays/suggestions_overlay_window.h"
#include "overlays/suggestions_picker_view.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preference_observer.h"

namespace quillet {

namespace {

// Half the smallest and the largest signed 32-bit integers.
constexpr CGFloat kLowestCoordinate = -1073741824.0;
constexpr CGFloat kCoordinateLimit = 1073741823.5;
constexpr CGFloat kMinimumNoticeWidth = 240;
constexpr CGFloat kNoticeGap = 8;

// Zero is a usable length, so a caller that needs a visible area has to check for that itself, as
// showAccessoryButton does. Not-a-number and infinite values fail the first test.
bool isUsableLength(CGFloat value) { return std::isfinite(value) && value >= 0 && value < kCoordinateLimit; }

// A placement that cannot be made ends quietly; the entry carries no values.
void traceUnplaceable() { Log::log(LogLevel::trace, std::string_view()); }

// Windows are kept for reuse, so the level is read again whenever one is about to be ordered
// front. A changed setting reaches an existing window that way.
void setLevelIfNeeded(NSWindow& window) {
    const NSWindow::Level level = OverlaySettings::windowLevel();
    if (window.level() != level) window.setLevel(level);
}

// Accepts null, so callers can pass a window that has not been made yet.
void orderOutIfVisible(NSWindow* window) {
    if (window && window->isVisible()) window->orderOut(nullptr);
}

}  // namespace

// The stored size is tested as it is, so a negative width or height is refused. The bounds on the
// origin are exclusive: an x of exactly -1073741824 is refused.
bool isUsableOverlayRect(const CGRect& rect) {
    if (rect.isNull()) return false;
    const CGFloat x = rect.origin.x, y = rect.origin.y;
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    if (!(x > kLowestCoordinate && x < kCoordinateLimit && y > kLowestCoordinate && y < kCoordinateLimit)) return false;
    return isUsableLength(rect.size.width) && isUsableLength(rect.size.height);
}

// For example, a field at (0, 0, 100, 20) with the clip (50, 0, 100, 100) becomes (50, 0, 50, 20).
CGRect intersectWithScreenFrame(const CGRect& rect, const std::optional<CGRect>& clip) {
    if (!clip || clip->isEmpty()) return rect;
    const CGRect common = rect.intersection(*clip);
    // Falling back to the clip keeps the window near the visible area when the field is scrolled
    // out of it. A common part with only one side of zero is not replaced; that strip is returned.
    if (common.isNull() || (common.size.width == 0 && common.size.height == 0)) return *clip;
    return common;
}

bool CompletionOverlayManager::acceptDisplayEpoch(std::optional<std::uint64_t> epoch) {
    if (!epoch) return true;
    // An equal epoch passes, so a repeated hide for the same display still runs. With 5 applied, 4
    // is refused, 5 is accepted and 7 becomes the applied one.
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
        // The backdrop can include blur panels that are windows of their own, so it is hidden
        // separately from the overlay.
        singleCompletionOverlayWindow->overlayViewController->backdropManager->hide();
    }
    orderOutIfVisible(secondarySuggestionsOverlayWindow.get());
    orderOutIfVisible(inlineSuggestionsOverlayWindow.get());
    orderOutIfVisible(suggestionsOverlayWindow.get());
}

bool CompletionOverlayManager::hideAllOverlays(const std::string& greySuffix, bool recolorable,
                                               std::optional<std::uint64_t> epoch) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The epoch is checked and applied here, before either way of hiding, so the full hide below
    // is called without one.
    if (!acceptDisplayEpoch(epoch)) return false;
    if (recolorable && !greySuffix.empty() && singleCompletionOverlayWindow &&
        singleCompletionOverlayWindow->isVisible()) {
        SingleCompletionOverlayViewController& controller = *singleCompletionOverlayWindow->overlayViewController;
        // With "hello" shown and "lo" left over, the first three characters turn invisible and the
        // rest stays where it is. When the remainder does not fit the shown completion the call
        // returns false, and control falls through to the full hide.
        if (controller.attributedStringView->hideTypedPrefix(greySuffix, controller.completionContentLength)) {
            hideSecondarySuggestions();
            hideInlineSuggestions();
            return true;
        }
    }
    hideSuggestionWindows(std::nullopt);
    return true;
}

// Hides the picker view as well as its window, unlike hideSuggestionWindows, which only orders the
// window out. The view has to be unhidden before the picker can be seen again.
void CompletionOverlayManager::hideSecondarySuggestions() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!secondarySuggestionsOverlayWindow) return;
    secondarySuggestionsOverlayWindow->overlayViewController->suggestionsPickerView->setHidden(true);
    secondarySuggestionsOverlayWindow->orderOut(nullptr);
}

void CompletionOverlayManager::hideInlineSuggestions() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!inlineSuggestionsOverlayWindow) return;
    inlineSuggestionsOverlayWindow->overlayViewController->hidePanels();
    inlineSuggestionsOverlayWindow->orderOut(nullptr);
}

// A window field that is added to the class has to be listed here too, or closeAllWindows will not
// reach it.
std::vector<NSWindow*> CompletionOverlayManager::windowsInCloseOrder() const {
    const NSWindow* const candidates[] = {singleCompletionOverlayWindow.get(),
                                          secondarySuggestionsOverlayWindow.get(),
                                          inlineSuggestionsOverlayWindow.get(),
                                          suggestionsOverlayWindow.get(),
                                          accessoryButtonsWindow.get(),
                                          smartInsertWarningWindow.get(),
                                          googleDocsEnableAccessibilityWindow.get(),
                                          textMirrorWindow.get()};
    std::vector<NSWindow*> windows;
    for (const NSWindow* window : candidates) {
        // The cast only removes the const added by the array's element type; the windows
        // themselves are not const.
        if (window) windows.push_back(const_cast<NSWindow*>(window));
    }
    return windows;
}

void CompletionOverlayManager::closeAllWindows() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    // The list holds plain pointers. The manager's own fields keep the windows alive during the
    // loop, so they must not be reset while it runs.
    for (NSWindow* window : windowsInCloseOrder()) {
        window->orderOut(nullptr);
        window->close();
    }
}

void CompletionOverlayManager::logShown(const char* event, const std::shared_ptr<NSRunningApplication>& frontmost) {
    const std::string bundle = frontmost && frontmost->bundleIdentifier() ? *frontmost->bundleIdentifier()
                                                                          : OverlayConstants::kNoBundleIdentifier;
    AnalyticsWrapper::logEvent(event,
                               AnalyticsWrapper::Attributes{{OverlayConstants::kBundleIdentifierAttribute, bundle}});
}

void CompletionOverlayManager::placeFloatingWindow(NSWindow& window, const CGRect& fieldRect,
                                                   const std::optional<CGRect>& clipRect) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const CGRect r = intersectWithScreenFrame(fieldRect, clipRect);
    // The order of the arguments matters: std::max returns its first argument when the comparison
    // is false, so a width that is not a number comes through and is caught by the next check.
    // Swapped, it would turn into 240 unnoticed.
    const CGFloat contentWidth = std::max(r.width(), kMinimumNoticeWidth);
    if (!std::isfinite(contentWidth) || !(contentWidth < kCoordinateLimit)) {
        traceUnplaceable();
        return;
    }
    // The content's constraints give the height at that width.
    window.setContentSize({contentWidth, 0});
    const std::shared_ptr<NSView>& content = window.contentView();
    // The width is pinned only while the fitting height is measured. Left active, it would
    // conflict with the constraint added by the next call for a field of another width.
    const auto width = content->widthAnchor().constraintEqualToConstant(contentWidth);
    width->setActive(true);
    const CGFloat height = content->fittingSize().height;
    width->setActive(false);
    window.setContentSize({contentWidth, std::isfinite(height) ? std::max<CGFloat>(height, 0) : 0});
    window.layoutIfNeeded();
    // The frame's size is read after the layout, as it is the frame that gets placed and it can be
    // larger than the content.
    const CGSize size = window.frame().size;
    CGPoint origin{r.minX(), r.maxY() + kNoticeGap};
    if (!isUsableOverlayRect(CGRect(origin.x, origin.y, size.width, size.height))) {
        traceUnplaceable();
        return;
    }
    // The field's centre picks the screen; if it lies on none, the origin stays as computed. With
    // a visible frame ending at 600, a field top at 590 and a notice 60 high, the origin of 598
    // has to come down to 540.
    if (const auto screen = screenFramesContainingPoint({r.midX(), r.midY()})) {
        origin = clampRectIntoFrame(CGRect(origin.x, origin.y, size.width, size.height), screen->visibleFrame).origin;
    }
    window.setFrameOrigin(origin);
    setLevelIfNeeded(window);
    window.orderFrontRegardless();
}

void CompletionOverlayManager::showGoogleDocsEnableAccessibilityPrompt(const CGRect& fieldRect,
                                                                       std::optional<CGRect> clipRect) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (googleDocsMessageSuppressedForSession) return;
    if (!googleDocsEnableAccessibilityWindow) {
        auto controller = std::make_shared<GoogleDocsEnableAccessibilityViewController>();
        // The manager owns the window and the window its controller, so a strong reference here
        // would form a cycle. weak_from_this gives a usable pointer only if the manager itself is
        // held by a shared_ptr.
        controller->onDismiss = whileAlive(weak_from_this(), [](CompletionOverlayManager& manager) {
            manager.googleDocsMessageSuppressedForSession = true;
            orderOutIfVisible(manager.googleDocsEnableAccessibilityWindow.get());
        });
        googleDocsEnableAccessibilityWindow =
            std::make_shared<FloatingWindow<GoogleDocsEnableAccessibilityViewController>>(std::move(controller));
    }
    const auto frontmost = NSWorkspace::shared().frontmostApplication();
    // Without a frontmost application the previous target is kept.
    if (frontmost) googleDocsEnableAccessibilityWindow->viewController->targetApplication = frontmost;
    logShown(OverlayConstants::kDocsPromptShownEvent, frontmost);
    placeFloatingWindow(*googleDocsEnableAccessibilityWindow, fieldRect, clipRect);
}

void CompletionOverlayManager::showAccessoryButton(const CGRect& fieldRect, std::optional<CGRect> clipRect) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!OverlaySettings::accessoryButtonEnabled().value()) return;
    if (!accessoryButtonsWindow) {
        accessoryButtonsWindow = std::make_shared<FloatingWindow<AccessoryButtonsViewController>>(
            std::make_shared<AccessoryButtonsViewController>());
    }
    NSWindow& window = *accessoryButtonsWindow;
    const std::shared_ptr<NSView>& view = accessoryButtonsWindow->viewController->view();
    view->layoutSubtreeIfNeeded();
    CGSize size = view->frame().size;
    // A view that has not been laid out in the window yet takes the size its constraints give.
    if (!(size.width > 0 && size.height > 0)) size = view->fittingSize();
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || !(size.width > 0) || !(size.height > 0)) {
        orderOutIfVisible(&window);
        return;
    }
    const CGRect r = intersectWithScreenFrame(fieldRect, clipRect);
    // AppKit's y grows upwards, so aligning the tops means subtracting the height. For a field at
    // (300, 100, 400, 40) and a button of 24 by 24 the origin is (276, 116), and both tops are at
    // 140.
    CGRect frame(r.minX() - size.width, r.maxY() - size.height, size.width, size.height);
    if (!std::isfinite(frame.origin.x) || !std::isfinite(frame.origin.y)) {
        orderOutIfVisible(&window);
        return;
    }
    if (!isUsableOverlayRect(frame)) {
        traceUnplaceable();
        orderOutIfVisible(&window);
        return;
    }
    if (const auto screen = screenFramesContainingPoint({r.midX(), r.midY()})) {
        // The button is cut at the screen's edge, not moved, so it does not cover the field. With
        // a field at x = 10 and a screen starting at 0, a 24 point button keeps only its last 10
        // points. If nothing is left on the screen, the frame stays uncut.
        const CGRect cut = frame.intersection(screen->frame);
        if (!cut.isNull() && cut.width() > 0 && cut.height() > 0) frame = cut;
    }
    // Nothing is set or reordered when the button already stands in the right place, so repeated
    // calls for an unmoved field do not bring it to the front again.
    if (window.frame() == frame && window.isVisible()) return;
    window.setFrame(frame, false);
    setLevelIfNeeded(window);
    window.orderFrontRegardless();
}

}  // namespace quillet
