#include "completion/manager/event_tap_keystroke_monitor.h"

#include <algorithm>

#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/events/modifier_flags.h"

namespace quillet {

namespace {

constexpr CGEventFlags kBlockingModifiers = ModifierFlags::command | ModifierFlags::control | ModifierFlags::option;
constexpr UniCharCount kTextUnits = 4;

void invalidate(const CFRunLoopSourceRef& source, const CFMachPortRef& tap) {
    if (source) CFRunLoopSourceInvalidate(source);
    if (tap) {
        CGEventTapEnable(tap, false);
        CFMachPortInvalidate(tap);
    }
}

}  // namespace

std::shared_ptr<CFM> CFM::create() {
    auto monitor = std::make_shared<CFM>(Private{});
    const bool made = mainQueue().sync([&] {
        CFMachPortRef port = CGEventTapCreate(
            CGEventTapLocation::sessionEventTap, CGEventTapPlacement::headInsertEventTap, CGEventTapOptions::listenOnly,
            CGEventMaskBit(kCGEventKeyDown), &CFM::tapCallback, std::weak_ptr<void>(monitor));
        if (!port) return false;
        CFRunLoopSourceRef source = CFMachPortCreateRunLoopSource(port, 0);
        if (!source) {
            CFMachPortInvalidate(port);
            return false;
        }
        CFRunLoopAddSource(CFRunLoopGetMain(), source, kCFRunLoopCommonModes);
        CGEventTapEnable(port, false);
        monitor->tap_ = std::move(port);
        monitor->runLoopSource_ = std::move(source);
        return true;
    });
    return made ? monitor : nullptr;
}

CFM::~CFM() {
    if (!tap_ && !runLoopSource_) return;
    if (isMainThread()) {
        quillet::invalidate(runLoopSource_, tap_);
    } else {
        mainQueue().enqueue([source = runLoopSource_, tap = tap_] { quillet::invalidate(source, tap); });
    }
}

void CFM::start(Handler handler) {
    mainQueue().sync([&] {
        handler_ = std::move(handler);
        wantsEnabled_ = true;
        if (tap_) CGEventTapEnable(tap_, true);
    });
}

void CFM::stop() {
    auto body = [](CFM& self) {
        self.wantsEnabled_ = false;
        self.handler_ = nullptr;
        if (self.tap_) CGEventTapEnable(self.tap_, false);
    };
    if (isMainThread()) {
        body(*this);
        return;
    }
    mainQueue().enqueue([self = shared_from_this(), body] { body(*self); });
}

void CFM::invalidate() {
    if (isMainThread()) {
        invalidateNow();
        return;
    }
    mainQueue().enqueue([self = shared_from_this()] { self->invalidateNow(); });
}

void CFM::invalidateNow() {
    quillet::invalidate(runLoopSource_, tap_);
    runLoopSource_.reset();
    tap_.reset();
}

const CGEvent* CFM::tapCallback(CGEventTapProxy /*proxy*/, CGEventType type, const CGEvent* event,
                                const std::weak_ptr<void>& userInfo) {
    const auto self = std::static_pointer_cast<CFM>(userInfo.lock());
    if (!self || !event) return event;
    if (type == kCGEventTapDisabledByTimeout || type == kCGEventTapDisabledByUserInput) {
        if (self->wantsEnabled_ && self->tap_) CGEventTapEnable(self->tap_, true);
        return event;
    }
    if (!self->handler_) return event;
    const double timestamp = CACurrentMediaTime();
    const CGEventFlags flags = CGEventGetFlags(*event);
    const auto keyCode = static_cast<std::uint16_t>(CGEventGetIntegerValueField(*event, kCGKeyboardEventKeycode));
    std::optional<std::string> character;
    if (!(flags & kBlockingModifiers)) {
        UniChar buffer[kTextUnits] = {};
        UniCharCount length = 0;
        CGEventKeyboardGetUnicodeString(*event, kTextUnits, &length, buffer);
        if (length >= 1) character = FTK::typedCharacter(std::u16string_view(buffer, std::min(length, kTextUnits)));
    }
    if (!character) {
        if (std::optional<FTK> key = FTK::keyWithoutCharacter(keyCode, flags, timestamp, FTK::Source::cgTap))
            self->handler_(*key);
        return event;
    }
    self->handler_(
        FTK{std::move(*character), keyCode, (flags & ModifierFlags::shift) != 0, timestamp, FTK::Source::cgTap});
    return event;
}

}  // namespace quillet
