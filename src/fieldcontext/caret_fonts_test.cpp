/*
 * Checks font selection, the size corrections, the fallback chain, the cache, list flattening and
 * the bridging of accessibility runs. Most tests are tables whose rows build an attributed text,
 * call one function and compare the result, with the row's name shown on failure. The font tests
 * depend on the faces the simulated platform offers and on its system font size of 13. The cache
 * and the installed factor lookup are process-wide, so the font tests run in a fixture that resets
 * state around each of them.
 */
#include "fieldcontext/caret_fonts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "fieldcontext/typing_attribute_customizer.h"
#include "foundation/installed.h"
#include "platform/accessibility/ax_names.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

using Dictionary = PropertyList::Dictionary;

NSAttributedString::Attributes fontAttribute(Dictionary font) {
    return {{kAXFontTextAttribute, NSAttributedString::Value(std::move(font))}};
}

// The default text has one character, so index 0 is the only valid one.
NSAttributedString withFont(Dictionary font, std::string text = "x") {
    return NSAttributedString(std::move(text), fontAttribute(std::move(font)));
}

// Tests that compare exact cache counts need to start with an empty cache, whatever ran before
// them. Resetting afterwards as well keeps their state from reaching tests outside the fixture.
class CaretFontTest : public ::testing::Test {
protected:
    void SetUp() override { detail::resetTypingAttributeStateForTesting(); }
    void TearDown() override { detail::resetTypingAttributeStateForTesting(); }
};

TEST_F(CaretFontTest, IndexesOutsideTheTextAndMalformedFontAttributesGiveNoFont) {
    const NSAttributedString text = withFont({{kAXFontNameKey, "Menlo"}, {kAXFontSizeKey, 12}}, "ab");
    // The text has two characters, so -1 and 2 lie just outside either end and 1 is the last valid
    // index.
    EXPECT_FALSE(caretFont(text, -1, "com.example.App", std::nullopt));
    EXPECT_FALSE(caretFont(text, 2, "com.example.App", std::nullopt));
    EXPECT_TRUE(caretFont(text, 1, "com.example.App", std::nullopt));
    EXPECT_FALSE(caretFont(NSAttributedString("ab"), 0, "com.example.App", std::nullopt));
    // Here the attribute exists but is a string where caretFont expects a dictionary, so it counts
    // as malformed even though it names a real font.
    EXPECT_FALSE(caretFont(NSAttributedString("ab", {{kAXFontTextAttribute, std::string("Menlo")}}), 0, "a", {}));
}

