#include "completion/manager/global_keystroke_monitor.h"

#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/events/modifier_flags.h"

namespace quillet {

namespace {
constexpr std::uint64_t kBlockingModifiers = ModifierFlags::command | ModifierFlags::control | ModifierFlags::option;
}  // namespace

std::shared_ptr<NFM> NFM::create() {
    auto monitor = std::make_shared<NFM>(Private{});
    mainQueue().sync([&] {
        monitor->monitor_ = NSEvent::addGlobalMonitorForEvents(
            NSEvent::mask(NSEvent::EventType::keyDown),
            [weak = std::weak_ptr<NFM>(monitor)](const NSEvent& event) { handleEvent(weak, event); });
    });
    return monitor;
}

NFM::~NFM() {
    if (!monitor_) return;
    if (isMainThread()) {
        NSEvent::removeMonitor(*monitor_);
    } else {
        mainQueue().enqueue([monitor = *monitor_] { NSEvent::removeMonitor(monitor); });
    }
}

void NFM::start(Handler handler) {
    mainQueue().sync([&] { handler_ = std::move(handler); });
}

void NFM::stop() {
    if (isMainThread()) {
        handler_ = nullptr;
        return;
    }
    mainQueue().enqueue([self = shared_from_this()] { self->handler_ = nullptr; });
}

void NFM::handleEvent(const std::weak_ptr<NFM>& weak, const NSEvent& event) {
    const auto self = weak.lock();
    if (!self || !self->handler_) return;
    const double timestamp = CACurrentMediaTime();
    if (event.type != NSEvent::EventType::keyDown) return;
    std::optional<std::string> character;
    if (!(event.modifierFlags & kBlockingModifiers) && event.characters)
        character = FTK::typedCharacter(*event.characters);
    if (!character) {
        if (std::optional<FTK> key =
                FTK::keyWithoutCharacter(event.keyCode, event.modifierFlags, timestamp, FTK::Source::nsEvent))
            self->handler_(*key);
        return;
    }
    self->handler_(FTK{std::move(*character), event.keyCode, (event.modifierFlags & ModifierFlags::shift) != 0,
                       timestamp, FTK::Source::nsEvent});
}

}  // namespace quillet
