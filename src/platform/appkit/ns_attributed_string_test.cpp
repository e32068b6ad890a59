/*
 * Checks the attributed string's edits, queries, measuring and drawing from outside, through its
 * public calls. The edit tests build a text, change it, and compare runs or effective ranges in
 * UTF-16 units, so they fail on a wrong boundary as well as on a wrong value. The measuring tests
 * take their expected widths and heights from TextEngine with the same faces and sizes, so no font
 * measurements are written down here. The drawing tests set a bitmap context as current, draw,
 * clear it, and then read the image's pixels or its recorded text lines. The current context is
 * shared state, so each of them sets it before drawing and resets it afterwards.
 */
#include "platform/appkit/ns_attributed_string.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "foundation/text/unicode.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/text/text_engine.h"

namespace quillet {
namespace {

// The offsets add up as "Café " 5, the emoji 2, "terms" 5 and the full stop 1, which gives 13
// units. The linked word keeps the two plain stretches apart, so they stay separate runs although
// their attributes are equal: only adjacent runs merge.
TEST(NSAttributedStringTest, RunsInUtf16UnitsMergeWhenAlike) {
    const NSAttributedString::Attributes plain{
        {NSAttributedString::NSForegroundColorAttributeName, NSColor::srgbRed(0, 0, 0, 0.5)}};
    auto linked = plain;
    linked[NSAttributedString::NSLinkAttributeName] = std::string("https://example.org/");
    NSAttributedString text("Caf\u00e9 ", plain);
    text.append("\U0001F600", plain);  // two UTF-16 units, merged into the first run
    text.append("terms", linked);
    // An empty append between two different runs must leave no zero-length run behind; one would
    // make the count below 4 instead of 3.
    text.append("", plain);  // nothing to add
    text.append(".", plain);
    EXPECT_EQ(text.string(), "Caf\u00e9 \U0001F600terms.");
    EXPECT_EQ(text.length(), 13);
    ASSERT_EQ(text.runs().size(), 3u);
    EXPECT_EQ(text.runs()[0].range, (NSRange{0, 7}));
    EXPECT_EQ(text.runs()[1].range, (NSRange{7, 5}));
    EXPECT_EQ(text.runs()[2].range, (NSRange{12, 1}));
    EXPECT_EQ(text.attributesAt(8), linked);
    EXPECT_EQ(text.attributesAt(12), plain);
    // Offset 13 equals the length, so it is already past the last unit, which is at 12.
    EXPECT_TRUE(text.attributesAt(13).empty());
    EXPECT_TRUE(NSAttributedString().runs().empty());
}

TEST(NSAttributedStringTest, RangesCountUtf16AndRunsCoalesce) {
    // The units are a at 0, the emoji's two halves at 1 and 2, b at 3 and c at 4.
    NSAttributedString s("a\U0001F600bc");  // 5 units
    EXPECT_EQ(s.length(), 5);
    s.addAttribute(NSAttributedString::NSKernAttributeName, 1.0, NSRange{1, 2});
    s.addAttribute(NSAttributedString::NSKernAttributeName, 1.0, NSRange{3, 1});  // same value: one run 1..4
    NSRange run{};
    EXPECT_TRUE(s.attribute(NSAttributedString::NSKernAttributeName, 3, &run));
    EXPECT_EQ(run, (NSRange{1, 3}));
    // An absent attribute also reports a range: the stretch without it, here only unit 0, because
    // the kern starts at 1.
    EXPECT_FALSE(s.attribute(NSAttributedString::NSKernAttributeName, 0, &run));
    EXPECT_EQ(run, (NSRange{0, 1}));
    EXPECT_FALSE(s.attribute(NSAttributedString::NSKernAttributeName, 4, &run));
    EXPECT_EQ(run, (NSRange{4, 1}));
    EXPECT_EQ(s.substringWithRange(NSRange{1, 2}), u"\U0001F600");
    // The length is cut rather than the call refused: from 3 only two units are left of the
    // hundred asked for.
    EXPECT_EQ(s.substringWithRange(NSRange{3, 100}), u"bc");

    // Outside the text: nothing, and the range is left alone.
    NSRange untouched{7, 7};
    EXPECT_TRUE(s.attributes(-1, &untouched).empty());
    EXPECT_TRUE(s.attributes(5, &untouched).empty());
    EXPECT_EQ(untouched, (NSRange{7, 7}));

    // Equality compares the runs as well as the text, so this holds only if the pieces left by the
    // earlier splits are joined again once their attributes match. A text cut into several runs
    // with empty attributes would not equal a fresh one.
    s.removeAttribute(NSAttributedString::NSKernAttributeName, NSRange{0, 5});
    EXPECT_EQ(s, NSAttributedString("a\U0001F600bc"));
}

TEST(NSAttributedStringTest, AppendKeepsEachPartsAttributes) {
    NSAttributedString a("ab", {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(12)}});
    a.append(
        NSAttributedString("cd", {{NSAttributedString::NSForegroundColorAttributeName, NSColor::srgbRed(1, 0, 0, 1)}}));
    EXPECT_EQ(a.string(), "abcd");
    NSRange run{};
    // The two parts share no attribute, so the font must end at 2 where the colour begins. A leak
    // in either direction would widen one of the two ranges.
    EXPECT_TRUE(a.attribute(NSAttributedString::NSFontAttributeName, 1, &run));
    EXPECT_EQ(run, (NSRange{0, 2}));
    EXPECT_TRUE(a.attribute(NSAttributedString::NSForegroundColorAttributeName, 2, &run));
    EXPECT_EQ(run, (NSRange{2, 2}));
    // Both ends lie outside the text. -3 plus 100 ends at 97, and clamping leaves 0 to 4, so the
    // two runs lose their attributes and become one.
    a.setAttributes({}, NSRange{-3, 100});
    EXPECT_TRUE(a.attributes(0, &run).empty());
    EXPECT_EQ(run, (NSRange{0, 4}));
}

// The last entry of the engine's offsets serves as the whole advance of a string. Each expected
// size is built from it and from the font's line height, so the test follows whatever fonts the
// system supplies.
TEST(NSAttributedStringTest, SizeIsTheAdvanceByTheLineHeightOfEachLine) {
    const NSFont small = NSFont::systemFont(12);
    const NSFont large = NSFont::monospacedSystemFont(20);
    const auto smallMetrics = TextEngine::metrics(small.face(), 12);
    const auto largeMetrics = TextEngine::metrics(large.face(), 20);
    const auto wg = TextEngine::offsets(u"Wg", small.face(), 12);
    // The later lines dereference these results, so a missing one has to end the test here.
    ASSERT_TRUE(smallMetrics && largeMetrics && wg);

    const NSAttributedString one("Wg", {{NSAttributedString::NSFontAttributeName, small}});
    EXPECT_DOUBLE_EQ(one.size().width, wg->back());
    EXPECT_DOUBLE_EQ(one.size().height, smallMetrics->lineHeight());
    EXPECT_GT(one.size().width, 0);

    // No font: the default one.
    EXPECT_EQ(NSAttributedString("Wg").size(), one.size());

    // The larger font sets the line's height; widths of the runs add up.
    NSAttributedString mixed("Wg", {{NSAttributedString::NSFontAttributeName, small}});
    // Both runs stand on one line, so the widths are added but the heights are not: the line is as
    // tall as the 20-point font alone makes it.
    mixed.append("ab", {{NSAttributedString::NSFontAttributeName, large}});
    const auto ab = TextEngine::offsets(u"ab", large.face(), 20);
    ASSERT_TRUE(ab);
    EXPECT_DOUBLE_EQ(mixed.size().width, wg->back() + ab->back());
    EXPECT_DOUBLE_EQ(mixed.size().height, largeMetrics->lineHeight());

    // Lines stack; the widest sets the width; "\r\n" is one break, a trailing break adds nothing.
    const NSAttributedString lines("Wg\r\nWgWg\n", {{NSAttributedString::NSFontAttributeName, small}});
    // The first line, "Wg", is narrower, so only "WgWg" counts for the width. The height is two
    // lines: counting "\r" and "\n" separately, or the final "\n" as a new line, would give more.
    const auto wgwg = TextEngine::offsets(u"WgWg", small.face(), 12);
    ASSERT_TRUE(wgwg);
    EXPECT_DOUBLE_EQ(lines.size().width, wgwg->back());
    EXPECT_DOUBLE_EQ(lines.size().height, 2 * smallMetrics->lineHeight());

    EXPECT_EQ(NSAttributedString("").size(), CGSize::zero());
}

TEST(NSAttributedStringTest, ParagraphStylesAreValuesComparedByEveryField) {
    NSMutableParagraphStyle style;
    EXPECT_EQ(style, NSParagraphStyle::defaultParagraphStyle());
    EXPECT_EQ(style.alignment, NSTextAlignment::natural);
    EXPECT_EQ(style.lineBreakMode, NSLineBreakMode::byWordWrapping);
    // The casts pin the enumerators' numbers, so reordering an enum fails here even though code
    // that uses the names would still compile.
    EXPECT_EQ(static_cast<int>(NSLineBreakMode::byTruncatingTail), 4);
    EXPECT_EQ(static_cast<int>(NSTextAlignment::right), 2);
    EXPECT_EQ(static_cast<int>(NSWritingDirection::rightToLeft), 1);

    style.lineBreakMode = NSLineBreakMode::byTruncatingTail;
    style.baseWritingDirection = NSWritingDirection::rightToLeft;
    style.firstLineHeadIndent = 12;
    style.tailIndent = -4;
    // Changing the copy must not reach back into the first style; the inequality below would fail
    // if the two shared their fields.
    NSMutableParagraphStyle continuation = style;  // a mutable copy
    continuation.firstLineHeadIndent = 0;
    EXPECT_NE(style, continuation);

    const NSAttributedString::Attributes base{{NSAttributedString::NSParagraphStyleAttributeName, style}};
    NSAttributedString text("first\nsecond", base);
    // "first" and its line break take units 0 to 5, so the second paragraph starts at 6 and is 6
    // units long. The break stays with the paragraph it ends.
    text.addAttribute(NSAttributedString::NSParagraphStyleAttributeName, continuation, NSRange{6, 6});
    ASSERT_EQ(text.runs().size(), 2u);
    EXPECT_EQ(text.paragraphStyleAt(0), style);
    EXPECT_EQ(text.paragraphStyleAt(7), continuation);
    EXPECT_EQ(NSAttributedString("plain").paragraphStyleAt(0), NSParagraphStyle::defaultParagraphStyle());

    // Equality looks at the style's value, not at where it came from.
    NSAttributedString same("first\nsecond", base);
    same.addAttribute(NSAttributedString::NSParagraphStyleAttributeName, continuation, NSRange{6, 6});
    EXPECT_EQ(text, same);
    continuation.headIndent = 1;
    // The text holds its own copy of the style, so changing the local variable has no effect until
    // the style is set again. One differing field, the head indent, is then enough to make the
    // texts unequal.
    same.addAttribute(NSAttributedString::NSParagraphStyleAttributeName, continuation, NSRange{6, 6});
    EXPECT_NE(text, same);
}

// The starting text is "abc" in red and "def" in green, with the colour boundary at 3. In each
// case two runs are left, so the position of the boundary shows which neighbour gave the new text
// its attributes. For example, replacing "cd" with "Z" gives "abZef", and the red run still ends
// at 3 because Z takes c's red.
TEST(NSAttributedStringTest, ReplaceCharactersTakesTheNeighboursAttributes) {
    const NSAttributedString::Attributes red{
        {NSAttributedString::NSForegroundColorAttributeName, NSColor::srgbRed(1, 0, 0, 1)}};
    const NSAttributedString::Attributes green{
        {NSAttributedString::NSForegroundColorAttributeName, NSColor::srgbRed(0, 1, 0, 1)}};
    // The edits change the text in place, so each case needs a fresh one.
    const auto make = [&] {
        NSAttributedString s("abc", red);
        s.append("def", green);
        return s;
    };
    struct Case {
        NSRange range;
        const char* with;
        const char* text;
        std::vector<NSRange> runs;  // red first, then green
    };
    const Case cases[] = {
        {{1, 1}, "XY", "aXYcdef", {{0, 4}, {4, 3}}},   // the replaced character's attributes
        {{3, 0}, "XY", "abcXYdef", {{0, 5}, {5, 3}}},  // inserting: the character before
        {{0, 0}, "XY", "XYabcdef", {{0, 5}, {5, 3}}},  // at the start: the one after
        {{3, 1}, "", "abcef", {{0, 3}, {3, 2}}},       // deleting
        {{2, 2}, "Z", "abZef", {{0, 3}, {3, 2}}},      // across runs: the first one's
        {{4, 99}, "Z", "abcdZ", {{0, 3}, {3, 2}}},     // clamped to the text
    };
    for (const Case& c : cases) {
        NSAttributedString s = make();
        // A C string converts to std::string in one step but to an attributed string only in two,
        // so this picks the plain-text overload, the one that borrows attributes.
        s.replaceCharacters(c.range, c.with);
        EXPECT_EQ(s.string(), c.text) << c.text;
        // The loop indexes both lists by the expected count, so a different count must end the
        // test first.
        ASSERT_EQ(s.runs().size(), c.runs.size()) << c.text;
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(s.runs()[i].range, c.runs[i]) << c.text << " run " << i;
            EXPECT_EQ(s.runs()[i].attributes, i == 0 ? red : green) << c.text;
        }
    }

