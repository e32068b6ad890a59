#include "platform/appkit/ns_attributed_string.h"

#include <gtest/gtest.h>

#include "platform/appkit/text/text_engine.h"

namespace quillet {
namespace {

TEST(NSAttributedStringTest, RunsInUtf16UnitsMergeWhenAlike) {
    const NSAttributedString::Attributes plain{
        {NSAttributedString::NSForegroundColorAttributeName, NSColor::srgbRed(0, 0, 0, 0.5)}};
    auto linked = plain;
    linked[NSAttributedString::NSLinkAttributeName] = std::string("https://example.org/");
    NSAttributedString text("Caf\u00e9 ", plain);
    text.append("\U0001F600", plain);  // two UTF-16 units, merged into the first run
    text.append("terms", linked);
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
    EXPECT_TRUE(text.attributesAt(13).empty());
    EXPECT_TRUE(NSAttributedString().runs().empty());
}

TEST(NSAttributedStringTest, RangesCountUtf16AndRunsCoalesce) {
    NSAttributedString s("a\U0001F600bc");  // 5 units
    EXPECT_EQ(s.length(), 5);
    s.addAttribute(NSAttributedString::NSKernAttributeName, 1.0, NSRange{1, 2});
    s.addAttribute(NSAttributedString::NSKernAttributeName, 1.0, NSRange{3, 1});  // same value: one run 1..4
    NSRange run{};
    EXPECT_TRUE(s.attribute(NSAttributedString::NSKernAttributeName, 3, &run));
    EXPECT_EQ(run, (NSRange{1, 3}));
    EXPECT_FALSE(s.attribute(NSAttributedString::NSKernAttributeName, 0, &run));
    EXPECT_EQ(run, (NSRange{0, 1}));
    EXPECT_FALSE(s.attribute(NSAttributedString::NSKernAttributeName, 4, &run));
    EXPECT_EQ(run, (NSRange{4, 1}));
    EXPECT_EQ(s.substringWithRange(NSRange{1, 2}), u"\U0001F600");
    EXPECT_EQ(s.substringWithRange(NSRange{3, 100}), u"bc");

    // Outside the text: nothing, and the range is left alone.
    NSRange untouched{7, 7};
    EXPECT_TRUE(s.attributes(-1, &untouched).empty());
    EXPECT_TRUE(s.attributes(5, &untouched).empty());
    EXPECT_EQ(untouched, (NSRange{7, 7}));

    s.removeAttribute(NSAttributedString::NSKernAttributeName, NSRange{0, 5});
    EXPECT_EQ(s, NSAttributedString("a\U0001F600bc"));
}

TEST(NSAttributedStringTest, AppendKeepsEachPartsAttributes) {
    NSAttributedString a("ab", {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(12)}});
    a.append(
        NSAttributedString("cd", {{NSAttributedString::NSForegroundColorAttributeName, NSColor::srgbRed(1, 0, 0, 1)}}));
    EXPECT_EQ(a.string(), "abcd");
    NSRange run{};
    EXPECT_TRUE(a.attribute(NSAttributedString::NSFontAttributeName, 1, &run));
    EXPECT_EQ(run, (NSRange{0, 2}));
    EXPECT_TRUE(a.attribute(NSAttributedString::NSForegroundColorAttributeName, 2, &run));
    EXPECT_EQ(run, (NSRange{2, 2}));
    a.setAttributes({}, NSRange{-3, 100});
    EXPECT_TRUE(a.attributes(0, &run).empty());
    EXPECT_EQ(run, (NSRange{0, 4}));
}

TEST(NSAttributedStringTest, SizeIsTheAdvanceByTheLineHeightOfEachLine) {
    const NSFont small = NSFont::systemFont(12);
    const NSFont large = NSFont::monospacedSystemFont(20);
    const auto smallMetrics = TextEngine::metrics(small.face(), 12);
    const auto largeMetrics = TextEngine::metrics(large.face(), 20);
    const auto wg = TextEngine::offsets(u"Wg", small.face(), 12);
    ASSERT_TRUE(smallMetrics && largeMetrics && wg);

    const NSAttributedString one("Wg", {{NSAttributedString::NSFontAttributeName, small}});
    EXPECT_DOUBLE_EQ(one.size().width, wg->back());
    EXPECT_DOUBLE_EQ(one.size().height, smallMetrics->lineHeight());
    EXPECT_GT(one.size().width, 0);

    // No font: the default one.
    EXPECT_EQ(NSAttributedString("Wg").size(), one.size());

    // The larger font sets the line's height; widths of the runs add up.
    NSAttributedString mixed("Wg", {{NSAttributedString::NSFontAttributeName, small}});
    mixed.append("ab", {{NSAttributedString::NSFontAttributeName, large}});
    const auto ab = TextEngine::offsets(u"ab", large.face(), 20);
    ASSERT_TRUE(ab);
    EXPECT_DOUBLE_EQ(mixed.size().width, wg->back() + ab->back());
    EXPECT_DOUBLE_EQ(mixed.size().height, largeMetrics->lineHeight());

    // Lines stack; the widest sets the width; "\r\n" is one break, a trailing break adds nothing.
    const NSAttributedString lines("Wg\r\nWgWg\n", {{NSAttributedString::NSFontAttributeName, small}});
    const auto wgwg = TextEngine::offsets(u"WgWg", small.face(), 12);
    ASSERT_TRUE(wgwg);
    EXPECT_DOUBLE_EQ(lines.size().width, wgwg->back());
    EXPECT_DOUBLE_EQ(lines.size().height, 2 * smallMetrics->lineHeight());

    EXPECT_EQ(NSAttributedString("").size(), CGSize::zero());
}

}  // namespace
}  // namespace quillet
