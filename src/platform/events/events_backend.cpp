/*
 * Supplies the answers used while no other backend is installed, and keeps the one slot through
 * which the current backend is read and replaced.
 */
#include "platform/events/events_backend.h"

#include "foundation/installed.h"
#include "platform/events/keyboard_type.h"

namespace quillet {

namespace {

class DefaultDesktop final : public EventsBackend {
public:
    // Clearing first means that entries the caller left in the list do not pass for taps.
    CGError eventTapList(std::vector<CGEventTapInformation>& taps) override {
        taps.clear();
        return CGError::success;
    }
    KeyboardLayoutDescription currentKeyboardLayout() override { return {"com.apple.keylayout.US", "U.S.", nullptr}; }
    std::uint8_t keyboardType() override { return kKeyboardTypeANSI; }
    // No other program on this machine can hold keys back from ours.
    bool secureEventInputEnabled() override { return false; }
};

// A local static is built on first use, so the default is ready even for a call made during static
// initialization.
Installed<EventsBackend>& slot() {
    static Installed<EventsBackend> backend(std::make_shared<DefaultDesktop>());
    return backend;
}

}  // namespace

std::vector<InstalledKeyboardLayout> EventsBackend::keyboardLayouts() {
    auto current = currentKeyboardLayout();
    // Only when both ID and name are empty is there no layout to report; one of them is enough for
    // an entry, marked as enabled.
    if (current.inputSourceID.empty() && current.localizedName.empty()) return {};
    return {InstalledKeyboardLayout{std::move(current), true}};
}

std::shared_ptr<EventsBackend> EventsBackend::installed() { return slot().get(); }

std::shared_ptr<EventsBackend> EventsBackend::install(std::shared_ptr<EventsBackend> backend) {
    return slot().install(std::move(backend));
}

}  // namespace quillet
