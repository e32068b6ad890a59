// NSView.Orientation: horizontal or vertical, stored as a keyed value: an object with one
// member named after the case whose value is an empty object ({"vertical": {}}).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "foundation/coding_keys.h"
#include "foundation/json/coding_error.h"

namespace quillet {

enum class NSViewOrientation { horizontal, vertical };

struct NSViewOrientationCoding {
    static constexpr auto codingKeys = codingKeyTable<NSViewOrientation>(
        {{NSViewOrientation::horizontal, "horizontal"}, {NSViewOrientation::vertical, "vertical"}});

    static nlohmann::json encode(NSViewOrientation orientation);
    // Throws DecodingError: typeMismatch when the value is not an object or does not hold
    // exactly one case key (other keys are not counted), and what opening the case's nested
    // object throws. `codingPath` is the value's own.
    static NSViewOrientation decode(const nlohmann::json& value, const CodingPath& codingPath = {});
};

}  // namespace quillet
