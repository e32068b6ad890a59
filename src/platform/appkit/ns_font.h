// NSFont: a font as an immutable value (name, family, point size, weight, fixed pitch), equal
// to another font with the same values whoever made it. Fonts read from other applications
// are made directly from what those applications report; fonts by name, the system fonts and
// the metrics come from the font registry (text/font_registry.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/appkit/text/font_registry.h"
#include "platform/geometry.h"

namespace quillet {

class NSFontDescriptor;

class NSFont {
public:
    // The weight trait, with the platform's values (regular 0, bold 0.4).
    struct Weight {
        double rawValue = 0;
        static constexpr Weight ultraLight() { return {-0.8}; }
        static constexpr Weight thin() { return {-0.6}; }
        static constexpr Weight light() { return {-0.4}; }
        static constexpr Weight regular() { return {0}; }
        static constexpr Weight medium() { return {0.23}; }
        static constexpr Weight semibold() { return {0.3}; }
        static constexpr Weight bold() { return {0.4}; }
        static constexpr Weight heavy() { return {0.56}; }
        static constexpr Weight black() { return {0.62}; }
        friend bool operator==(const Weight&, const Weight&) = default;
    };

    NSFont(std::string fontName, std::string familyName, CGFloat pointSize, Weight weight = Weight::regular(),
           bool isFixedPitch = false)
        : fontName_(std::move(fontName)),
          familyName_(std::move(familyName)),
          pointSize_(pointSize),
          weight_(weight),
          isFixedPitch_(isFixedPitch) {}

    // fontWithName:size: for a registered face, family or platform alias; the asked name stays
    // the font's name. None for a name the registry does not know.
    static std::optional<NSFont> fontWithName(std::string_view name, CGFloat pointSize);
    // fontWithDescriptor:size: (a size of 0 or less takes the descriptor's); none when the
    // descriptor names no known font.
    static std::optional<NSFont> fontWithDescriptor(const class NSFontDescriptor& descriptor, CGFloat pointSize);
    // DejaVu Sans, its bold face for bold and heavier weights.
    static NSFont systemFont(CGFloat pointSize, Weight weight = Weight::regular());
    static NSFont boldSystemFont(CGFloat pointSize) { return systemFont(pointSize, Weight::bold()); }
    // DejaVu Sans Mono.
    static NSFont monospacedSystemFont(CGFloat pointSize, Weight weight = Weight::regular());
    // The system font with digits of one advance: DejaVu Sans's digits already share one, so
    // it is the system font itself.
    static NSFont monospacedDigitSystemFont(CGFloat pointSize, Weight weight) { return systemFont(pointSize, weight); }
    // menuFontOfSize: the system font; a size of 0 or less gives 14 points.
    static NSFont menuFont(CGFloat pointSize) { return systemFont(pointSize > 0 ? pointSize : 14); }
    static constexpr CGFloat systemFontSize() { return 13; }
    static constexpr CGFloat smallSystemFontSize() { return 11; }
    static constexpr CGFloat labelFontSize() { return 10; }

    const std::string& fontName() const { return fontName_; }
    const std::string& familyName() const { return familyName_; }
    CGFloat pointSize() const { return pointSize_; }
    Weight weight() const { return weight_; }
    bool isFixedPitch() const { return isFixedPitch_; }
    // The italic trait, given by NSFontManager's conversion (or by a descriptor asking for it).
    bool isItalic() const { return isItalic_; }
    NSFont withItalicTrait(bool italic) const {
        NSFont copy = *this;
        copy.isItalic_ = italic;
        return copy;
    }

    // The face that draws the font: its name's, else its family's, else the system font of its
    // kind; the bold face for bold and heavier weights, the family's slanted face for italic.
    FontFace face() const;
    // From the face, through the text engine (0 when it cannot measure).
    CGFloat ascender() const;
    CGFloat descender() const;  // negative
    CGFloat leading() const;
    CGFloat capHeight() const;
    CGFloat xHeight() const;
    // The rectangle every glyph of the font fits in, from the baseline: ascender down to
    // descender, one point size wide.
    CGRect boundingRectForFont() const { return CGRect(0, descender(), pointSize_, ascender() - descender()); }