    // An attributed replacement keeps its own runs; equal neighbours merge.
    NSAttributedString s = make();
    // The dashes go in exactly at the colour boundary. Being red, they join the run before them,
    // which makes 5 red units and 3 green ones.
    s.replaceCharacters(NSRange{3, 0}, NSAttributedString("--", red));
    EXPECT_EQ(s.string(), "abc--def");
    EXPECT_EQ(s.runs().size(), 2u);
    s.deleteCharacters(NSRange{0, 100});
    // Deleting everything must leave no runs either, since a default-constructed text has none and
    // equality compares them.
    EXPECT_EQ(s, NSAttributedString());
}

// Half a pair is not a character and has no valid UTF-8 form, so a range that cuts through one is
// moved to the pair's edges before the edit. In the first case {2, 1} becomes {1, 2}.
TEST(NSAttributedStringTest, ReplacingNeverSplitsASurrogatePair) {
    NSAttributedString s("a\U0001F600b");     // a, high, low, b
    s.replaceCharacters(NSRange{2, 1}, "x");  // only the low half asked for: the pair goes
    EXPECT_EQ(s.string(), "axb");
    NSAttributedString t("a\U0001F600b");
    t.replaceCharacters(NSRange{1, 1}, "");  // only the high half
    EXPECT_EQ(t.string(), "ab");
    NSAttributedString u("a\U0001F600b");
    // An empty range has nothing to replace, so it must not grow over the pair, which would delete
    // the emoji. It moves back to unit 1 instead.
    u.replaceCharacters(NSRange{2, 0}, "x");  // inside the pair: inserted before it
    EXPECT_EQ(u.string(), "ax\U0001F600b");
}

