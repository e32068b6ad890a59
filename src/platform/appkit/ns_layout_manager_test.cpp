#include "platform/appkit/ns_layout_manager.h"

#include <gtest/gtest.h>

#include "platform/appkit/text/text_engine.h"

namespace quillet {
namespace {

constexpr CGFloat kPad = 5;

struct Stack {
    NSTextStorage storage;
    std::shared_ptr<NSLayoutManager> manager;
    std::shared_ptr<NSTextContainer> container;

    Stack(const std::u16string& text, CGFloat width, std::shared_ptr<NSLayoutManager> m = nullptr)
        : manager(m ? std::move(m) : std::make_shared<NSLayoutManager>()),
          container(std::make_shared<NSTextContainer>(CGSize{width, 1000})) {
        storage.setAttributedString(
            NSAttributedString::fromUtf16(text, {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(12)}}));
        storage.addLayoutManager(manager);
        manager->addTextContainer(container);
    }
};

std::vector<CGFloat> offsets(std::u16string_view text) {
    const NSFont font = NSFont::systemFont(12);
    return TextEngine::offsets(text, font.face(), font.pointSize()).value();
}
CGFloat lineHeight() {
    const NSFont font = NSFont::systemFont(12);
    return TextEngine::metrics(font.face(), font.pointSize())->lineHeight();
}

TEST(NSLayoutManager, UnbrokenLineMatchesTheEnginesMeasure) {
    const std::u16string text = u"Hello, world";
    Stack s(text, 0);
    const auto x = offsets(text);
    NSRange range;
    const CGRect used = s.manager->lineFragmentUsedRect(3, &range);
    EXPECT_EQ(range, (NSRange{0, 12}));
    EXPECT_NEAR(used.size.width, x.back() + 2 * kPad, 1e-6);
    EXPECT_NEAR(used.size.height, lineHeight(), 1e-6);
    for (std::size_t i = 0; i <= text.size(); ++i) {
        EXPECT_NEAR(s.manager->locationXForGlyph(static_cast<std::int64_t>(i)), kPad + x[i], 1e-6) << i;
    }
    const CGRect word = s.manager->boundingRect({7, 5}, *s.container);
    EXPECT_NEAR(word.minX(), kPad + x[7], 1e-6);
    EXPECT_NEAR(word.maxX(), kPad + x[12], 1e-6);
    EXPECT_EQ(s.manager->glyphIndexForCharacter(4), 4);
    EXPECT_EQ(s.manager->characterIndexForGlyph(40), 12);
}

TEST(NSLayoutManager, WrapsAtWordsWithSpacesOnTheEarlierLine) {
    const std::u16string text = u"alpha beta gamma";
    const auto x = offsets(text);
    // Room for "alpha beta g" but not the whole of "gamma".
    Stack s(text, x[12] + 2 * kPad, nullptr);
    std::vector<NSRange> ranges;
    std::vector<CGRect> fragments;
    s.manager->enumerateLineFragments({0, 16}, [&](CGRect rect, CGRect, NSRange r, bool&) {
        fragments.push_back(rect);
        ranges.push_back(r);
    });
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], (NSRange{0, 11}));
    EXPECT_EQ(ranges[1], (NSRange{11, 5}));
    EXPECT_NEAR(fragments[0].size.width, x[12] + 2 * kPad, 1e-6);
    EXPECT_NEAR(fragments[1].origin.y, lineHeight(), 1e-6);
    const auto gamma = offsets(u"gamma");
    EXPECT_NEAR(s.manager->lineFragmentUsedRect(12).size.width, gamma.back() + 2 * kPad, 1e-6);
    EXPECT_NEAR(s.manager->locationXForGlyph(12), kPad + gamma[1], 1e-6);
    EXPECT_NEAR(s.manager->usedRect(*s.container).size.height, 2 * lineHeight(), 1e-6);

    // A word longer than the line breaks between characters.
    Stack narrow(u"abcdefghij", offsets(u"abcd")[3] + 2 * kPad);
    NSRange first;
    narrow.manager->lineFragmentRect(0, &first);
    EXPECT_EQ(first, (NSRange{0, 3}));
}

