/*
 * Implements the click, value and layout behaviour that controls share. A mouse-down arms the
 * control, the matching mouse-up calls clicked(), and that by default runs the stored action
 * through sendAction(). Setters that can alter the control's size invalidate its intrinsic size as
 * well as its drawing; the others only ask for a redraw.
 */
#include "platform/appkit/ns_control.h"

#include <charconv>
#include <cmath>

#include "platform/concurrency/thread_checks.h"

namespace quillet {

NSControl::NSControl(CGRect frame) : NSView(frame) {}

bool NSControl::sendAction() {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (!enabled_ || !action_) return false;
    // A copy: the action may replace itself.
    const Action action = action_;
    action(*this);
    return true;
}

// A press on a disabled control does not arm it, so enabling it before the release still sends
// nothing.
void NSControl::mouseDown(const NSEvent&) { tracking_ = enabled_; }

void NSControl::mouseUp(const NSEvent&) {
    const bool wasTracking = tracking_;
    // Cleared before clicked() runs, so the action finds the press already finished.
    tracking_ = false;
    // Event type n is bit n of the mask. sendAction() tests enabled_ again, which covers a control
    // disabled between press and release.
    if (wasTracking && (sendActionOn_ & (1u << 2))) clicked();
}

void NSControl::setEnabled(bool enabled) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (enabled == enabled_) return;
    enabled_ = enabled;
    setNeedsDisplay(true);
}

void NSControl::setControlSize(ControlSize size) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (size == controlSize_) return;
    controlSize_ = size;
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

CGFloat NSControl::systemFontSize(ControlSize size) {
    switch (size) {
        case ControlSize::small:
            return 11;
        case ControlSize::mini:
            return 9;
        case ControlSize::large:
        case ControlSize::regular:
            break;
    }
    return NSFont::systemFontSize();
}

NSFont NSControl::font() const { return font_ ? *font_ : NSFont::systemFont(systemFontSize(controlSize_)); }

void NSControl::setFont(std::optional<NSFont> font) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    font_ = std::move(font);
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

void NSControl::setAlignment(NSTextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay(true);
}

void NSControl::setStringValue(std::string value) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    if (value == stringValue_) return;
    stringValue_ = std::move(value);
    invalidateIntrinsicContentSize();
    setNeedsDisplay(true);
}

double NSControl::doubleValue() const {
    // Goes through the virtual getter, so a subclass that keeps its text elsewhere is read
    // correctly.
    const std::string s = stringValue();
    double v = 0;
    const char* begin = s.data();
    while (begin < s.data() + s.size() && (*begin == ' ' || *begin == '\t')) ++begin;
    // Parsing stops at the first character that does not fit: "12px" gives 12. Text with no
    // number, a value out of range, or "inf" ends up as 0.
    const auto [end, error] = std::from_chars(begin, s.data() + s.size(), v);
    (void)end;
    return error == std::errc() && std::isfinite(v) ? v : 0;
}

void NSControl::setDoubleValue(double value) {
    char buffer[32];
    // Writes the shortest text that reads back as the same double, so 0.25 becomes "0.25".
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::isfinite(value) ? value : 0.0);
    setStringValue(error == std::errc() ? std::string(buffer, end) : std::string("0"));
}

}  // namespace quillet