TEST(NSAttributedStringTest, SubstringsAndAttributeStretches) {
    const NSColor red = NSColor::srgbRed(1, 0, 0, 1);
    NSAttributedString s("one two three");
    s.addAttribute(NSAttributedString::NSBackgroundColorAttributeName, red, NSRange{4, 9});
    // The runs are now {0, 4} without attributes, {4, 4} with the background and {8, 5} with
    // background and kern.
    s.addAttribute(NSAttributedString::NSKernAttributeName, 1.0, NSRange{8, 5});  // splits the run

    // The cut covers units 2 to 9 and so touches all three runs. Their ranges are counted from the
    // start of the new text: the middle run moves from {4, 4} to {2, 4}, and the outer two shrink
    // to 2 units each.
    const NSAttributedString sub = s.attributedSubstring(NSRange{2, 8});
    EXPECT_EQ(sub.string(), "e two th");
    ASSERT_EQ(sub.runs().size(), 3u);
    EXPECT_EQ(sub.runs()[1].range, (NSRange{2, 4}));
    EXPECT_EQ(s.attributedSubstring(NSRange{20, 3}), NSAttributedString());

    std::vector<std::pair<bool, NSRange>> stretches;
    // The range is clamped to units 1 to 12. The first stretch therefore starts at 1, not at the
    // run's own start, and is reported with a null value because the background is absent there.
    s.enumerateAttribute(NSAttributedString::NSBackgroundColorAttributeName, NSRange{1, 100},
                         [&](const NSAttributedString::Value* value, NSRange range, bool&) {
                             stretches.emplace_back(value != nullptr, range);
                         });
    // The kern split does not split the background's stretch.
    ASSERT_EQ(stretches.size(), 2u);
    EXPECT_EQ(stretches[0], std::make_pair(false, NSRange{1, 3}));
    EXPECT_EQ(stretches[1], std::make_pair(true, NSRange{4, 9}));

    int calls = 0;
    // Without the stop there would be two calls, one for the 8 units without kern and one for the
    // 5 with it.
    s.enumerateAttribute(NSAttributedString::NSKernAttributeName, NSRange{0, 13},
                         [&](const NSAttributedString::Value*, NSRange, bool& stop) {
                             ++calls;
                             stop = true;
                         });
    EXPECT_EQ(calls, 1);
}