TEST_F(CaretFontTest, SizeNameAndFamily) {
    // Rows that expect 13 have no usable size and show the system font size. The row with a
    // numeric name shows that the family is read only when the name is not text.
    const struct {
        const char* name;
        Dictionary font;
        std::optional<double> zoom;
        const char* fontName;
        double size;
    } cases[] = {
        {"zoom 1.5 rounds 19.5 down", {{kAXFontNameKey, "Menlo"}, {kAXFontSizeKey, 13}}, 1.5, "Menlo", 19},
        {"12.5 without zoom stays", {{kAXFontNameKey, "Menlo"}, {kAXFontSizeKey, 12.5}}, std::nullopt, "Menlo", 12.5},
        {"no size: the system size", {{kAXFontNameKey, "Menlo"}}, std::nullopt, "Menlo", 13},
        {"a size that is text", {{kAXFontNameKey, "Menlo"}, {kAXFontSizeKey, "14"}}, std::nullopt, "Menlo", 13},
        {"family only", {{kAXFontFamilyKey, "Helvetica"}, {kAXFontSizeKey, 11}}, std::nullopt, "Helvetica", 11},
        {"a name that is a number, then the family",
         {{kAXFontNameKey, 3}, {kAXFontFamilyKey, "Monaco"}, {kAXFontSizeKey, 11}},
         std::nullopt,
         "Monaco",
         11},
        {"a name nothing knows falls to the system font",
         {{kAXFontNameKey, "Nowhere Sans"}, {kAXFontSizeKey, 11}},
         std::nullopt,
         ".AppleSystemUIFont",
         11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto font = caretFont(withFont(c.font), 0, "com.example.App", c.zoom);
        // Stops the test here if there is no font, since the next lines dereference the optional.
        ASSERT_TRUE(font);
        EXPECT_EQ(font->fontName(), c.fontName);
        EXPECT_EQ(font->pointSize(), c.size);
        // caretFont asks for the regular weight whenever a name or family decides, so this holds
        // for each row.
        EXPECT_EQ(font->weight(), NSFont::Weight::regular());
    }
}

TEST_F(CaretFontTest, TheApplicationsFontSizeFactorAppliesOnlyWithoutZoom) {
    // The lookup stays installed only for this scope, and it knows a single application, so the
    // last check below can show a size left alone.
    const ScopedInstall<std::shared_ptr<FontSizeFactorLookup>> lookup(
        &installFontSizeFactorLookup,
        std::make_shared<FontSizeFactorLookup>([](std::string_view bundleIdentifier) -> std::optional<double> {
            if (bundleIdentifier == "com.example.Scaled") return 1.1;
            return std::nullopt;
        }));
    const NSAttributedString twelve = withFont({{kAXFontNameKey, "Menlo"}, {kAXFontSizeKey, 12}});
    EXPECT_EQ(caretFont(twelve, 0, "com.example.Scaled", std::nullopt)->pointSize(), 13);  // 13.2 rounded down
    // Zoom alone gives 12 x 2 = 24; with the factor on top it would be floor(26.4) = 26.
    EXPECT_EQ(caretFont(twelve, 0, "com.example.Scaled", 2.0)->pointSize(), 24);           // the zoom wins
    EXPECT_EQ(caretFont(twelve, 0, "com.example.Other", std::nullopt)->pointSize(), 12);
}

// Sizes and factors from other applications: only finite, positive and (for sizes) at most
// 1,000 points count; anything else is missing and the default for a missing value applies.
TEST_F(CaretFontTest, OutsideSizesAndFactorsBeyondTheBoundsCountAsMissing) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The lookup captures this by reference, so each row can set its own factor without a new
    // installation. It is declared before the lookup and therefore outlives it.
    double factor = 1;
    const ScopedInstall<std::shared_ptr<FontSizeFactorLookup>> lookup(
        &installFontSizeFactorLookup,
        std::make_shared<FontSizeFactorLookup>([&](std::string_view) -> std::optional<double> { return factor; }));
    // The limits are tested after scaling as well: 900 x 1.5 = 1350 is above 1,000, so 900 stays,
    // and 1 x 0.5 rounds down to 0, so 1 stays. A size of exactly 1000 is still accepted.
    const struct {
        const char* name;
        PropertyList size;
        std::optional<double> zoom;
        double factor;
        double expected;
    } cases[] = {
        {"infinite size", inf, std::nullopt, 1, 13},
        {"NaN size", nan, std::nullopt, 1, 13},
        {"size 0", 0, std::nullopt, 1, 13},
        {"size -3", -3, std::nullopt, 1, 13},
        {"size 1e6", 1e6, std::nullopt, 1, 13},
        {"size 1000 counts", 1000, std::nullopt, 1, 1000},
        {"zoom inf: none", 12, inf, 1, 12},
        {"zoom NaN: none", 12, nan, 1, 12},
        {"zoom 0: none", 12, 0.0, 1, 12},
        {"zoom -2: none", 12, -2.0, 1, 12},
        {"a zoom past 1,000 points keeps the size as read", 900, 1.5, 1, 900},
        {"a zoom to 0 points keeps the size as read", 1, 0.5, 1, 1},
        {"factor inf: none", 12, std::nullopt, inf, 12},
        {"factor -1: none", 12, std::nullopt, -1, 12},
        {"factor 0: none", 12, std::nullopt, 0, 12},
        {"factor 1e9 past the bound", 12, std::nullopt, 1e9, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be set before caretFont runs, which reads it through the lookup when the row has
        // no zoom.
        factor = c.factor;
        const auto font = caretFont(withFont({{kAXFontNameKey, "Menlo"}, {kAXFontSizeKey, c.size}}), 0, "a", c.zoom);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->pointSize(), c.expected);
    }
}

