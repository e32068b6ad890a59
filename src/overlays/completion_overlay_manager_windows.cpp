// The overlay manager's part for the suggestions table, the smart-insert warning and the text
// mirror.
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "analytics/analytics_wrapper.h"
#include "diagnostics/logging/log.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/overlay_settings.h"
#include "overlays/overlay_window_texts.h"
#include "overlays/screen_geometry.h"
#include "overlays/smart_insert_warning_view_controller.h"
#include "overlays/suggestions_overlay_window.h"
#include "overlays/suggestions_table_view_controller.h"
#include "platform/appkit/ns_running_application.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/concurrency/thread_checks.h"
#include "preferences/preference_observer.h"

namespace quillet {

namespace {

constexpr CGFloat kMirrorGap = 8;
// Both bounds are exclusive, so -1073741824 itself is refused while -1073741823.5 passes.
constexpr CGFloat kCoordinateMinimum = -1073741824.0;
constexpr CGFloat kCoordinateLimit = 1073741823.5;

bool isUsableCoordinate(CGFloat value) {
    return std::isfinite(value) && value > kCoordinateMinimum && value < kCoordinateLimit;
}
// Zero is a usable length, unlike a negative one.
bool isUsableLength(CGFloat value) { return std::isfinite(value) && value >= 0 && value < kCoordinateLimit; }

// The part of the rectangle on the full frame of the screen that holds the field's centre;
// none when no screen does or the part is empty.
std::optional<CGRect> onFieldScreen(const CGRect& rect, const CGRect& field) {
    // The field's centre picks the screen, not the rectangle's own position, so a mirror reaching
    // over a neighbouring screen is still cut to the field's screen.
    const auto screen = screenFramesContainingPoint(CGPoint{field.midX(), field.midY()});
    if (!screen) return std::nullopt;
    const CGRect part = rect.intersection(screen->frame);
    if (part.isNull() || part.size.width <= 0 || part.size.height <= 0) return std::nullopt;
    return part;
}

}  // namespace

// The order matters: the clipped field gives the width, layout at that width gives the height, and
// the height is needed for y when the mirror goes below the field. Only then can the position be
// checked and applied.
void CompletionOverlayManager::showTextMirror(const CGRect& fieldRect, std::optional<CGRect> clipRect) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    TextMirrorOverlayWindow& window = ensureTextMirrorWindow();
    const CGRect r = intersectWithScreenFrame(fieldRect, clipRect);
    const std::shared_ptr<NSView>& mirror = window.mirrorViewController()->view();
    const auto hide = [&] {
        Log::log(LogLevel::trace, "");
        if (window.isVisible()) window.orderOut(nullptr);
    };

    CGFloat width = r.size.width;
    CGFloat height = mirror->frame().size.height;
    // NaN differs from any width, so it enters this branch too. The check inside keeps unusable
    // sizes from reaching the window and its layout.
    if (mirror->frame().size.width != width) {
        if (!isUsableLength(width) || !isUsableLength(height)) return hide();
        window.setContentSize(CGSize{width, height});
        mirror->invalidateIntrinsicContentSize();
    }
    // The window takes the height its content asks for at that width.
    window.layoutToFitContent();
    // Read again because the fit may have changed the height.
    width = r.size.width;
    height = mirror->frame().size.height;

    const CGFloat x = r.minX();
    // For a field from y 300 to 340, the mirror's bottom goes to 348 when above, and its top to
    // 292 when below.
    const CGFloat y = OverlaySettings::textMirrorReadOnce().textMirrorBelowField ? r.minY() - height - kMirrorGap
                                                                                 : r.maxY() + kMirrorGap;
    if (!isUsableCoordinate(x) || !isUsableCoordinate(y) || !isUsableLength(width) || !isUsableLength(height)) {
        return hide();
    }
    const CGRect placed{{x, y}, {width, height}};
    // A visible mirror takes only the origin of the cut rectangle and keeps the size layout gave
    // it; a hidden one takes the cut size too. If nothing of it lies on the field's screen, the
    // uncut rectangle is used.
    if (window.isVisible()) {
        const CGPoint origin = onFieldScreen(placed, r).value_or(placed).origin;
        if (window.frame().origin != origin) window.setFrameOrigin(origin);
    } else {
        if (!isUsableOverlayRect(placed)) return hide();
        window.setFrame(onFieldScreen(placed, r).value_or(placed), false);
    }
    // The level comes from a setting, so it is compared on each show and not just set once at
    // creation.
    if (window.level() != OverlaySettings::windowLevel()) window.setLevel(OverlaySettings::windowLevel());
    window.orderFrontRegardless();
}

void CompletionOverlayManager::showSmartInsertWarning(const CGRect& fieldRect, std::optional<CGRect> clipRect) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!smartInsertWarningWindow) {
        smartInsertWarningWindow = std::make_shared<FloatingWindow<SmartInsertWarningViewController>>(
            SmartInsertWarningViewController::make());
    }
    const std::shared_ptr<NSRunningApplication> frontmost = NSWorkspace::shared().frontmostApplication();
    // Without a frontmost application the previous target stays.
    if (frontmost) smartInsertWarningWindow->contentViewController().setTargetApplication(frontmost);
    // No frontmost application and one without a bundle identifier are both logged as "(nil)". The
    // event goes out on each call, also when the warning is already up.
    const std::optional<std::string> bundle = frontmost ? frontmost->bundleIdentifier() : std::nullopt;
    AnalyticsWrapper::logEvent(OverlayWindowTexts::smartInsertWarningShowEvent,
                               AnalyticsAttributes{{"bundleIdentifier", bundle.value_or("(nil)")}});
    placeFloatingWindow(*smartInsertWarningWindow, fieldRect, clipRect);
}

// Makes the window on first use and returns the same one afterwards. It starts with a zero frame;
// showTextMirror gives it its size.
TextMirrorOverlayWindow& CompletionOverlayManager::ensureTextMirrorWindow() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!textMirrorWindow) {
        textMirrorWindow = std::make_shared<TextMirrorOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
    }
    return *textMirrorWindow;
}

}  // namespace quillet
