// NSGradient: colours at locations, drawn into the current graphics context over CGGradient.
// Dynamic colours resolve under the current drawing appearance when drawn. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/appkit/cg_gradient.h"
#include "platform/appkit/cg_path.h"
#include "platform/appkit/ns_color.h"
#include "platform/geometry.h"

namespace quillet {

class NSGradient {
public:
    // NSGradient(colors:atLocations:colorSpace:): none without colours or when the counts
    // differ (empty locations spread the colours evenly).
    static std::optional<NSGradient> make(std::vector<NSColor> colors, std::vector<CGFloat> locations = {});
    // NSGradient(starting:ending:).
    NSGradient(NSColor starting, NSColor ending) : colors_{std::move(starting), std::move(ending)}, locations_{0, 1} {}

    std::size_t numberOfColorStops() const { return colors_.size(); }

    // Fills the rectangle (or the path, by its winding) with a linear gradient at the angle in
    // degrees, counter-clockwise from the positive x axis, running through the shape's centre
    // from corner to corner: at 90 the first colour is at the bottom, the last at the top.
    void draw(const CGRect& rect, CGFloat angle) const;
    void draw(const CGPath& path, CGFloat angle) const;
    // draw(fromCenter:radius:toCenter:radius:options:), unclipped.
    void draw(CGPoint startCenter, CGFloat startRadius, CGPoint endCenter, CGFloat endRadius,
              std::uint32_t options) const;

private:
    NSGradient(std::vector<NSColor> colors, std::vector<CGFloat> locations)
        : colors_(std::move(colors)), locations_(std::move(locations)) {}
    std::optional<CGGradient> resolved() const;
    void drawLinear(const CGRect& box, CGFloat angle) const;

    std::vector<NSColor> colors_;
    std::vector<CGFloat> locations_;
};

}  // namespace quillet
