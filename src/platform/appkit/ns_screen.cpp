#include "platform/appkit/ns_screen.h"

namespace quillet {

std::vector<NSScreen> NSScreen::screens() {
    std::vector<NSScreen> result;
    for (auto& description : AppKitBackend::installed()->screens()) result.push_back(NSScreen(std::move(description)));
    return result;
}

std::optional<NSScreen> NSScreen::main() {
    // No window of ours is key yet, so the main screen is the primary one.
    auto all = screens();
    if (all.empty()) return std::nullopt;
    return all.front();
}

CGRect NSScreen::flipped(const CGRect& rect) {
    const auto all = AppKitBackend::installed()->screens();
    if (all.empty() || rect.isNull()) return rect;
    const CGFloat height = all.front().frame.size.height;
    return CGRect(rect.origin.x, height - (rect.origin.y + rect.size.height), rect.size.width, rect.size.height);
}

PropertyList::Dictionary NSScreen::deviceDescription() const {
    return {{"NSScreenNumber", static_cast<std::int64_t>(description_.displayID)}};
}

}  // namespace quillet