TEST_F(CaretFontTest, NeitherNameNorFamilyGivesTheApplicationsDefaultOrTheSystemFont) {
    const NSAttributedString sizeOnly = withFont({{kAXFontSizeKey, 15}});
    const auto slack = caretFont(sizeOnly, 0, "com.tinyspeck.slackmacgap", std::nullopt);
    ASSERT_TRUE(slack);
    // "Lato" is asked for; no face of that name exists, so the chain ends in the system font.
    EXPECT_TRUE(fontCacheContains("Lato-15.0-0.0"));
    // The cached entry bears the name "Lato" but holds the system font that ended the chain.
    EXPECT_EQ(*slack, NSFont::systemFont(15));
    EXPECT_EQ(caretFont(sizeOnly, 0, "com.example.App", std::nullopt), NSFont::systemFont(15));
    // The table is looked up as given, not canonicalised.
    caretFont(sizeOnly, 0, "COM.TINYSPECK.SLACKMACGAP", std::nullopt);
    // Only the first call went through the cache. The other two found no default name and had the
    // system font made directly, so they added no entry.
    EXPECT_EQ(fontCacheCount(), 1u);
}

TEST_F(CaretFontTest, MakeFontFallsThroughTheSubstitutesToTheSystemFont) {
    EXPECT_EQ(makeFont("Menlo", 12, NSFont::Weight::regular()).fontName(), "Menlo");
    // The file name is compared because it shows that the weight reached the chosen face, which
    // the font's name alone might not.
    EXPECT_EQ(std::filesystem::path(makeFont("Menlo", 12, NSFont::Weight::bold()).face().file).filename(),
              "DejaVuSansMono-Bold.ttf");
    // The first substitutes exist nowhere; "Helvetica Neue" does.
    const auto& substitutes = fontSubstitutions().at("Calibri");
    ASSERT_EQ(substitutes.size(), 4u);
    // The chain passes Calibri itself, Carlito and Aptos before it reaches the third substitute.
    EXPECT_EQ(makeFont("Calibri", 12, NSFont::Weight::regular()).fontName(), "Helvetica Neue");
    // The weight has to survive the fall to the system font, so the expected font is bold too.
    EXPECT_EQ(makeFont("Nowhere", 12, NSFont::Weight::bold()), NSFont::systemFont(12, NSFont::Weight::bold()));
}

TEST_F(CaretFontTest, TheCacheKeysByNameSizeAndWeightAndEmptiesWhenFull) {
    EXPECT_EQ(fontCacheKey("Menlo", 12, NSFont::Weight::regular()), "Menlo-12.0-0.0");
    EXPECT_EQ(fontCacheKey("Menlo", 12.5, NSFont::Weight::bold()), "Menlo-12.5-0.4");
    // One hyphen separates the fields and the other is the weight's minus sign.
    EXPECT_EQ(fontCacheKey("Menlo", 0.1, NSFont::Weight::ultraLight()), "Menlo-0.1--0.8");

    // Sizes 1 to 256 give 256 different keys, which fills the cache exactly without emptying it.
    for (int i = 0; i < 256; ++i) cachedFont("Menlo", 1 + i, NSFont::Weight::regular());
    EXPECT_EQ(fontCacheCount(), 256u);
    cachedFont("Menlo", 1, NSFont::Weight::regular());  // a hit changes nothing
    EXPECT_EQ(fontCacheCount(), 256u);
    // Size 300 is a new key in a full cache: the old entries go first and the new font is then
    // stored, so one entry remains and not none.
    cachedFont("Menlo", 300, NSFont::Weight::regular());  // the 257th
    EXPECT_EQ(fontCacheCount(), 1u);
    EXPECT_TRUE(fontCacheContains("Menlo-300.0-0.0"));
}

