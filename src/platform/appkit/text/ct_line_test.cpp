#include "platform/appkit/text/ct_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/appkit/text/text_engine.h"

namespace quillet {
namespace {

// At 20.48 points a hundredth of a point is one unit of the DejaVu fonts' 2048-unit em.
constexpr CGFloat kSize = 20.48;

NSAttributedString::Attributes fontAttributes(const NSFont& font) {
    return {{NSAttributedString::NSFontAttributeName, font}};
}

NSAttributedString sans(const std::string& text, CGFloat size = kSize) {
    return NSAttributedString(text, fontAttributes(NSFont::systemFont(size)));
}

// The advance of a text in the system font on its own, by the text engine.
CGFloat widthOf(const std::u16string& text, CGFloat size = kSize) {
    const auto offsets = TextEngine::offsets(text, FontRegistry::systemFont(), size);
    if (!offsets || offsets->empty()) return NAN;
    CGFloat low = offsets->front(), high = offsets->front();
    for (CGFloat x : *offsets) low = std::min(low, x), high = std::max(high, x);
    return high - low;
}

struct Caret {
    CFIndex index;
    CGFloat primary;
    CGFloat secondary;
};

void expectCarets(const CTLineRef& line, const std::vector<Caret>& carets) {
    for (const Caret& caret : carets) {
        SCOPED_TRACE("index " + std::to_string(caret.index));
        CGFloat secondary = -1;
        EXPECT_NEAR(CTLineGetOffsetForStringIndex(line, caret.index, &secondary), caret.primary, 1e-6);
        EXPECT_NEAR(secondary, caret.secondary, 1e-6);
        // The secondary offset is optional.
        EXPECT_NEAR(CTLineGetOffsetForStringIndex(line, caret.index, nullptr), caret.primary, 1e-6);
    }
}

TEST(CTLineTest, TypographicBoundsAreTheAdvanceAndTheLargestFontsMetrics) {
    CGFloat ascent = -1, descent = -1, leading = -1;
    const CTLineRef line = CTLineCreateWithAttributedString(sans("aiW"));
    EXPECT_NEAR(CTLineGetTypographicBounds(line, &ascent, &descent, &leading), 38.49, 1e-6);
    EXPECT_NEAR(ascent, 19.01, 1e-6);
    EXPECT_NEAR(descent, 4.83, 1e-6);
    EXPECT_NEAR(leading, 0, 1e-6);
    // Any measure may be left out.
    EXPECT_NEAR(CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr), 38.49, 1e-6);

    // Two sizes: the half-size run adds half its advance; the metrics are the larger font's.
    NSAttributedString mixed = sans("ai");
    mixed.append("W", fontAttributes(NSFont::systemFont(kSize / 2)));
    const CTLineRef two = CTLineCreateWithAttributedString(mixed);
    EXPECT_NEAR(CTLineGetTypographicBounds(two, &ascent, &descent, nullptr), 18.24 + 20.25 / 2, 1e-6);
    EXPECT_NEAR(ascent, 19.01, 1e-6);
    EXPECT_NEAR(descent, 4.83, 1e-6);

    // Trailing spaces count; runs without a font take the default 12-point one.
    EXPECT_NEAR(CTLineGetTypographicBounds(CTLineCreateWithAttributedString(sans("a  ")), nullptr, nullptr, nullptr),
                widthOf(u"a  "), 1e-6);
    EXPECT_NEAR(CTLineGetTypographicBounds(CTLineCreateWithAttributedString(NSAttributedString("aiW")), &ascent,
                                           nullptr, nullptr),
                38.49 * 12 / kSize, 1e-6);
    EXPECT_NEAR(ascent, 19.01 * 12 / kSize, 1e-6);
}

TEST(CTLineTest, EmptyAndNullLinesMeasureNothing) {
    CGFloat ascent = -1, descent = -1, leading = -1, secondary = -1;
    const CTLineRef empty = CTLineCreateWithAttributedString(NSAttributedString());
    ASSERT_TRUE(empty);
    EXPECT_EQ(CTLineGetTypographicBounds(empty, &ascent, &descent, &leading), 0);
    EXPECT_EQ(ascent, 0);
    EXPECT_EQ(descent, 0);
    EXPECT_EQ(leading, 0);
    EXPECT_EQ(CTLineGetOffsetForStringIndex(empty, 0, &secondary), 0);
    EXPECT_EQ(secondary, 0);
    EXPECT_EQ(CTLineGetOffsetForStringIndex(empty, 3, &secondary), 0);

    const CTLineRef none;
    ascent = -1;
    secondary = -1;
    EXPECT_EQ(CTLineGetTypographicBounds(none, &ascent, nullptr, nullptr), 0);
    EXPECT_EQ(ascent, 0);
    EXPECT_EQ(CTLineGetOffsetForStringIndex(none, 1, &secondary), 0);
    EXPECT_EQ(secondary, 0);
}

TEST(CTLineTest, OffsetsLeftToRightWithOneCaretEach) {
    NSAttributedString text = sans("ai");
    // A run that changes only the colour moves nothing.
    text.append("W", {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(kSize)},
                      {NSAttributedString::NSForegroundColorAttributeName, NSColor::secondaryLabelColor()}});
    const CTLineRef line = CTLineCreateWithAttributedString(text);
    EXPECT_FALSE(line->isRightToLeftParagraph());
    expectCarets(line, {{0, 0, 0},
                        {1, 12.55, 12.55},
                        {2, 18.24, 18.24},
                        {3, 38.49, 38.49},
                        // Offsets outside the text stand at its ends.
                        {-4, 0, 0},
                        {4, 38.49, 38.49},
                        {1000, 38.49, 38.49}});
}

