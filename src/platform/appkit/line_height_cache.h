// LineHeightCache: the height of a font's line, measured once per font name and half-point
// size, shared by every thread.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "foundation/locked.h"
#include "platform/appkit/ns_font.h"
#include "platform/geometry.h"

namespace quillet {

class LineHeightCache {
public:
    // Cleared whole before an insertion that would go beyond this many entries.
    static constexpr std::size_t kCapacity = 256;

    static LineHeightCache& shared();

    // The height of "Wg" drawn with the font alone; measured under the lock, so one new key is
    // measured once however many threads ask.
    CGFloat lineHeight(const NSFont& font);

    // The font's name, "-" and its size rounded to the nearest half point ("Menlo-13.0").
    static std::string key(const NSFont& font);

    std::size_t count();
    bool contains(const std::string& key);

private:
    Locked<std::unordered_map<std::string, CGFloat>> cache_;
};

}  // namespace quillet
