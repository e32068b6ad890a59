/*
 * Checks the path from a font name to the face, file, measures and pixels it gives, first on the
 * registry alone, then through NSFont, NSFontManager and the drawing calls. Most faces are told
 * apart by file name, so the DejaVu files, the slanted ones included, and the emoji font must be
 * installed. Two free helpers serve the emoji test: one measures with the text engine, the other
 * draws on a bitmap and counts pixels. Registered files belong to the whole process, so the last
 * test compares counts with the one it found at its start.
 */
#include "platform/appkit/text/font_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_font.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/text/ct_font_manager.h"
#include "platform/appkit/text/text_engine.h"

namespace quillet {
namespace {

// The whole name has to match: a trailing space, an extra digit or a missing last letter gives no
// face, while a change of letter case alone does no harm.
TEST(FontRegistryTest, NamesResolveToThePinnedFamilies) {
    struct Case {
        std::string name;
        std::optional<std::pair<std::string, bool>> face;  // family, bold
    };
    const std::vector<Case> cases{
        {"DejaVu Sans", std::pair{"DejaVu Sans", false}},
        {"DejaVuSansMono-Bold", std::pair{"DejaVu Sans Mono", true}},
        {".AppleSystemUIFont", std::pair{"DejaVu Sans", false}},
        {"Helvetica", std::pair{"DejaVu Sans", false}},
        {"helvetica neue", std::pair{"DejaVu Sans", false}},
        {"MENLO", std::pair{"DejaVu Sans Mono", false}},
        {"SFMono-Regular", std::pair{"DejaVu Sans Mono", false}},
        {"Monaco", std::pair{"DejaVu Sans Mono", false}},
        {"Courier", std::pair{"DejaVu Sans Mono", false}},
        {"Times", std::pair{"DejaVu Serif", false}},
        {"Times-Bold", std::pair{"DejaVu Serif", true}},
        // Near misses resolve to nothing.
        {"Helvetica2", std::nullopt},
        {"Helvetica ", std::nullopt},
        {"Menl", std::nullopt},
        {"Comic Sans MS", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto face = FontRegistry::resolve(c.name);
        // A mismatch has to end the test here: past this line both are set or both are empty, so
        // the one check of `face` also guards the reads of `c.face`.
        ASSERT_EQ(face.has_value(), c.face.has_value());
        if (!face) continue;
        EXPECT_EQ(face->family, c.face->first);
        EXPECT_EQ(face->bold, c.face->second);
    }
}

TEST(FontRegistryTest, EveryFaceHasItsPinnedFile) {
    for (const bool bold : {false, true}) {
        // The serif family has no accessor of its own, so its two weights are reached by name. The
        // dereference needs both names to resolve, which the test above checks.
        for (const auto& face : {FontRegistry::systemFont(bold), FontRegistry::monospacedSystemFont(bold),
                                 *FontRegistry::resolve(bold ? "Times-Bold" : "Times")}) {
            SCOPED_TRACE(face.file);
            EXPECT_TRUE(std::filesystem::is_regular_file(face.file));
        }
    }
}

TEST(FontRegistryTest, FontsByNameKeepTheAskedNameAndTakeTheFacesFamily) {
    // The last three fields count only for names that resolve. The other rows fill them with empty
    // values that the loop does not reach.
    const struct {
        const char* name;
        bool resolves;
        const char* family;
        bool fixedPitch;
        bool bold;
    } cases[] = {
        {"DejaVuSans", true, "DejaVu Sans", false, false},
        {"DejaVuSans-Bold", true, "DejaVu Sans", false, true},
        {".AppleSystemUIFont", true, "DejaVu Sans", false, false},
        {"SFMono-Regular", true, "DejaVu Sans Mono", true, false},
        {"Menlo-Bold", true, "DejaVu Sans Mono", true, true},
        {"Helvetica", true, "DejaVu Sans", false, false},
        {".AppleColorEmojiUI", true, "DejaVu Sans", false, false},
        // Installed on this machine or not, these are no faces of ours.
        {"DejaVu Sans Condensed", false, "", false, false},
        {"Liberation Sans", false, "", false, false},
        {"Aptos", false, "", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto font = NSFont::fontWithName(c.name, 12);
        ASSERT_EQ(font.has_value(), c.resolves);
        if (!font) continue;
        // The font answers with the name it was asked for, while family and pitch come from the
        // face behind it: "Menlo-Bold" stays the name although the family is DejaVu Sans Mono.
        EXPECT_EQ(font->fontName(), c.name);
        EXPECT_EQ(font->familyName(), c.family);
        EXPECT_EQ(font->isFixedPitch(), c.fixedPitch);
        EXPECT_EQ(font->weight() == NSFont::Weight::bold(), c.bold);
        EXPECT_EQ(font->pointSize(), 12);
    }
}

TEST(FontRegistryTest, SystemFontsWeightsAndDescriptors) {
    // Only the last part of the path is compared, so the folder the fonts are installed in does
    // not matter.
    const auto fileOf = [](const NSFont& font) { return std::filesystem::path(font.face().file).filename(); };
    EXPECT_EQ(fileOf(NSFont::systemFont(13)), "DejaVuSans.ttf");
    EXPECT_EQ(fileOf(NSFont::systemFont(13, NSFont::Weight::bold())), "DejaVuSans-Bold.ttf");
    EXPECT_EQ(fileOf(NSFont::systemFont(13, NSFont::Weight::black())), "DejaVuSans-Bold.ttf");
    // Two files serve all the weights tried here, and the change to the bold one comes above
    // semibold: bold and black take it, semibold does not.
    EXPECT_EQ(fileOf(NSFont::systemFont(13, NSFont::Weight::semibold())), "DejaVuSans.ttf");
    EXPECT_EQ(fileOf(NSFont::monospacedSystemFont(13)), "DejaVuSansMono.ttf");
    EXPECT_TRUE(NSFont::monospacedSystemFont(13).isFixedPitch());
    // A weight asked through a descriptor takes the family's bold face.
    const auto bold = NSFont::fontWithDescriptor(
        NSFontDescriptor::fontDescriptorWithName("Menlo", 12).addingWeightTrait(NSFont::Weight::bold()), 12);
    ASSERT_TRUE(bold);
    // The bold weight is carried beside the name, so the name stays "Menlo" while the file is the
    // bold one.
    EXPECT_EQ(bold->fontName(), "Menlo");
    EXPECT_EQ(fileOf(*bold), "DejaVuSansMono-Bold.ttf");
    EXPECT_FALSE(NSFont::fontWithDescriptor(NSFontDescriptor::fontDescriptorWithName("Nowhere", 12), 12));
    // A font made from another application's report draws in the face of its name.
    EXPECT_EQ(fileOf(NSFont("Monaco", "Monaco", 12)), "DejaVuSansMono.ttf");
    // This constructor gives a font even for a name the registry lacks, and it then draws in the
    // regular system face. The descriptor lookup above gives no font for the same name.
    EXPECT_EQ(fileOf(NSFont("Nowhere", "Nowhere", 12)), "DejaVuSans.ttf");
}

TEST(FontRegistryTest, TheItalicTraitTakesTheFamilysSlantedFace) {
    const auto fileOf = [](const NSFont& font) { return std::filesystem::path(font.face().file).filename(); };
    NSFontManager& manager = NSFontManager::shared();
    struct Case {
        NSFont font;
        const char* file;
    };
    const Case cases[] = {
        {NSFont::systemFont(13), "DejaVuSans-Oblique.ttf"},
        {NSFont::systemFont(13, NSFont::Weight::bold()), "DejaVuSans-BoldOblique.ttf"},
        // Medium is the regular face carrying the medium weight.
        {NSFont::systemFont(13, NSFont::Weight::medium()), "DejaVuSans-Oblique.ttf"},
        {NSFont::monospacedSystemFont(12), "DejaVuSansMono-Oblique.ttf"},
        {*NSFont::fontWithName("Times", 12), "DejaVuSerif-Italic.ttf"},
    };
    for (const auto& c : cases) {
        const NSFont italic = manager.convert(c.font, NSFontManager::NSItalicFontMask);
        EXPECT_TRUE(italic.isItalic()) << c.file;
        EXPECT_EQ(fileOf(italic), c.file);
        EXPECT_EQ(italic.fontName(), c.font.fontName());
        // The file alone would not show a lost weight: medium and regular both end in
        // DejaVuSans-Oblique.ttf, so the weight is compared by itself.
        EXPECT_EQ(italic.weight(), c.font.weight());
        EXPECT_TRUE(italic.fontDescriptor().symbolicTraits() & NSFontDescriptor::italicTrait);
        // Taking the slant away has to give back a font equal to the first, so the conversion may
        // not disturb anything that equality looks at.
        EXPECT_EQ(manager.convertNot(italic, NSFontManager::NSItalicFontMask), c.font);
    }
    // Bold through the manager keeps the slant; the descriptor tells both traits.
    const NSFont boldItalic = manager.convert(manager.convert(NSFont::systemFont(12), NSFontManager::NSItalicFontMask),
                                              NSFontManager::NSBoldFontMask);
    EXPECT_EQ(fileOf(boldItalic), "DejaVuSans-BoldOblique.ttf");
    // The mask keeps the two lowest trait bits, slant and bold, and both must be set. The plain
    // font on the next line must report no trait at all.
    EXPECT_EQ(boldItalic.fontDescriptor().symbolicTraits() & 3u, 3u);
    EXPECT_EQ(NSFont::systemFont(12).fontDescriptor().symbolicTraits(), 0u);
    // The slanted faces are named as their files name them.
    const auto oblique = NSFont::fontWithName("DejaVuSansMono-BoldOblique", 12);
    ASSERT_TRUE(oblique);
    // Here the PostScript name alone brings the slant; no trait was asked for.
    EXPECT_TRUE(oblique->isItalic());
    EXPECT_EQ(fileOf(*oblique), "DejaVuSansMono-BoldOblique.ttf");
}

// A font could report a slant and still draw upright, so this test compares pixels instead of what
// the font says of itself.
TEST(FontRegistryTest, TheSlantedFaceIsTheOneThatDraws) {
    const auto draw = [](const NSFont& font) {
        auto context = CGContext::bitmap(40, 30, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        EXPECT_TRUE(context);
        NSGraphicsContext::setCurrent(NSGraphicsContext::graphicsContext(*context, false));
        NSAttributedString("Il", {{NSAttributedString::NSFontAttributeName, font}}).draw(CGPoint{4, 4});
        // The current context is shared state: it is cleared so that nothing later draws into this
        // bitmap.
        NSGraphicsContext::setCurrent(nullptr);
        return context->makeImage().value().pixelData();
    };
    const NSFont upright = NSFont::systemFont(18);
    const NSFont slanted = NSFontManager::shared().convert(upright, NSFontManager::NSItalicFontMask);
    // Two drawings in one font must agree first; otherwise the difference on the next line would
    // prove nothing about the slant.
    EXPECT_EQ(draw(upright), draw(upright));
    EXPECT_NE(draw(slanted), draw(upright));
    EXPECT_EQ(draw(slanted), draw(*NSFont::fontWithName("DejaVuSans-Oblique", 18)));
}

TEST(FontRegistryTest, FontMetricsAreTheTextEnginesOfTheFace) {
    const NSFont font = NSFont::systemFont(20);
    const auto metrics = TextEngine::metrics(FontRegistry::systemFont(), 20);
    ASSERT_TRUE(metrics);
    EXPECT_EQ(font.ascender(), metrics->ascent);
    // The engine gives the descent as a positive distance below the baseline, and the font reports
    // it with the sign turned.
    EXPECT_EQ(font.descender(), -metrics->descent);
    EXPECT_EQ(font.leading(), metrics->leading);
    EXPECT_GT(font.capHeight(), font.xHeight());
    EXPECT_GT(font.xHeight(), 0);
    // Measures are taken at one reference size and scaled, so 10 points doubled must equal 20
    // points. Rounding the font size to whole units on the way could break this.
    EXPECT_NEAR(NSFont::systemFont(10).ascender() * 2, font.ascender(), 1e-9);
}

// The advance of a text in the system font, and the same text drawn black on a transparent
// bitmap at a given alpha.
CGFloat advance(const std::u16string& text) {
    // The last offset is the caret after the last unit, which for left-to-right text is the full
    // advance. A text that cannot be measured gives -1.
    const auto offsets = TextEngine::offsets(text, FontRegistry::systemFont(), 20);
    return offsets ? offsets->back() : -1;
}

// What one drawn text left on its bitmap. Black text leaves `coloured` at zero however much ink it
// has, which is how a text glyph is told from a colour one.
struct Colours {
    int coloured = 0;   // pixels of a clear hue (the emoji's yellow), not grey
    int inked = 0;      // pixels with any cover
    int strongest = 0;  // the highest alpha
};

Colours drawn(const std::u16string& text, CGFloat alpha) {
    auto context = CGContext::bitmap(60, 40, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    EXPECT_TRUE(context);
    // The expectation above does not stop the function, and gtest's fatal form cannot be used
    // where a value is returned, so this line keeps a null context from being used.
    if (!context) return {};
    context->drawText(text, FontRegistry::systemFont(), 24, CGColor::srgb(0, 0, 0, alpha), CGPoint{4, 10});
    const CGImage image = context->makeImage().value();
    Colours colours;
    const Bytes& pixels = image.pixelData();
    // Each pixel is four bytes: red, green, blue, alpha.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2], a = pixels[i + 3];
        if (a > 0) ++colours.inked;
        colours.strongest = std::max(colours.strongest, a);
        // A yellow of 250, 200, 50 at full alpha counts, since 250 > 110 and 200 > 80. Black, grey
        // and white have equal channels and fail. The alpha floor drops faint edge pixels, whose
        // premultiplied channels are too small to show a hue.
        if (a > 100 && r > b + 60 && g > b + 30) ++colours.coloured;
    }
    return colours;
}

TEST(FontRegistryTest, EmojiMeasureAndDrawInTheColourFace) {
    const auto emoji = FontRegistry::emojiFallback();
    ASSERT_TRUE(emoji) << "fonts-noto-color-emoji is not installed";
    EXPECT_TRUE(std::filesystem::is_regular_file(emoji->file));
    // The pinned face serves emoji only: no font name resolves to it.
    EXPECT_FALSE(FontRegistry::resolve("Noto Color Emoji"));

    // What the text face lacks would measure as its empty box; a CJK letter still does.
    const CGFloat box = advance(u"\u4E00");
    // This advance is the yardstick for the emoji rows below: a joined sequence measured as two
    // emoji would come to about twice as much.
    const CGFloat face = advance(u"\U0001F600");
    EXPECT_GT(face, 0);
    EXPECT_NE(face, box);
    struct Case {
        const char* name;
        std::u16string text;
        bool emoji;
        // The default copies the field above, not the face of the same name outside the struct, so
        // a row states it only where an emoji is not yellow.
        bool yellow = emoji;  // the smileys and hands are; keycaps and flags not
    };
    const std::vector<Case> cases{
        {"an emoji by default", u"\U0001F603", true},
        {"a joined sequence is one emoji", u"\U0001F469\u200D\U0001F4BB", true},
        {"a skin tone joins its emoji", u"\U0001F44D\U0001F3FD", true},
        {"a flag", u"\U0001F1E9\U0001F1EA", true, false},
        {"a keycap", u"1\uFE0F\u20E3", true, false},
        {"a text symbol asked for as an emoji", u"\u263A\uFE0F", true},
        {"a text symbol stays text", u"\u263A", false},
        {"a text symbol asked for as text", u"\u263A\uFE0E", false},
        // No text face has it: it keeps the colour face, as the platform draws it.
        {"an emoji asked for as text", u"\U0001F600\uFE0E", true},
        {"a digit stays text", u"1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Colours colours = drawn(c.text, 1);
        // Ink is asked of both kinds, or a symbol that drew nothing would pass the text branch
        // with its zero coloured pixels.
        EXPECT_GT(colours.inked, 0);
        if (c.emoji) {
            EXPECT_NEAR(advance(c.text), face, 1e-6);  // one emoji's advance
            if (c.yellow) {
                EXPECT_GT(colours.coloured, 20);
            }
        } else {
            EXPECT_EQ(colours.coloured, 0);
        }
    }
    // Emoji between words move the words after them by the emoji's advance.
    EXPECT_NEAR(advance(u"a\U0001F600b"), advance(u"a") + face + advance(u"b"), 0.05);

    // A faded line fades its emoji too.
    const Colours solid = drawn(u"\U0001F600", 1);
    const Colours faded = drawn(u"\U0001F600", 0.5);
    EXPECT_GT(solid.strongest, 250);
    // Half of 255 is 127.5, so the strongest pixel should lie near 128, with 3 to spare for
    // rounding. Colour glyphs ignore the pen's alpha, so this holds only while the engine fades
    // the painter itself.
    EXPECT_NEAR(faded.strongest, 128, 3);
}

TEST(FontRegistryTest, RegisteredFilesAddTheirFacesOnceAndWhatIsNoFontIsRefused) {
    const auto before = FontRegistry::registeredFiles().size();
    const auto serif = std::filesystem::path(FontRegistry::systemFont().file).parent_path() / "DejaVuSerif-Bold.ttf";
    EXPECT_TRUE(CTFontManagerRegisterFontURLs({serif}));
    const auto once = FontRegistry::registeredFiles().size();
    // At most one more, not exactly one: the file may already be on the process's list, and then
    // the count stays as it was.
    EXPECT_LE(once, before + 1);
    // Registering the file again still reports success; only the unchanged count shows that
    // nothing was added.
    EXPECT_TRUE(CTFontManagerRegisterFontURLs({serif}));
    EXPECT_EQ(FontRegistry::registeredFiles().size(), once);
    EXPECT_FALSE(CTFontManagerRegisterFontURLs({"/nonexistent/font.ttf"}));
    EXPECT_FALSE(CTFontManagerRegisterFontURLs({"/etc/hostname"}));
    // Neither refusal, of a path with no file or of a file that is no font, may leave an entry
    // behind.
    EXPECT_EQ(FontRegistry::registeredFiles().size(), once);
}

}  // namespace
}  // namespace quillet