TEST(NSAttributedStringTest, DrawFillsBackgroundColouredRunsBehindTheirText) {
    auto context = CGContext::bitmap(80, 30, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    ASSERT_TRUE(context);
    NSGraphicsContext::setCurrent(NSGraphicsContext::graphicsContext(*context, false));
    const NSFont font = NSFont::systemFont(12);
    NSAttributedString s("ab", {{NSAttributedString::NSFontAttributeName, font}});
    s.append(" ", {{NSAttributedString::NSFontAttributeName, font},
                   {NSAttributedString::NSBackgroundColorAttributeName, NSColor::srgbRed(0, 0, 1, 1)}});
    s.draw(CGPoint{0, 0});
    NSGraphicsContext::setCurrent(nullptr);
    const auto image = context->makeImage();
    ASSERT_TRUE(image);
    const auto ab = TextEngine::offsets(u"ab", font.face(), 12).value();
    const auto space = TextEngine::offsets(u" ", font.face(), 12).value();
    // Inside the space's box, half a line down: pure blue; before it, no blue.
    const auto pixel = [&](CGFloat x, CGFloat y) {
        // Pixels are 4 bytes in the order red, green, blue, alpha. Rows are found through
        // bytesPerRow because a bitmap's rows may be padded beyond width times 4.
        const std::size_t at = static_cast<std::size_t>(y) * image->bytesPerRow() + static_cast<std::size_t>(x) * 4;
        return std::array<std::uint8_t, 4>{image->pixelData()[at], image->pixelData()[at + 1],
                                           image->pixelData()[at + 2], image->pixelData()[at + 3]};
    };
    // The text stands on the bottom edge of an unflipped context, so its middle is half its height
    // above that edge, while the image's rows are counted from the top.
    const CGFloat midY = 30 - s.size().height / 2;  // rows run down from the top
    EXPECT_EQ(pixel(ab.back() + space.back() / 2, midY), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    // The letters are black on a transparent bitmap, so blue is 0 here whether or not the pixel
    // has ink. Any other value means that the fill began too far left.
    EXPECT_EQ(pixel(ab.back() - 1, midY)[2], 0);
}

// The lines a drawing recorded, top first: (string, left, top) in the bitmap's pixels.
std::vector<CGImage::TextAnnotation> recordedLines(const CGImage& image) {
    auto lines = image.textAnnotations();
    // The order of lines with equal tops is unspecified, so callers should rely on it only for
    // lines that are stacked.
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.rect.minY() < b.rect.minY(); });
    return lines;
}

