// CGColor: a colour as Core Graphics holds it, sRGB or grey components and an alpha, as other
// applications hand it over in accessibility text attributes.
#pragma once

#include <array>

#include "platform/geometry.h"

namespace quillet {

class CGColor {
public:
    enum class Model { monochrome, rgb };

    static CGColor srgb(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
        return CGColor(Model::rgb, {red, green, blue}, alpha);
    }
    static CGColor gray(CGFloat white, CGFloat alpha) {
        return CGColor(Model::monochrome, {white, white, white}, alpha);
    }

    Model model() const { return model_; }
    // Red, green and blue; a grey colour gives its white three times.
    const std::array<CGFloat, 3>& rgbComponents() const { return rgb_; }
    CGFloat alpha() const { return alpha_; }
    CGColor copy(CGFloat alpha) const { return CGColor(model_, rgb_, alpha); }

    friend bool operator==(const CGColor&, const CGColor&) = default;

private:
    CGColor(Model model, std::array<CGFloat, 3> rgb, CGFloat alpha) : model_(model), rgb_(rgb), alpha_(alpha) {}

    Model model_;
    std::array<CGFloat, 3> rgb_;
    CGFloat alpha_;
};

}  // namespace quillet
