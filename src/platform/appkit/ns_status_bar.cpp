#include "platform/appkit/ns_status_bar.h"

namespace quillet {

bool NSStatusBarButton::performClick(std::uint64_t maskBit) const {
    if ((sendActionOnMask & maskBit) == 0 || !action) return false;
    action();
    return true;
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

std::vector<std::shared_ptr<NSStatusItem>> NSStatusBar::items() const {
    std::lock_guard<std::mutex> lock(m_);
    return items_;
}

}  // namespace quillet
