#include "platform/accessibility/ax_text_marker.h"

namespace quillet {

std::int64_t AXTextMarkerGetLength(const AXTextMarker& marker) {
    return static_cast<std::int64_t>(marker.bytes.size());
}
const std::uint8_t* AXTextMarkerGetBytePtr(const AXTextMarker& marker) { return marker.bytes.data(); }
AXTextMarkerRange AXTextMarkerRangeCreate(const AXTextMarker& start, const AXTextMarker& end) {
    return AXTextMarkerRange{start, end};
}
AXTextMarker AXTextMarkerRangeCopyStartMarker(const AXTextMarkerRange& range) { return range.start; }
AXTextMarker AXTextMarkerRangeCopyEndMarker(const AXTextMarkerRange& range) { return range.end; }

}  // namespace quillet
