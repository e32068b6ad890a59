/*
 * Builds font values from registry names, descriptors and system defaults, and turns them back
 * into drawable faces, metrics and descriptors. A font holds names, size, weight and flags but no
 * face, so face() looks it up again on each call, and the metric getters go through face() and
 * then the text engine. The trait conversions at the end return changed copies and leave the font
 * passed in untouched.
 */
#include "platform/appkit/ns_font.h"

#include "platform/appkit/text/text_engine.h"

namespace quillet {

namespace {

// The cut-off is 0.4: semibold at 0.3 keeps the face as resolved, while heavy at 0.56 takes the
// bold one.
bool isBold(NSFont::Weight weight) { return weight.rawValue >= NSFont::Weight::bold().rawValue; }

// The family's bold face, where it has one.
FontFace emboldened(const FontFace& face) {
    if (face.bold) return face;
    // The result must itself be flagged bold; a name that resolves to a non-bold face counts as no
    // bold face.
    if (auto bold = FontRegistry::resolve(face.family + " Bold"); bold && bold->bold) return *bold;
    return face;
}

NSFont fromFace(std::string name, const FontFace& face, CGFloat pointSize, NSFont::Weight weight) {
    return NSFont(std::move(name), face.family, pointSize, weight, face.fixedPitch);
}

FontMetrics metricsOf(const NSFont& font) {
    return TextEngine::metrics(font.face(), font.pointSize()).value_or(FontMetrics{});
}

}  // namespace

std::optional<NSFont> NSFont::fontWithName(std::string_view name, CGFloat pointSize) {
    const auto face = FontRegistry::resolve(name);
    if (!face) return std::nullopt;
    return fromFace(std::string(name), *face, pointSize, face->bold ? Weight::bold() : Weight::regular())
        .withItalicTrait(face->italic);
}

std::optional<NSFont> NSFont::fontWithDescriptor(const NSFontDescriptor& descriptor, CGFloat pointSize) {
    if (!descriptor.fontName()) return std::nullopt;
    // With a pointSize of 0 and a descriptor size of 12 the font gets 12; a descriptor without a
    // size leaves it at 0.
    const CGFloat size = pointSize > 0 ? pointSize : descriptor.pointSize().value_or(0);
    auto face = FontRegistry::resolve(*descriptor.fontName());
    if (!face) return std::nullopt;
    // Runs before the italic flag is read, so that flag comes from the bold face. A weight below
    // bold does not swap a bold face for a lighter one.
    if (descriptor.weight() && isBold(*descriptor.weight())) face = emboldened(*face);
    const Weight weight = descriptor.weight().value_or(face->bold ? Weight::bold() : Weight::regular());
    const bool italic = face->italic || (descriptor.symbolicTraits() & NSFontDescriptor::italicTrait);
    return fromFace(*descriptor.fontName(), *face, size, weight).withItalicTrait(italic);
}

NSFont NSFont::systemFont(CGFloat pointSize, Weight weight) {
    return fromFace(".AppleSystemUIFont", FontRegistry::systemFont(isBold(weight)), pointSize, weight);
}

NSFont NSFont::monospacedSystemFont(CGFloat pointSize, Weight weight) {
    return fromFace(".AppleSystemUIFontMonospaced", FontRegistry::monospacedSystemFont(isBold(weight)), pointSize,
                    weight);
}

FontFace NSFont::face() const {
    std::optional<FontFace> found = FontRegistry::resolve(fontName_);
    if (!found) found = FontRegistry::resolve(familyName_);
    if (!found) found = isFixedPitch_ ? FontRegistry::monospacedSystemFont() : FontRegistry::systemFont();
    // Bold goes first so that the slanted face is looked up from the bold one; without a slanted
    // face the upright result stands.
    FontFace face = isBold(weight_) ? emboldened(*found) : *found;
    if (isItalic_) return FontRegistry::italicFace(face).value_or(face);
    return face;
}

CGFloat NSFont::ascender() const { return metricsOf(*this).ascent; }
// The sign is flipped so that ascender() - descender() gives the full height, which
// boundingRectForFont relies on.
CGFloat NSFont::descender() const { return -metricsOf(*this).descent; }
CGFloat NSFont::leading() const { return metricsOf(*this).leading; }
CGFloat NSFont::capHeight() const { return metricsOf(*this).capHeight; }
CGFloat NSFont::xHeight() const { return metricsOf(*this).xHeight; }

NSFontDescriptor NSFont::fontDescriptor() const {
    std::uint32_t traits = 0;
    if (isItalic_) traits |= NSFontDescriptor::italicTrait;
    // The weight is stored twice: a heavy font carries both boldTrait and its exact 0.56, and
    // fontWithDescriptor reads the exact value.
    if (isBold(weight_)) traits |= NSFontDescriptor::boldTrait;
    if (isFixedPitch_) traits |= NSFontDescriptor::monoSpaceTrait;
    return NSFontDescriptor::fontDescriptorWithName(fontName_, pointSize_)
        .addingWeightTrait(weight_)
        .withSymbolicTraits(traits);
}

NSFontManager& NSFontManager::shared() {
    static NSFontManager manager;
    return manager;
}

namespace {

NSFont withWeight(const NSFont& font, NSFont::Weight weight) {
    // The constructor takes no italic argument, so the trait has to be put back or a weight change
    // would drop it.
    return NSFont(font.fontName(), font.familyName(), font.pointSize(), weight, font.isFixedPitch())
        .withItalicTrait(font.isItalic());
}

NSFont withTraits(const NSFont& font, std::optional<bool> bold, std::optional<bool> italic) {
    NSFont out = font;
    // A font already on the wanted side of the threshold keeps its exact weight: bold asked of
    // 0.56 leaves 0.56, while unbold turns it into 0.
    if (bold && *bold != isBold(out.weight())) {
        out = withWeight(out, *bold ? NSFont::Weight::bold() : NSFont::Weight::regular());
    }
    // Comes after the weight change, so out.face() below is already the bold or regular face whose
    // slant is looked up.
    if (italic && *italic != out.isItalic()) {
        // Only a family with a slanted face takes the trait.
        if (!*italic || FontRegistry::italicFace(out.face())) out = out.withItalicTrait(*italic);
    }
    return out;
}

}  // namespace

NSFont NSFontManager::convert(const NSFont& font, std::uint32_t toHaveTrait) const {
    std::optional<bool> bold, italic;
    // An empty optional means leave the trait alone. Later tests win, so a mask with both the bold
    // and unbold bits ends up unbold.
    if (toHaveTrait & NSBoldFontMask) bold = true;
    if (toHaveTrait & NSUnboldFontMask) bold = false;
    if (toHaveTrait & NSItalicFontMask) italic = true;
    if (toHaveTrait & NSUnitalicFontMask) italic = false;
    return withTraits(font, bold, italic);
}

NSFont NSFontManager::convertNot(const NSFont& font, std::uint32_t toNotHaveTrait) const {
    std::optional<bool> bold, italic;
    // Sets false or nothing, so this call can remove a trait but not add one; the unbold and
    // unitalic bits have no effect here.
    if (toNotHaveTrait & NSBoldFontMask) bold = false;
    if (toNotHaveTrait & NSItalicFontMask) italic = false;
    return withTraits(font, bold, italic);
}

}  // namespace quillet
