// The desktop's keyboard: routing typed keys to this process's taps, hot keys and monitors,
// and into the frontmost application's focused field.
#include <string>

#include "foundation/text/unicode.h"
#include "platform/concurrency/clock.h"
#include "platform/events/cg_event.h"
#include "platform/events/event_routing.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/ns_event.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_text_model.h"

namespace quillet::sim {

namespace {

std::u16string translate(const UCKeyboardLayout* layout, CGKeyCode keyCode, std::uint64_t flags,
                         std::uint8_t keyboardType) {
    if (!layout) return {};
    std::uint32_t state = 0;
    if (flags & ModifierFlags::shift) state |= kUCModifierShift;
    if (flags & ModifierFlags::capsLock) state |= kUCModifierAlphaLock;
    UniChar buffer[8] = {};
    UniCharCount length = 0;
    std::uint32_t deadKeyState = 0;
    if (UCKeyTranslate(layout, keyCode, kUCKeyActionDown, state, keyboardType, kUCKeyTranslateNoDeadKeysMask,
                       &deadKeyState, 8, &length, buffer) != noErr) {
        return {};
    }
    return std::u16string(buffer, length);
}

std::optional<std::string> textOf(const std::u16string& units) {
    if (units.empty()) return std::nullopt;
    return unicode::fromUtf16(units);
}

// What a field does with a key-down that reached it.
void apply(SimTextModel& field, CGKeyCode keyCode, std::uint64_t flags, const std::u16string& text, bool unicodeEvent) {
    if (unicodeEvent) {
        field.insert(unicode::fromUtf16(text));
        return;
    }
    if (flags & ModifierFlags::command) {
        if (keyCode == kVK_ANSI_A) {
            field.select(CFRange{0, static_cast<std::int64_t>(unicode::utf16Length(field.text()))});
        }
        return;
    }
    if (flags & ModifierFlags::control) return;
    switch (keyCode) {
        case kVK_Delete:
            field.deleteBackward();
            return;
        case kVK_ForwardDelete:
            field.deleteForward();
            return;
        case kVK_LeftArrow:
        case kVK_RightArrow: {
            const bool forward = keyCode == kVK_RightArrow;
            const CFRange selection = field.selection();
            std::int64_t caret = forward ? selection.location + selection.length : selection.location;
            if (selection.length == 0) {
                caret = SimTextModel::graphemeBoundary(unicode::toUtf16(field.text()), caret, forward);
            }
            field.select(CFRange{caret, 0});
            return;
        }
        case kVK_Return:
        case kVK_ANSI_KeypadEnter:
            if (!field.isSingleLine()) field.insert("\n");
            return;
        case kVK_Tab:
            if (!field.isSingleLine()) field.insert("\t");
            return;
        default:
            break;
    }
    if (text.empty()) return;
    // Control characters of keys that type nothing (arrows, Escape, function keys).
    for (const char16_t unit : text) {
        if (unit < 0x20 || unit == 0x7f) return;
    }
    field.insert(unicode::fromUtf16(text));
}

}  // namespace

void SimDesktop::Keyboard::press(CGKeyCode keyCode, std::uint64_t flags) { desktop_.routeKey(keyCode, flags, nullptr); }

void SimDesktop::Keyboard::type(std::string_view text) {
    UCKeyboardLayoutRef layout;
    {
        std::lock_guard lock(desktop_.mutex_);
        if (desktop_.layout_) layout = desktop_.layout_->layoutData;
    }
    for (const char32_t scalar : unicode::toScalars(text)) {
        if (scalar == U'\n') {
            press(kVK_Return);
            continue;
        }
        if (scalar == U'\t') {
            press(kVK_Tab);
            continue;
        }
        const std::u16string wanted = unicode::toUtf16(unicode::fromScalar(scalar));
        std::optional<std::pair<CGKeyCode, std::uint64_t>> key;
        if (layout) {
            for (CGKeyCode code = 0; code < 128 && !key; ++code) {
                const auto found = layout->keys.find(code);
                if (found == layout->keys.end()) continue;
                if (found->second.base == wanted && !found->second.baseIsDead) {
                    key = std::pair{code, std::uint64_t{0}};
                } else if (found->second.shift == wanted && !found->second.shiftIsDead) {
                    key = std::pair{code, ModifierFlags::shift};
                }
            }
        }
        if (key) {
            press(key->first, key->second);
        } else {
            desktop_.routeKey(0, 0, &wanted);
        }
    }
}

void SimDesktop::Keyboard::typeAsOneEvent(std::string_view text) {
    const std::u16string units = unicode::toUtf16(text);
    desktop_.routeKey(0, 0, &units);
}

void SimDesktop::routeKey(CGKeyCode keyCode, std::uint64_t flags, const std::u16string* unicodeText) {
    UCKeyboardLayoutRef layout;
    std::uint8_t keyboardType = 0;
    bool toOthers = false;
    SimTextModel* field = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (layout_) layout = layout_->layoutData;
        keyboardType = keyboardType_;
        toOthers = frontmost_ && frontmost_ != apps_.front().get();
        if (toOthers) {
            if (SimElement* focused = liveNode(frontmost_->focused_)) field = focused->text();
        }
    }
    const bool trusted = permissions_.accessibility.load();
    const std::u16string text = unicodeText ? *unicodeText : translate(layout.get(), keyCode, flags, keyboardType);
    const std::u16string unmodified =
        unicodeText ? *unicodeText : translate(layout.get(), keyCode, flags & ModifierFlags::shift, keyboardType);

    CGEvent down;
    down.type = kCGEventKeyDown;
    down.keyCode = keyCode;
    down.flags = flags;
    down.unicodeString = text;
    down.timestamp = CACurrentMediaTime();
    CGEvent up = down;
    up.type = kCGEventKeyUp;

    NSEvent event;
    event.type = NSEvent::EventType::keyDown;
    event.modifierFlags = flags;
    event.keyCode = keyCode;
    event.characters = textOf(text);
    event.charactersIgnoringModifiers = textOf(unmodified);
    event.timestamp = down.timestamp;
    NSEvent release = event;
    release.type = NSEvent::EventType::keyUp;

    EventRouting::deliverToTaps(down);
    const bool taken = !unicodeText && ShortcutMonitor::shared().takeKey(keyCode, flags);
    if (!taken) {
        if (toOthers && trusted) EventRouting::deliverToGlobalMonitors(event);
        if (field) apply(*field, keyCode, flags, text, unicodeText != nullptr);
    }
    EventRouting::deliverToTaps(up);
    if (!taken && toOthers && trusted) EventRouting::deliverToGlobalMonitors(release);
}

}  // namespace quillet::sim
