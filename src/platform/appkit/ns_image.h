// NSImage: a picture of a size in points over one bitmap, or an animated one over several
// frames made in code (image files stay single frames), drawn into the current graphics
// context (the first frame). Main thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/cg_image.h"
#include "platform/appkit/ns_color.h"
#include "platform/appkit/ns_font.h"
#include "platform/geometry.h"

namespace quillet {

class NSImage {
public:
    // NSImage(cgImage:size:); a zero size takes the bitmap's pixels as points.
    NSImage(CGImage image, CGSize size);
    // An animated image of the frames, in order; the first gives the size when none is given.
    // None without frames.
    static std::optional<NSImage> animated(std::vector<CGImage> frames, CGSize size);

    // NSImage(named:): the bundle's image resources/images/<name>@2x.png (its pixels at two per
    // point), else <name>.png (one per point); none when neither exists or decodes. A template
    // image when <name>.json beside it says {"template": true}, as an asset declares it.
    static std::optional<NSImage> named(std::string_view name);

    // NSImage(systemSymbolName:accessibilityDescription:): a small neutral glyph for each symbol
    // name the program uses (a template image, 16 points square); none for any other name.
    static std::optional<NSImage> systemSymbol(std::string_view name, std::string_view accessibilityDescription = {});
    // The symbol drawn in one palette colour (the configuration's paletteColors), resolved for
    // the light and for the dark appearance; the name and the template flag are kept. An image
    // that is no symbol is returned as it is.
    NSImage withSymbolConfiguration(const NSColor& paletteColor) const;
    // withSymbolConfiguration(NSImage.SymbolConfiguration(pointSize:weight:)): the symbol's
    // glyph at that size in points (square); an image that is no symbol is returned as it is.
    NSImage withSymbolConfiguration(CGFloat pointSize, NSFont::Weight weight) const;
    // The symbol's name; none for other images.
    const std::optional<std::string>& symbolName() const { return symbolName_; }

    CGSize size() const { return size_; }
    // A template image is drawn by controls in their own tint; the bitmap is kept as it is.
    bool isTemplate() const { return isTemplate_; }
    void setTemplate(bool isTemplate) { isTemplate_ = isTemplate; }
    const CGImage& cgImage() const { return image_; }
    // The bitmap drawn under a dark appearance: its own for a symbol in a dynamic palette colour,
    // else cgImage().
    const CGImage& cgImage(bool dark) const { return dark && darkImage_ ? *darkImage_ : image_; }
    // The frame count of the first bitmap representation: 1 for a still image.
    std::size_t frameCount() const { return 1 + moreFrames_.size(); }
    // Frame i, 0 being cgImage(); i is kept below the count.
    const CGImage& frame(std::size_t i) const;
    // Draws the whole image scaled into the rectangle of the current context, upright in a
    // flipped context too, in the bitmap of the current drawing appearance; nothing without a
    // current context or for a rectangle that is empty or not finite.
    void draw(const CGRect& rect) const;

    // By identity: the same bitmap (named images share one per file), size, template flag and
    // symbol name.
    friend bool operator==(const NSImage& a, const NSImage& b) {
        return a.image_ == b.image_ && a.darkImage_ == b.darkImage_ && a.size_ == b.size_ &&
               a.isTemplate_ == b.isTemplate_ && a.symbolName_ == b.symbolName_;
    }

private:
    CGImage image_;
    std::optional<CGImage> darkImage_;
    std::vector<CGImage> moreFrames_;
    CGSize size_;
    bool isTemplate_ = false;
    std::optional<std::string> symbolName_;
};

}  // namespace quillet