TEST(NSAttributedStringTest, DrawInARectangleWrapsAlignsAndStartsAtItsTop) {
    const NSFont font = NSFont::systemFont(12);
    const CGFloat lineHeight = TextEngine::metrics(font.face(), 12)->lineHeight();
    const auto x = TextEngine::offsets(u"alpha beta", font.face(), 12).value();
    NSParagraphStyle centred;
    centred.alignment = NSTextAlignment::center;
    const NSAttributedString text("alpha beta", {{NSAttributedString::NSFontAttributeName, font},
                                                 {NSAttributedString::NSParagraphStyleAttributeName, centred}});
    // Room for "alpha " only: two lines.
    const CGRect rect{20, 10, x[6] + 1, 100};
    const CGRect bounds = text.boundingRect(rect.size);
    EXPECT_NEAR(bounds.height(), 2 * lineHeight, 1e-6);
    // A zero width means no limit when measuring, so the text stays on one line; the same zero in
    // a drawing rectangle draws nothing, as the end of this test checks.
    EXPECT_NEAR(text.boundingRect({0, 0}).height(), lineHeight, 1e-6);
    EXPECT_NEAR(text.boundingRect({0, 0}).width(), x.back(), 1e-6);
    EXPECT_EQ(NSAttributedString().boundingRect({100, 100}), CGRect::zero());

    for (const bool flipped : {true, false}) {
        SCOPED_TRACE(flipped);
        auto context = CGContext::bitmap(200, 150, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        if (flipped) {
            // This maps y to 150 - y, so y grows downwards from the bitmap's top edge. The
            // transform and the flag given to the graphics context must agree, or the text would
            // be laid out for the wrong direction.
            context->translateBy(0, 150);
            context->scaleBy(1, -1);
        }
        NSGraphicsContext::setCurrent(NSGraphicsContext::graphicsContext(*context, flipped));
        // Unflipped, the same rectangle lies 10 points above the bitmap's bottom edge.
        text.draw(rect);
        NSGraphicsContext::setCurrent(nullptr);
        const auto lines = recordedLines(*context->makeImage());
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].string, "alpha ");
        EXPECT_EQ(lines[1].string, "beta");
        // In the flipped context the rectangle's top is its y of 10. In the unflipped one it is 10
        // + 100 = 110 above the bottom edge, which is 40 rows below the top of a 150-row bitmap.
        const CGFloat top = flipped ? 10 : 150 - 110;
        EXPECT_NEAR(lines[0].rect.minY(), top, 1.0);
        EXPECT_NEAR(lines[1].rect.minY(), top + lineHeight, 1.0);
        const auto beta = TextEngine::offsets(u"beta", font.face(), 12).value();
        EXPECT_NEAR(lines[1].rect.midX(), rect.midX(), 0.5);
        EXPECT_NEAR(lines[1].rect.width(), beta.back(), 0.5);
    }

    // Nothing for rectangles that hold nothing.
    auto context = CGContext::bitmap(50, 50, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    NSGraphicsContext::setCurrent(NSGraphicsContext::graphicsContext(*context, true));
    // NaN compares false with everything, so a test for a width of zero or less does not catch it.
    // The infinite origin has a valid size, so checking the size alone is not enough either.
    for (const CGRect bad :
         {CGRect{0, 0, 0, 20}, CGRect{0, 0, 20, 0}, CGRect{0, 0, NAN, 20}, CGRect{INFINITY, 0, 20, 20}}) {
        text.draw(bad);
    }
    NSGraphicsContext::setCurrent(nullptr);
    EXPECT_TRUE(context->makeImage()->textAnnotations().empty());
}

