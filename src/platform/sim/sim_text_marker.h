// The simulated applications' text markers: 16 bytes, the node of the text element and a
// UTF-16 offset in its text, both little-endian. The text elements of one web area share
// its marker space, so a marker made by one of them resolves in another.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/accessibility/ax_text_marker.h"

namespace quillet::sim {

struct SimMarkerPosition {
    std::uint64_t node = 0;
    std::int64_t offset = 0;
    friend bool operator==(const SimMarkerPosition&, const SimMarkerPosition&) = default;
};

inline constexpr std::size_t kSimTextMarkerLength = 16;

AXTextMarker makeSimTextMarker(std::uint64_t node, std::int64_t offset);
// None for bytes of another length.
std::optional<SimMarkerPosition> decodeSimTextMarker(const AXTextMarker& marker);

}  // namespace quillet::sim
