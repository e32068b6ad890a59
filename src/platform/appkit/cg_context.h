// CGContext: a bitmap drawing context, 8 bits per component, in device grey without alpha or
// in an RGB space with alpha premultiplied last (or none). Coordinates start at the bottom
// left with y up, as the platform's do. Drawing runs through Qt's raster painter.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "platform/appkit/cg_color.h"
#include "platform/appkit/cg_image.h"
#include "platform/geometry.h"

namespace quillet {

class CGContext {
public:
    // None for an empty size, another depth than 8 bits, or an alpha layout other than none
    // (grey or RGB) and premultiplied last (RGB). The pixels start at zero (black, and clear
    // where there is alpha).
    static std::optional<CGContext> bitmap(std::size_t width, std::size_t height, std::size_t bitsPerComponent,
                                           const CGColorSpace& colorSpace, CGImageAlphaInfo alphaInfo);

    std::size_t width() const;
    std::size_t height() const;
    const CGColorSpace& colorSpace() const;

    void setFillColor(const CGColor& color);
    // Fills the rectangle with the fill colour, blended over what is there.
    void fill(const CGRect& rect);
    // Draws the image upright, scaled into the rectangle.
    void draw(const CGImage& image, const CGRect& rect);
    // A copy of the pixels as they are now; later drawing does not change it.
    std::optional<CGImage> makeImage() const;

private:
    struct State;
    explicit CGContext(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace quillet
