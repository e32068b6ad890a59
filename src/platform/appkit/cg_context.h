// CGContext: a bitmap drawing context, 8 bits per component, in device grey without alpha or
// in an RGB space with alpha premultiplied last (or none). Coordinates start at the bottom
// left with y up, as the platform's do; the current transform (CTM) maps them to the bitmap's
// pixels. Drawing runs through Qt's raster painter. Copies draw into the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/cg_color.h"
#include "platform/appkit/cg_gradient.h"
#include "platform/appkit/cg_image.h"
#include "platform/appkit/cg_path.h"
#include "platform/appkit/text/font_registry.h"
#include "platform/geometry.h"

namespace quillet {

// How images are resampled when drawn at another size, the platform's raw values.
enum class CGInterpolationQuality : std::int32_t { defaultQuality = 0, none = 1, low = 2, high = 3, medium = 4 };

// How drawing combines with what is there, the platform's raw values (the ones drawn here).
enum class CGBlendMode : std::int32_t {
    normal = 0,
    clear = 16,
    copy = 17,
    sourceIn = 18,
    sourceAtop = 20,
    destinationIn = 22,
    destinationOut = 23,
};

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

    // The graphics state (transform and fill colour) is saved and restored in stack order; a
    // restore without a save does nothing.
    void saveGState();
    void restoreGState();
    // Each applies the new step before the current transform, as the platform's do.
    void translateBy(CGFloat x, CGFloat y);
    void scaleBy(CGFloat x, CGFloat y);
    void concatenate(const CGAffineTransform& transform);
    // From user space to the bitmap's pixels (origin bottom left, y up); identity at first.
    CGAffineTransform ctm() const;
    // Later drawing stays inside the rectangle (and inside earlier clips) until the state is
    // restored; with a rotated transform, inside its bounding box. Text annotations are clipped
    // with it and left out when their centre falls outside.
    void clip(const CGRect& rect);

    void setFillColor(const CGColor& color);
    void setStrokeColor(const CGColor& color);
    // In user-space units; negative or non-finite widths are refused.
    void setLineWidth(CGFloat width);
    // Multiplies everything drawn later (fills, strokes, images, text), kept between 0 and 1.
    void setAlpha(CGFloat alpha);
    void setBlendMode(CGBlendMode mode);

    // The current path, kept in device space as it is built (later transforms do not move
    // it); filling, stroking or clipping with it empties it.
    void beginPath();
    void move(CGPoint to);
    void addLine(CGPoint to);
    void addRect(const CGRect& rect);
    void addEllipse(const CGRect& rect);
    void addArc(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
    void addArc(CGPoint tangent1End, CGPoint tangent2End, CGFloat radius);
    void addPath(const CGPath& path);
    void closePath();
    bool isPathEmpty() const;
    void fillPath(CGPathFillRule rule = CGPathFillRule::winding);
    void strokePath();
    void stroke(const CGRect& rect);
    // Later drawing stays inside the current path too.
    void clip(CGPathFillRule rule);
    // Part of the graphics state: none copies the nearest pixel, high averages every source
    // pixel a reduced one covers (for images drawn much smaller, as before text recognition),
    // the others interpolate between neighbours.
    void setInterpolationQuality(CGInterpolationQuality quality);
    CGInterpolationQuality interpolationQuality() const;
    // Fills the rectangle with the fill colour, blended over what is there. An opaque colour
    // hides the text annotations whose centre it covers.
    void fill(const CGRect& rect);
    // Paints the gradient along the line from start to end (perpendicular bands), clipped as
    // any drawing is; the options also paint the half-planes before the start and past the end
    // with the end colours. Nothing for coincident points.
    void drawLinearGradient(const CGGradient& gradient, CGPoint start, CGPoint end, std::uint32_t options);
    // Paints the gradient between the start circle and the end circle (location 0 on the
    // first, 1 on the second); the options also paint inside the start circle and outside the
    // end circle. Nothing when both radii are zero or a radius is negative.
    void drawRadialGradient(const CGGradient& gradient, CGPoint startCenter, CGFloat startRadius, CGPoint endCenter,
                            CGFloat endRadius, std::uint32_t options);
    // Draws the image upright, scaled into the rectangle. Its text annotations come along,
    // moved and scaled with its pixels, those whose centre lands inside the bitmap; an opaque
    // image hides the annotations below it, as an opaque fill does.
    void draw(const CGImage& image, const CGRect& rect);
    // Draws one unbroken line of text left to right from the baseline point, in the face at
    // the size (user-space units) and colour, each glyph at the x TextEngine::offsets gives.
    // The glyphs stand upright in the bitmap whether or not the transform flips y. Returns the
    // line's advance in user space, and records the line as a text annotation (unless the colour
    // is fully transparent); 0 (nothing drawn) when the font cannot be had or the point
    // is not finite. A given direction fixes the line's (else its first strong letter's).
    CGFloat drawText(std::u16string_view text, const FontFace& face, CGFloat pointSize, const CGColor& color,
                     CGPoint baseline, std::optional<bool> rightToLeft = std::nullopt);
    // Whether drawText records its lines (part of the graphics state, on at first): a line
    // drawn in pieces (cells of a grid) turns it off and records the whole line itself.
    void setRecordsTextAnnotations(bool records);
    // Records a line of text drawn in the user-space rectangle, as its device pixels.
    void addTextAnnotation(const CGRect& rect, std::string string);
    // A copy of the pixels as they are now, with the text annotations; later drawing does not
    // change it.
    std::optional<CGImage> makeImage() const;

private:
    struct State;
    explicit CGContext(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::optional<CGImage> withAnnotations(std::optional<CGImage> image) const;
    void appendUserPath(const CGPath& userPath, bool continues);
    std::shared_ptr<State> state_;
};

}  // namespace quillet