TEST(CTLineTest, OffsetsRightToLeftRunFromTheRightEdge) {
    const std::u16string hebrew = u"\u05E9\u05DC\u05D5\u05DD";  // four letters
    const CTLineRef line = CTLineCreateWithAttributedString(
        NSAttributedString::fromUtf16(hebrew, fontAttributes(NSFont::systemFont(kSize))));
    ASSERT_TRUE(line->isRightToLeftParagraph());
    const CGFloat width = widthOf(hebrew);
    ASSERT_GT(width, 0);
    EXPECT_NEAR(CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr), width, 1e-6);
    expectCarets(line, {{0, width, width},
                        {1, width - widthOf(hebrew.substr(0, 1)), width - widthOf(hebrew.substr(0, 1))},
                        {3, width - widthOf(hebrew.substr(0, 3)), width - widthOf(hebrew.substr(0, 3))},
                        {4, 0, 0}});
}

NSAttributedString sans16(const std::u16string& text) {
    return NSAttributedString::fromUtf16(text, fontAttributes(NSFont::systemFont(kSize)));
}

// Two letters of each direction, in either order and under either paragraph direction. The
// line always stands as "ab" then the Hebrew pair reversed; the carets differ where the
// directions meet and at the ends, where the paragraph's direction takes the primary caret.
TEST(CTLineTest, MixedLinesHaveTwoCaretsWhereDirectionsMeet) {
    const std::u16string shin = u"\u05E9", lamed = u"\u05DC";
    const CGFloat ab = widthOf(u"ab");
    const CGFloat hebrew = widthOf(shin + lamed);
    const CGFloat lamedWidth = widthOf(lamed);
    const CGFloat width = ab + hebrew;
    ASSERT_GT(ab, 0);
    ASSERT_GT(hebrew, 0);

    NSParagraphStyle leftToRight, rightToLeft;
    leftToRight.baseWritingDirection = NSWritingDirection::leftToRight;
    rightToLeft.baseWritingDirection = NSWritingDirection::rightToLeft;
    struct Case {
        const char* name;
        NSAttributedString text;
        bool paragraphRightToLeft;
        std::vector<Caret> carets;
    };
    NSAttributedString hebrewFirstLeftToRight = sans16(shin + lamed + u"ab");
    hebrewFirstLeftToRight.addAttribute(NSAttributedString::NSParagraphStyleAttributeName, leftToRight, {0, 4});
    NSAttributedString latinRightToLeft = sans16(u"abc");
    latinRightToLeft.addAttribute(NSAttributedString::NSParagraphStyleAttributeName, rightToLeft, {0, 3});
    const CGFloat abc = widthOf(u"abc");
    const std::vector<Case> cases{
        {"Latin then Hebrew, left to right",
         sans16(u"ab" + shin + lamed),
         false,
         {{0, 0, 0},
          {1, widthOf(u"a"), widthOf(u"a")},
          // After "b" the caret stays with it; the Hebrew's start is at the far right.
          {2, ab, width},
          {3, ab + lamedWidth, ab + lamedWidth},
          // The end of the paragraph is its right edge; the Hebrew's end is beside "b".
          {4, width, ab}}},
        {"Hebrew then Latin, right to left",
         sans16(shin + lamed + u"ab"),
         true,
         {{0, width, width},
          {1, ab + lamedWidth, ab + lamedWidth},
          // After the Hebrew the caret stays with it; the Latin's start is at the far left.
          {2, ab, 0},
          {4, 0, ab}}},
        {"Hebrew first, paragraph set left to right",
         hebrewFirstLeftToRight,
         false,
         {// The line starts at the left; the Hebrew's start is its right edge.
          {0, 0, hebrew},
          {2, hebrew, 0},
          {4, width, width}}},
        {"Latin in a paragraph set right to left",
         latinRightToLeft,
         true,
         {{0, abc, 0}, {1, widthOf(u"a"), widthOf(u"a")}, {3, 0, abc}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CTLineRef line = CTLineCreateWithAttributedString(c.text);
        EXPECT_EQ(line->isRightToLeftParagraph(), c.paragraphRightToLeft);
        const CGFloat total = CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr);
        EXPECT_NEAR(total, c.text.length() == 3 ? abc : width, 1e-6);
        expectCarets(line, c.carets);
    }
}

// The measure the suggestion lists take: a typed prefix and a suggested rest in two runs, the
// seam at the prefix's length.
TEST(CTLineTest, SeamOfATypedPrefixIsThePrefixsAdvance) {
    NSAttributedString row = sans("he");
    row.append("llo", {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(kSize)},
                       {NSAttributedString::NSForegroundColorAttributeName, NSColor::secondaryLabelColor()}});
    const CTLineRef line = CTLineCreateWithAttributedString(row);
    EXPECT_NEAR(CTLineGetOffsetForStringIndex(line, 2, nullptr), widthOf(u"he"), 1e-6);
    EXPECT_NEAR(CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr), widthOf(u"hello"), 1e-6);

    // Right to left: the prefix stands on the right, the seam where it ends on its left.
    const std::u16string prefix = u"\u05E9\u05DC", rest = u"\u05D5\u05DD";
    NSAttributedString hebrew = sans16(prefix);
    hebrew.append(sans16(rest));
    const CTLineRef rtl = CTLineCreateWithAttributedString(hebrew);
    const CGFloat width = CTLineGetTypographicBounds(rtl, nullptr, nullptr, nullptr);
    EXPECT_NEAR(width, widthOf(prefix + rest), 1e-6);
    EXPECT_NEAR(CTLineGetOffsetForStringIndex(rtl, 2, nullptr), width - widthOf(prefix), 1e-6);
}

