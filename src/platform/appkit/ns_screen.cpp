/*
 * Every query asks the installed backend for its current screens and wraps each matching
 * description in an NSScreen, so an object keeps the frame it was made with and does not follow
 * later display changes. The backend's order is kept, and main() and flipped() both take its first
 * entry as the primary screen.
 */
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
    // A null rectangle has no position to mirror.
    if (rect.isNull()) return rect;
    const auto all = AppKitBackend::installed()->screens();
    const CGRect primary = all.empty() ? CGRect() : all.front().frame;
    const CGFloat top = primary.origin.y + primary.size.height;
    // With a primary frame of (0, 0, 1440, 900), y 100 and height 50 give 900 - 150 = 750;
    // flipping again gives 900 - 800 = 100.
    return CGRect(rect.origin.x, top - (rect.origin.y + rect.size.height), rect.size.width, rect.size.height);
}

std::optional<NSScreen> NSScreen::containing(CGPoint point) {
    for (auto& d : AppKitBackend::installed()->screens()) {
        if (d.frame.contains(point)) return NSScreen(std::move(d));
    }
    return std::nullopt;
}

std::vector<NSScreen> NSScreen::intersecting(const CGRect& rect) {
    std::vector<NSScreen> out;
    for (auto& d : AppKitBackend::installed()->screens()) {
        if (d.frame.intersects(rect)) out.push_back(NSScreen(std::move(d)));
    }
    return out;
}

PropertyList::Dictionary NSScreen::deviceDescription() const {
    return {{"NSScreenNumber", static_cast<std::int64_t>(description_.displayID)}};
}

}  // namespace quillet