TEST_F(CaretFontTest, ListItemsBecomeIndentedBulletLines) {
    // The level is passed as int64 because any other kind makes the text plain, as the row with
    // level 1.0 shows.
    const auto item = [](std::string text, std::int64_t level) {
        return NSAttributedString(text, {{kAXListItemLevelTextAttribute, NSAttributedString::Value(level)}});
    };
    const auto plain = [](std::string text) { return NSAttributedString(std::move(text)); };
    // Appended parts keep their own attributes, so each of them is a separate run to the
    // flattening.
    const auto joined = [](std::initializer_list<NSAttributedString> parts) {
        NSAttributedString out;
        for (const auto& p : parts) out.append(p);
        return out;
    };
    // In the first row the item gives "a" with two tabs and a bullet, then "b" with two tabs and
    // two spaces; the line feed before "after" is the separator between runs. The plain row
    // differs only in an unrelated attribute and still gets a separator, so a change of run is
    // enough for one.
    const struct {
        const char* name;
        NSAttributedString text;
        const char* expected;
    } cases[] = {
        {"a level-2 item of two lines, then text", joined({item("a\nb", 2), plain("after")}),
         "\t\t- a\n\t\t  b\nafter"},
        {"two plain runs are separated", joined({plain("one"), NSAttributedString("two", {{"AXOther", 1.0}})}),
         "one\ntwo"},
        {"an item ending in a line feed gets no extra one", joined({item("a\n", 1), plain("x")}), "\t- a\nx"},
        {"empty lines keep their line feeds, without a bullet", joined({item("a\n\nb", 1)}), "\t- a\n\n\t  b"},
        {"level 0", joined({item("a", 0), plain("x")}), "- a\nx"},
        {"a level that is no integer is plain text",
         joined({NSAttributedString("a", {{kAXListItemLevelTextAttribute, 1.0}}), plain("x")}), "a\nx"},
        {"empty", NSAttributedString(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plainTextWithListMarkers(c.text), c.expected) << c.name;
}

// Needs no fixture, since bridging touches neither the font cache nor the factor lookup.
TEST(BridgedAttributedStringTest, AccessibilityRunsKeepTheirAttributes) {
    AXAttributedString ax;
    // The emoji is outside the basic plane and takes two UTF-16 units, so the text has four units
    // and the second run covers units 2 and 3.
    ax.text = u"ab\U0001F600";
    ax.runs.push_back({CFRange{0, 1}, CFDictionary{{kAXFontTextAttribute, CFDictionary{{kAXFontNameKey, "Menlo"}}}}});
    ax.runs.push_back({CFRange{2, 2}, CFDictionary{{kAXForegroundColorTextAttribute, CGColor::gray(0.5, 1)},
                                                   {kAXListItemLevelTextAttribute, 2},
                                                   {"AXSomethingElse", AXUIElement()}}});
    const NSAttributedString s = bridgedAttributedString(ax);
    EXPECT_EQ(s.length(), 4);
    const auto* font = std::get_if<Dictionary>(s.attribute(kAXFontTextAttribute, 0));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->at(kAXFontNameKey), PropertyList("Menlo"));
    EXPECT_TRUE(s.attributes(1).empty());  // a gap between runs
    // Index 3 is the second half of the surrogate pair, so this checks that the run's length was
    // kept in UTF-16 units.
    EXPECT_EQ(std::get<CGColor>(*s.attribute(kAXForegroundColorTextAttribute, 3)), CGColor::gray(0.5, 1));
    EXPECT_EQ(std::get<std::int64_t>(*s.attribute(kAXListItemLevelTextAttribute, 2)), 2);
    // A UI element has no bridged form, so the attribute is dropped while its neighbours in the
    // same run remain.
    EXPECT_FALSE(s.attribute("AXSomethingElse", 2));
}

}  // namespace
}  // namespace quillet