    NSFontDescriptor fontDescriptor() const;

    // The same font at another size.
    NSFont withSize(CGFloat pointSize) const {
        NSFont copy = *this;
        copy.pointSize_ = pointSize;
        return copy;
    }

    friend bool operator==(const NSFont&, const NSFont&) = default;

private:
    std::string fontName_;
    std::string familyName_;
    CGFloat pointSize_;
    Weight weight_;
    bool isFixedPitch_;
    bool isItalic_ = false;
};

// NSFontDescriptor: what a font is asked for by: a name, a size and the weight trait.
class NSFontDescriptor {
public:
    static NSFontDescriptor fontDescriptorWithName(std::string name, CGFloat pointSize) {
        NSFontDescriptor d;
        d.name_ = std::move(name);
        d.pointSize_ = pointSize;
        return d;
    }
    static NSFontDescriptor fontDescriptorWithName(std::string name) {
        NSFontDescriptor d;
        d.name_ = std::move(name);
        return d;
    }
    // fontDescriptorByAddingAttributes: with {NSFontTraitsAttribute: {NSFontWeightTrait: weight}}.
    NSFontDescriptor addingWeightTrait(NSFont::Weight weight) const {
        NSFontDescriptor d = *this;
        d.weight_ = weight;
        return d;
    }
    NSFontDescriptor addingSize(CGFloat pointSize) const {
        NSFontDescriptor d = *this;
        d.pointSize_ = pointSize;
        return d;
    }

    const std::optional<std::string>& fontName() const { return name_; }    // NSFontNameAttribute
    const std::optional<CGFloat>& pointSize() const { return pointSize_; }  // NSFontSizeAttribute
    const std::optional<NSFont::Weight>& weight() const { return weight_; }

    // The symbolic traits: italic 1, bold 2, monoSpace 1024.
    static constexpr std::uint32_t italicTrait = 1u << 0;
    static constexpr std::uint32_t boldTrait = 1u << 1;
    static constexpr std::uint32_t monoSpaceTrait = 1u << 10;
    std::uint32_t symbolicTraits() const { return symbolicTraits_; }
    NSFontDescriptor withSymbolicTraits(std::uint32_t traits) const {
        NSFontDescriptor d = *this;
        d.symbolicTraits_ = traits;
        return d;
    }

    friend bool operator==(const NSFontDescriptor&, const NSFontDescriptor&) = default;

private:
    std::optional<std::string> name_;
    std::optional<CGFloat> pointSize_;
    std::optional<NSFont::Weight> weight_;
    std::uint32_t symbolicTraits_ = 0;
};

// NSFontManager: trait conversions of fonts. Main thread or any: it keeps no state.
class NSFontManager {
public:
    // NSFontTraitMask bits.
    static constexpr std::uint32_t NSItalicFontMask = 0x00000001;
    static constexpr std::uint32_t NSBoldFontMask = 0x00000002;
    static constexpr std::uint32_t NSUnboldFontMask = 0x00000004;
    static constexpr std::uint32_t NSUnitalicFontMask = 0x01000000;

    static NSFontManager& shared();

    // convertFont:toHaveTrait: the same font with the trait (the unbold and unitalic masks
    // take it away); a family without a slanted face keeps its upright one, as the platform
    // leaves a font it cannot convert unchanged.
    NSFont convert(const NSFont& font, std::uint32_t toHaveTrait) const;
    // convertFont:toNotHaveTrait: with the bold or italic mask.
    NSFont convertNot(const NSFont& font, std::uint32_t toNotHaveTrait) const;
};

}  // namespace quillet
