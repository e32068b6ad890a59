/*
 * Finds a line height by a text key made from the font and, on a miss, lays out a sample string
 * and stores its height. Lookup, measuring and insertion run under one hold of the table's lock.
 */
#include "platform/appkit/line_height_cache.h"

#include <cmath>

#include "foundation/text/number_text.h"
#include "platform/appkit/ns_attributed_string.h"

namespace quillet {

LineHeightCache& LineHeightCache::shared() {
    static LineHeightCache cache;
    return cache;
}

std::string LineHeightCache::key(const NSFont& font) {
    // 13.2 doubles to 26.4, rounds to 26 and halves to 13.0. std::round takes halves away from
    // zero, so 12.75 goes up to 13.0.
    const double rounded = std::round(font.pointSize() * 2) / 2;
    return font.fontName() + "-" + shortestDecimalText(rounded);
}

CGFloat LineHeightCache::lineHeight(const NSFont& font) {
    const std::string name = key(font);
    return cache_.withLock([&](std::unordered_map<std::string, CGFloat>& table) {
        if (const auto it = table.find(name); it != table.end()) return it->second;
        const CGFloat height =
            NSAttributedString("Wg", {{NSAttributedString::NSFontAttributeName, font}}).size().height;
        // Reached only on a miss, so a hit never empties the table. After a clear the new entry is
        // the only one.
        if (table.size() >= kCapacity) table.clear();
        table.emplace(name, height);
        return height;
    });
}

std::size_t LineHeightCache::count() {
    return cache_.withLock([](const std::unordered_map<std::string, CGFloat>& table) { return table.size(); });
}

bool LineHeightCache::contains(const std::string& key) {
    return cache_.withLock(
        [&](const std::unordered_map<std::string, CGFloat>& table) { return table.find(key) != table.end(); });
}

}  // namespace quillet
