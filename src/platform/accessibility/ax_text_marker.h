// Text markers: opaque positions in another application's text, compared by their bytes,
// and ranges of two of them.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/bytes.h"

namespace quillet {

struct AXTextMarker {
    Bytes bytes;
    friend bool operator==(const AXTextMarker&, const AXTextMarker&) = default;
};

struct AXTextMarkerRange {
    AXTextMarker start;
    AXTextMarker end;
    friend bool operator==(const AXTextMarkerRange&, const AXTextMarkerRange&) = default;
};

std::int64_t AXTextMarkerGetLength(const AXTextMarker& marker);
const std::uint8_t* AXTextMarkerGetBytePtr(const AXTextMarker& marker);
AXTextMarkerRange AXTextMarkerRangeCreate(const AXTextMarker& start, const AXTextMarker& end);
AXTextMarker AXTextMarkerRangeCopyStartMarker(const AXTextMarkerRange& range);
AXTextMarker AXTextMarkerRangeCopyEndMarker(const AXTextMarkerRange& range);

}  // namespace quillet
