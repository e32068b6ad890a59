/*
 * Stores what is written to a status item's button and counts the writes, passes a click on when
 * the mask lets it through, and keeps the one process-wide bar. An item is shared by the bar's
 * list and its caller, and the mutex guards the list alone.
 */
#include "platform/appkit/ns_status_bar.h"

#include <utility>

#include "platform/appkit/ns_menu.h"

namespace quillet {

bool NSStatusBarButton::performClick(std::uint64_t maskBit) const {
    if ((sendActionOnMask & maskBit) == 0 || !action) return false;
    action();
    return true;
}

void NSStatusBarButton::setImage(std::optional<NSImage> image) {
    image_ = std::move(image);
    ++propertyWrites_;
}

void NSStatusBarButton::setTitle(std::string title) {
    title_ = std::move(title);
    ++propertyWrites_;
}

void NSStatusBarButton::setAppearsDisabled(bool disabled) {
    appearsDisabled_ = disabled;
    ++propertyWrites_;
}

void NSStatusItem::popUpMenu(NSMenu& menu) {
    // Set before the call that blocks, so that openMenu() names the menu while it is up.
    openMenu_ = &menu;
    menu.popUp(nullptr, CGPoint{}, nullptr);
    openMenu_ = nullptr;
}

NSStatusBar& NSStatusBar::system() {
    static NSStatusBar bar;
    return bar;
}

std::shared_ptr<NSStatusItem> NSStatusBar::statusItem(double length) {
    auto item = std::make_shared<NSStatusItem>(length);
    std::lock_guard<std::mutex> lock(m_);
    items_.push_back(item);
    return item;
}

// The copy is made under the lock, so a caller can walk it while another thread adds items.
std::vector<std::shared_ptr<NSStatusItem>> NSStatusBar::items() const {
    std::lock_guard<std::mutex> lock(m_);
    return items_;
}

}  // namespace quillet
