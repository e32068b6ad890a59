// CGGradient: colours at locations along a gradient's axis, drawn by CGContext's linear and
// radial gradient calls. Colours blend component by component between neighbouring stops.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/appkit/cg_color.h"
#include "platform/geometry.h"

namespace quillet {

class CGGradient {
public:
    // CGGradient(colorsSpace:colors:locations:): none without colours or when the counts
    // differ; empty locations spread the colours evenly from 0 to 1. Locations are kept
    // between 0 and 1 and sorted with their colours.
    static std::optional<CGGradient> make(std::vector<CGColor> colors, std::vector<CGFloat> locations);

    const std::vector<std::pair<CGFloat, CGColor>>& stops() const { return stops_; }

private:
    explicit CGGradient(std::vector<std::pair<CGFloat, CGColor>> stops) : stops_(std::move(stops)) {}
    std::vector<std::pair<CGFloat, CGColor>> stops_;
};

// Whether a gradient also paints before its start and past its end with its end colours, the
// platform's raw values.
enum CGGradientDrawingOptions : std::uint32_t {
    drawsBeforeStartLocation = 1,
    drawsAfterEndLocation = 2,
};

}  // namespace quillet