// Model output of any kind: combining marks, emoji, line breaks and long texts measure to
// finite, ordered offsets without failing.
TEST(CTLineTest, AnyTextMeasuresToFiniteOffsets) {
    const std::vector<std::u16string> texts{
        u"e\u0301te\u0301",                           // combining acute accents
        u"ok \U0001F600 \U0001F469\u200D\U0001F4BB",  // emoji and a joined sequence
        u"one\ntwo\r\nthree",
        u"\u05E9\u05DC\u05D5\u05DD, world! \u0645\u0631\u062D\u0628\u0627",  // three directions of runs
        std::u16string(5000, u'x'),
        u"\U0001F600",                 // a lone surrogate pair
        std::u16string(1, u'\xD800'),  // half a pair
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text.size());
        const CTLineRef line = CTLineCreateWithAttributedString(sans16(text));
        const CGFloat width = CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr);
        ASSERT_TRUE(std::isfinite(width));
        EXPECT_GE(width, 0);
        for (CFIndex i = 0; i <= static_cast<CFIndex>(text.size()); ++i) {
            CGFloat secondary = NAN;
            const CGFloat primary = CTLineGetOffsetForStringIndex(line, i, &secondary);
            ASSERT_TRUE(std::isfinite(primary) && std::isfinite(secondary)) << i;
            EXPECT_GE(primary, -1e-6);
            EXPECT_LE(primary, width + 1e-6);
            EXPECT_GE(secondary, -1e-6);
            EXPECT_LE(secondary, width + 1e-6);
        }
    }
    // A long Latin line is as wide as its letters.
    const CTLineRef longLine = CTLineCreateWithAttributedString(sans16(std::u16string(5000, u'x')));
    EXPECT_NEAR(CTLineGetTypographicBounds(longLine, nullptr, nullptr, nullptr), 5000 * widthOf(u"x"), 1e-3);
}

}  // namespace
}  // namespace quillet