TEST(NSLayoutManager, LineLimitAndEditsRelayout) {
    Stack s(u"one two three", offsets(u"one ")[4] + 2 * kPad);
    s.container->setMaximumNumberOfLines(1);
    EXPECT_EQ(s.manager->glyphRange(*s.container), (NSRange{0, 4}));
    EXPECT_EQ(s.manager->lineFragmentRect(6), CGRect::zero());
    s.container->setMaximumNumberOfLines(0);
    EXPECT_EQ(s.manager->glyphRange(*s.container), (NSRange{0, 13}));
    s.storage.setAttributedString(NSAttributedString("one"));
    EXPECT_EQ(s.manager->glyphRange(*s.container), (NSRange{0, 3}));
}

TEST(NSLayoutManager, HardBreaksAndTheExtraLine) {
    Stack s(u"a\r\nb\n", 200);
    NSRange first;
    s.manager->lineFragmentRect(0, &first);
    EXPECT_EQ(first, (NSRange{0, 3}));
    EXPECT_NEAR(s.manager->lineFragmentRect(3).origin.y, lineHeight(), 1e-6);
    const CGRect extra = s.manager->extraLineFragmentRect();
    EXPECT_NEAR(extra.origin.y, 2 * lineHeight(), 1e-6);
    const CGRect caret = s.manager->boundingRect({5, 0}, *s.container);
    EXPECT_NEAR(caret.origin.x, kPad, 1e-6);
    EXPECT_NEAR(caret.origin.y, 2 * lineHeight(), 1e-6);
    EXPECT_EQ(caret.size.width, 0);

    Stack empty(u"", 200);
    EXPECT_NEAR(empty.manager->extraLineFragmentRect().size.height, lineHeight(), 1e-6);
    EXPECT_NEAR(empty.manager->usedRect(*empty.container).size.height, lineHeight(), 1e-6);
}

TEST(NSLayoutManager, RightToLeftLinesStandAtTheTrailingEdge) {
    // The engine places right-to-left text itself: the first unit's offset is the rightmost.
    const std::u16string text = u"\u05E9\u05DC\u05D5\u05DD";
    const auto x = offsets(text);
    const CGFloat width = x.front() - x.back();
    ASSERT_GT(width, 0);
    Stack s(text, 200);
    const CGRect used = s.manager->lineFragmentUsedRect(0);
    EXPECT_NEAR(used.maxX(), 200, 1e-6);
    EXPECT_NEAR(used.size.width, width + 2 * kPad, 1e-6);
    EXPECT_NEAR(s.manager->locationXForGlyph(0), 200 - kPad, 1e-6);
    EXPECT_NEAR(s.manager->locationXForGlyph(4), 200 - kPad - width, 1e-6);
    const CGRect second = s.manager->boundingRect({1, 1}, *s.container);
    EXPECT_NEAR(second.maxX(), 200 - kPad - width + x[1], 1e-6);
    EXPECT_NEAR(second.size.width, x[1] - x[2], 1e-6);
}

struct RecordingLayoutManager : NSLayoutManager {
    std::vector<CGRect> rects;
    NSRange range;
    void fillBackgroundRectArray(const std::vector<CGRect>& r, NSRange characterRange, const NSColor&) override {
        rects.insert(rects.end(), r.begin(), r.end());
        range = characterRange;
    }
};

TEST(NSLayoutManager, BackgroundFillGoesThroughTheOverride) {
    const std::u16string text = u"alpha beta";
    auto recorder = std::make_shared<RecordingLayoutManager>();
    Stack s(text, 0, recorder);
    s.storage.addAttribute(NSAttributedString::NSBackgroundColorAttributeName, NSColor::srgbRed(1, 0, 0, 1), {6, 4});
    s.manager->drawBackground({0, 10}, CGPoint{10, 20});
    const auto x = offsets(text);
    ASSERT_EQ(recorder->rects.size(), 1u);
    EXPECT_EQ(recorder->range, (NSRange{6, 4}));
    EXPECT_NEAR(recorder->rects[0].minX(), 10 + kPad + x[6], 1e-6);
    EXPECT_NEAR(recorder->rects[0].size.width, x[10] - x[6], 1e-6);
    EXPECT_NEAR(recorder->rects[0].minY(), 20, 1e-6);
}

}  // namespace
}  // namespace quillet