TEST(NSAttributedStringTest, DrawAtAPointSetsMixedDirectionRunsInVisualOrder) {
    const NSFont sans = NSFont::systemFont(12);
    const NSFont mono = NSFont::monospacedSystemFont(12);
    const std::u16string hebrew = u"\u05E9\u05DC\u05D5\u05DD";
    // Two runs in two fonts. Either way the Latin word stands at the left: first in a
    // left-to-right line, last in a right-to-left one.
    const std::pair<std::u16string, std::u16string> cases[] = {{u"abc ", hebrew}, {hebrew, u" abc"}};
    for (const auto& [first, second] : cases) {
        NSAttributedString text =
            NSAttributedString::fromUtf16(first, {{NSAttributedString::NSFontAttributeName, sans}});
        text.append(NSAttributedString::fromUtf16(second, {{NSAttributedString::NSFontAttributeName, mono}}));
        auto context = CGContext::bitmap(200, 40, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        NSGraphicsContext::setCurrent(NSGraphicsContext::graphicsContext(*context, false));
        text.draw(CGPoint{10, 10});
        NSGraphicsContext::setCurrent(nullptr);
        // No text here is drawn at a negative x, so -1 marks a piece that was not found, and the
        // assertions below stop on it.
        CGFloat hebrewX = -1, latinX = -1;
        const auto image = context->makeImage();
        for (const auto& line : image->textAnnotations()) {
            if (line.string == unicode::fromUtf16(hebrew)) hebrewX = line.rect.minX();
            // The Latin run also carries a space, on one side or the other, so it is searched for
            // the word, while the Hebrew run must match exactly.
            if (line.string.find("abc") != std::string::npos) latinX = line.rect.minX();
        }
        ASSERT_GE(hebrewX, 0);
        ASSERT_GE(latinX, 0);
        EXPECT_LT(latinX, hebrewX);
        EXPECT_NEAR(latinX, 10, 0.5);
        // The width must equal that of the whole line laid out in one call, with each run's length
        // in UTF-16 units and the paragraph direction taken from the joined text.
        const auto line =
            TextEngine::layOutLine(first + second, {{first.size(), sans.face(), 12}, {second.size(), mono.face(), 12}},
                                   TextEngine::isRightToLeftParagraph(first + second));
        ASSERT_TRUE(line);
        EXPECT_NEAR(text.size().width, line->width, 1e-6);
    }
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// "one two three" with a background over "two three" and a kern over "three" (which splits the
// background's run): the longest stretch of one value around an index, within a range.
TEST(NSAttributedStringTest, TheLongestEffectiveRangeSpansRunsOfTheSameValue) {
    const NSColor red = NSColor::srgbRed(1, 0, 0, 1);
    NSAttributedString s("one two three");
    s.addAttribute(NSAttributedString::NSBackgroundColorAttributeName, red, NSRange{4, 9});
    s.addAttribute(NSAttributedString::NSKernAttributeName, 1.0, NSRange{8, 5});
    const char* background = NSAttributedString::NSBackgroundColorAttributeName;
    const struct {
        std::int64_t index;
        NSRange within;
        bool found;       // a value there
        NSRange longest;  // {NSNotFound, 0}: left untouched
    } cases[] = {
        {9, {0, 13}, true, {4, 9}},  // across the kern's split
        {4, {0, 13}, true, {4, 9}},
        {1, {0, 13}, false, {0, 4}},            // an absent value has its stretch too
        {9, {6, 5}, true, {6, 5}},              // held to the range
        {12, {0, 100}, true, {4, 9}},           // a range past the end is clamped
        {2, {4, 9}, false, {NSNotFound, 0}},    // outside the range
        {13, {0, 13}, false, {NSNotFound, 0}},  // past the text
    };
    for (const auto& c : cases) {
        // The range starts as a marker that no successful call returns, so the last two cases can
        // tell an untouched range from a written one.
        NSRange longest{NSNotFound, 0};
        const auto* value = s.attribute(background, c.index, &longest, c.within);
        EXPECT_EQ(value != nullptr, c.found) << c.index;
        EXPECT_EQ(longest, c.longest) << c.index << " in " << c.within.location << "+" << c.within.length;
        if (value) {
            // std::get throws if the value is of another kind, and it is reached only when there
            // is a value.
            EXPECT_EQ(std::get<NSColor>(*value), red);
        }
    }
    // A text of one colour is one run: the whole of it.
    const NSAttributedString plain("abc", {{NSAttributedString::NSForegroundColorAttributeName, red}});
    NSRange whole{NSNotFound, 0};
    plain.attribute(NSAttributedString::NSForegroundColorAttributeName, 0, &whole, NSRange{0, 3});
    EXPECT_EQ(whole, (NSRange{0, 3}));
}

}  // namespace
}  // namespace quillet
