/*
 * Checks laid-out text against widths and heights measured directly by the text engine, so the
 * expected numbers follow the font in use and are not fixed in the tests. A small fixture joins a
 * storage, a layout manager and one container, and each test then asks the manager for ranges and
 * rectangles or lets it draw. Changes to the text or the container mark the layout stale, and the
 * next query lays it out again, so edits and queries can alternate freely. Drawing goes into a
 * bitmap whose recorded text pieces or pixels are read back, with the current graphics context set
 * just around the call.
 */
#include "platform/appkit/ns_layout_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "foundation/text/unicode.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/text/text_engine.h"

namespace quillet {
namespace {

// Equals the container's default lineFragmentPadding and stands on both sides of the text. A
// container meant to hold exactly w points of text is therefore made w + 2 * kPad wide, and text
// at the left edge starts at x 5.
constexpr CGFloat kPad = 5;

// The storage shares ownership of the manager, and the manager shares the container. The manager
// points back at the storage with a plain pointer, so it must not be queried once its Stack is
// gone. The storage cannot be copied, and so neither can a Stack.
struct Stack {
    NSTextStorage storage;
    std::shared_ptr<NSLayoutManager> manager;
    std::shared_ptr<NSTextContainer> container;

    // Sets the whole text in the 12 point system font, the one offsets() and lineHeight() measure.
    // A test can pass its own manager to observe overridden calls; with none given, a plain one is
    // made. The container's height of 1000 is a bound, but far above what these texts need.
    Stack(const std::u16string& text, CGFloat width, std::shared_ptr<NSLayoutManager> m = nullptr)
        : manager(m ? std::move(m) : std::make_shared<NSLayoutManager>()),
          container(std::make_shared<NSTextContainer>(CGSize{width, 1000})) {
        storage.setAttributedString(
            NSAttributedString::fromUtf16(text, {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(12)}}));
        storage.addLayoutManager(manager);
        manager->addTextContainer(container);
    }
    // Takes the string with its own attributes and adds none, so a test that compares with
    // offsets() has to set the 12 point font itself, as styled() does.
    Stack(NSAttributedString text, CGFloat width)
        : manager(std::make_shared<NSLayoutManager>()),
          container(std::make_shared<NSTextContainer>(CGSize{width, 1000})) {
        storage.setAttributedString(std::move(text));
        storage.addLayoutManager(manager);
        manager->addTextContainer(container);
    }
};

// Names the font beside the paragraph style, so that a styled string keeps the measures offsets()
// and lineHeight() give.
NSAttributedString::Attributes styled(const NSParagraphStyle& style) {
    return {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(12)},
            {NSAttributedString::NSParagraphStyleAttributeName, style}};
}

// The texts drawGlyphs draws, left to right, into a flipped bitmap 300 points wide.
std::string drawnText(NSLayoutManager& manager, NSRange range, CGPoint origin = {0, 0}) {
    auto context = CGContext::bitmap(300, 100, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    // A bitmap context has y going up from the bottom. Moving the origin up 100 points and
    // negating y gives the flipped, y-down space drawGlyphs expects; without both steps the lines
    // would come out upside down or off the bitmap.
    context->translateBy(0, 100);
    context->scaleBy(1, -1);
    NSGraphicsContext::setCurrent(NSGraphicsContext::graphicsContext(*context, true));
    manager.drawGlyphs(range, origin);
    // The context is a local of this function, so the current one is cleared before it is
    // destroyed; a later draw would otherwise reach a dead context.
    NSGraphicsContext::setCurrent(nullptr);
    auto lines = context->makeImage()->textAnnotations();
    // Lines by their tops; the pieces of one line (overlapping it) left to right.
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.rect.minY() < b.rect.minY(); });
    // Because the pieces are sorted by top, each line is a contiguous group: it begins at i and
    // takes in the pieces whose top is above the bottom of piece i. With tops 0, 0, 15 and a
    // bottom of 15 for the first, the group is the first two, and the third starts a new line.
    for (std::size_t i = 0; i < lines.size();) {
        std::size_t k = i + 1;
        while (k < lines.size() && lines[k].rect.minY() < lines[i].rect.maxY()) ++k;
        std::sort(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.begin() + static_cast<std::ptrdiff_t>(k),
                  [](const auto& a, const auto& b) { return a.rect.minX() < b.rect.minX(); });
        i = k;
    }
    // The same "|" separates pieces within a line and one line from the next, so the result shows
    // the order of the pieces but not where a line ended.
    std::string out;
    for (const auto& line : lines) out += (out.empty() ? "" : "|") + line.string;
    return out;
}

// Gives one more entry than the text has units: entry i is the caret's x before unit i, and the
// last is the x after the text. For left-to-right text x[b] - x[a] is thus the width of units a up
// to b, and back() is the whole width.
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
    // The width of 0 turns wrapping off, so glyph 3 below lies on the same line as all the others.
    Stack s(text, 0);
    const auto x = offsets(text);
    NSRange range;
    const CGRect used = s.manager->lineFragmentUsedRect(3, &range);
    EXPECT_EQ(range, (NSRange{0, 12}));
    EXPECT_NEAR(used.size.width, x.back() + 2 * kPad, 1e-6);
    EXPECT_NEAR(used.size.height, lineHeight(), 1e-6);
    // Runs up to and including text.size(): index 12 is no glyph but the position after the last
    // one, and it must give the line's end.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        EXPECT_NEAR(s.manager->locationXForGlyph(static_cast<std::int64_t>(i)), kPad + x[i], 1e-6) << i;
    }
    // "world" is units 7 to 11, so its box runs from x[7] to x[12]. A bounding box holds just the
    // glyphs, while the used rectangle above also counts the padding.
    const CGRect word = s.manager->boundingRect({7, 5}, *s.container);
    EXPECT_NEAR(word.minX(), kPad + x[7], 1e-6);
    EXPECT_NEAR(word.maxX(), kPad + x[12], 1e-6);
    EXPECT_EQ(s.manager->glyphIndexForCharacter(4), 4);
    // An index past the end is brought back to the text's length, here from 40 to 12.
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
    // The 11 glyphs are "alpha beta " with its last space, so the ranges of the two lines join
    // without a gap: 0 to 11, then 11 to 16.
    EXPECT_EQ(ranges[0], (NSRange{0, 11}));
    EXPECT_EQ(ranges[1], (NSRange{11, 5}));
    EXPECT_NEAR(fragments[0].size.width, x[12] + 2 * kPad, 1e-6);
    EXPECT_NEAR(fragments[1].origin.y, lineHeight(), 1e-6);
    const auto gamma = offsets(u"gamma");
    // Glyph 12 is the second letter of "gamma". Its line is measured from that word alone, since
    // offsets on a wrapped line start again at the left padding.
    EXPECT_NEAR(s.manager->lineFragmentUsedRect(12).size.width, gamma.back() + 2 * kPad, 1e-6);
    EXPECT_NEAR(s.manager->locationXForGlyph(12), kPad + gamma[1], 1e-6);
    EXPECT_NEAR(s.manager->usedRect(*s.container).size.height, 2 * lineHeight(), 1e-6);

    // A word longer than the line breaks between characters.
    Stack narrow(u"abcdefghij", offsets(u"abcd")[3] + 2 * kPad);
    // Entry 3 of the offsets of "abcd" is the width of "abc", so exactly three letters fit on the
    // first line.
    NSRange first;
    narrow.manager->lineFragmentRect(0, &first);
    EXPECT_EQ(first, (NSRange{0, 3}));

    // A line narrower than one emoji still takes both of its units.
    Stack tiny(u"\U0001F600\U0001F600", 2 * kPad + 1);
    // One point of room fits no glyph, yet each line must take something or the layout would never
    // advance. It takes a whole surrogate pair, since one unit alone is not a character.
    NSRange pair;
    tiny.manager->lineFragmentRect(0, &pair);
    EXPECT_EQ(pair, (NSRange{0, 2}));
    tiny.manager->lineFragmentRect(2, &pair);
    EXPECT_EQ(pair, (NSRange{2, 2}));
}

TEST(NSLayoutManager, LineLimitAndEditsRelayout) {
    Stack s(u"one two three", offsets(u"one ")[4] + 2 * kPad);
    // The container reports the change to its manager, which marks the layout stale; the next
    // query rebuilds it with the new limit.
    s.container->setMaximumNumberOfLines(1);
    EXPECT_EQ(s.manager->glyphRange(*s.container), (NSRange{0, 4}));
    // Glyph 6 is inside "two", past the one permitted line, so it has no fragment and the
    // rectangle is zero.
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
    // "\r\n" is a single line break made of two glyphs, and both belong to the line they end: "a",
    // "\r" and "\n" make 3.
    EXPECT_EQ(first, (NSRange{0, 3}));
    EXPECT_NEAR(s.manager->lineFragmentRect(3).origin.y, lineHeight(), 1e-6);
    const CGRect extra = s.manager->extraLineFragmentRect();
    EXPECT_NEAR(extra.origin.y, 2 * lineHeight(), 1e-6);
    // Index 5 is the end of the text. After a trailing break the caret stands on the extra line,
    // the third one here, and not behind the "\n" that ends the second.
    const CGRect caret = s.manager->boundingRect({5, 0}, *s.container);
    EXPECT_NEAR(caret.origin.x, kPad, 1e-6);
    EXPECT_NEAR(caret.origin.y, 2 * lineHeight(), 1e-6);
    EXPECT_EQ(caret.size.width, 0);

    Stack empty(u"", 200);
    // Empty text has no line of its own, but the extra line still gives the caret a height, and
    // usedRect counts it.
    EXPECT_NEAR(empty.manager->extraLineFragmentRect().size.height, lineHeight(), 1e-6);
    EXPECT_NEAR(empty.manager->usedRect(*empty.container).size.height, lineHeight(), 1e-6);
}

TEST(NSLayoutManager, RightToLeftLinesStandAtTheTrailingEdge) {
    // The engine places right-to-left text itself: the first unit's offset is the rightmost.
    const std::u16string text = u"\u05E9\u05DC\u05D5\u05DD";
    const auto x = offsets(text);
    // The offsets fall from right to left here, so the width is first minus last; the other way
    // round it would be negative.
    const CGFloat width = x.front() - x.back();
    ASSERT_GT(width, 0);
    Stack s(text, 200);
    const CGRect used = s.manager->lineFragmentUsedRect(0);
    // The used rectangle takes in the right-hand padding and so touches the container's edge at
    // 200, while the first letter's leading edge stands 5 points inside it.
    EXPECT_NEAR(used.maxX(), 200, 1e-6);
    EXPECT_NEAR(used.size.width, width + 2 * kPad, 1e-6);
    EXPECT_NEAR(s.manager->locationXForGlyph(0), 200 - kPad, 1e-6);
    EXPECT_NEAR(s.manager->locationXForGlyph(4), 200 - kPad - width, 1e-6);
    // The second letter runs from x[1] on its right to x[2] on its left, so its leading edge is
    // the box's maxX.
    const CGRect second = s.manager->boundingRect({1, 1}, *s.container);
    EXPECT_NEAR(second.maxX(), 200 - kPad - width + x[1], 1e-6);
    EXPECT_NEAR(second.size.width, x[1] - x[2], 1e-6);
}

// Collects the rectangles of all calls but keeps just the latest character range, which is enough
// for a single coloured run. It does not call the base method, so nothing is painted.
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
    // The attribute is added after the manager was attached, and covers "beta", units 6 to 9.
    s.storage.addAttribute(NSAttributedString::NSBackgroundColorAttributeName, NSColor::srgbRed(1, 0, 0, 1), {6, 4});
    // The origin is added to container coordinates: the fill should start at 10 + 5 + x[6] across
    // and at 20 down.
    s.manager->drawBackground({0, 10}, CGPoint{10, 20});
    const auto x = offsets(text);
    ASSERT_EQ(recorder->rects.size(), 1u);
    EXPECT_EQ(recorder->range, (NSRange{6, 4}));
    EXPECT_NEAR(recorder->rects[0].minX(), 10 + kPad + x[6], 1e-6);
    EXPECT_NEAR(recorder->rects[0].size.width, x[10] - x[6], 1e-6);
    EXPECT_NEAR(recorder->rects[0].minY(), 20, 1e-6);
}

TEST(NSLayoutManager, AlignmentPlacesTheLineInItsFragment) {
    const std::u16string word = u"alpha";
    const CGFloat w = offsets(word).back();
    struct Case {
        NSTextAlignment alignment;
        NSWritingDirection direction;
        CGFloat left;  // the text's left edge
    };
    // In the centred case the paddings cancel out: 5 + (190 - w) / 2 is 100 - w / 2. Natural
    // alignment follows the paragraph's direction, but left means the left edge even in a
    // right-to-left paragraph.
    const Case cases[] = {
        {NSTextAlignment::left, NSWritingDirection::natural, kPad},
        {NSTextAlignment::right, NSWritingDirection::natural, 200 - kPad - w},
        {NSTextAlignment::center, NSWritingDirection::natural, 100 - w / 2},
        {NSTextAlignment::natural, NSWritingDirection::natural, kPad},
        {NSTextAlignment::justified, NSWritingDirection::natural, kPad},  // set as natural
        {NSTextAlignment::natural, NSWritingDirection::rightToLeft, 200 - kPad - w},
        {NSTextAlignment::left, NSWritingDirection::rightToLeft, kPad},
    };
    for (const Case& c : cases) {
        NSParagraphStyle style;
        style.alignment = c.alignment;
        style.baseWritingDirection = c.direction;
        Stack s(NSAttributedString::fromUtf16(word, styled(style)), 200);
        const CGRect box = s.manager->boundingRect({0, 5}, *s.container);
        EXPECT_NEAR(box.minX(), c.left, 1e-6) << static_cast<int>(c.alignment);
        EXPECT_NEAR(box.size.width, w, 1e-6);
        // The used rectangle moves with the text and starts one padding before it, whereas the
        // fragment checked next spans the container whatever the alignment.
        EXPECT_NEAR(s.manager->lineFragmentUsedRect(0).minX(), c.left - kPad, 1e-6);
        EXPECT_EQ(s.manager->lineFragmentRect(0), (CGRect{0, 0, 200, lineHeight()}));
    }
}

TEST(NSLayoutManager, IndentsNarrowTheFragmentFromEitherEdge) {
    const std::u16string text = u"alpha beta gamma";
    const auto x = offsets(text);
    // Wide enough for the whole text without indents.
    const CGFloat width = x.back() + 2 * kPad + 40;
    struct Case {
        NSWritingDirection direction;
        // A negative tail indent counts back from the container's trailing edge and a positive one
        // forward from the leading edge. That is why -50 and width - 50 expect the same
        // rectangles.
        CGFloat tail;
        CGRect first, second;  // fragment rects
    };
    const CGFloat h = lineHeight();
    // Left to right, the first line runs from 10 to width - 50, which is width - 60 across; later
    // lines start at 20 and have width - 70. Right to left, the head indents apply at the right
    // edge, so the left edge stays at 50 on both lines.
    const Case cases[] = {
        {NSWritingDirection::leftToRight, -50, {10, 0, width - 60, h}, {20, h, width - 70, h}},
        {NSWritingDirection::leftToRight, width - 50, {10, 0, width - 60, h}, {20, h, width - 70, h}},
        {NSWritingDirection::rightToLeft, -50, {50, 0, width - 60, h}, {50, h, width - 70, h}},
    };
    for (const Case& c : cases) {
        NSParagraphStyle style;
        style.firstLineHeadIndent = 10;
        style.headIndent = 20;
        style.tailIndent = c.tail;
        style.baseWritingDirection = c.direction;
        Stack s(NSAttributedString::fromUtf16(text, styled(style)), width);
        NSRange firstLine;
        EXPECT_EQ(s.manager->lineFragmentRect(0, &firstLine), c.first) << c.tail;
        // The first line's text has width - 60 less the two paddings, which is 20 points short of
        // the whole text.
        EXPECT_EQ(firstLine, (NSRange{0, 11}));  // "alpha beta " no longer has room for "gamma"
        EXPECT_EQ(s.manager->lineFragmentRect(11), c.second) << c.tail;
        const CGRect gamma = s.manager->boundingRect({11, 5}, *s.container);
        if (c.direction == NSWritingDirection::leftToRight) {
            EXPECT_NEAR(gamma.minX(), 20 + kPad, 1e-6);
        } else {
            EXPECT_NEAR(gamma.maxX(), width - 20 - kPad, 1e-6);
        }
    }
}

TEST(NSLayoutManager, SpacingAndLineHeightsFromTheStyle) {
    const CGFloat h = lineHeight();
    struct Case {
        const char* name;
        CGFloat lineSpacing, paragraphSpacing, multiple, minimum, maximum;
        CGFloat height;  // of the text's line
    };
    // A maximum of 0 sets no bound. In "bounded" the multiple is applied first and its result is
    // then cut to 20. The non-finite spacing and multiple, and the negative paragraph spacing,
    // count as not set, so that row expects the plain height.
    const Case cases[] = {
        {"plain", 0, 0, 0, 0, 0, h},
        {"spacing", 3, 7, 0, 0, 0, h},
        {"multiple", 0, 0, 2, 0, 0, 2 * h},
        {"minimum", 0, 0, 0, 40, 0, 40},
        {"maximum", 0, 0, 0, 0, 5, 5},
        {"bounded", 0, 0, 3, 0, 20, 20},
        {"non-finite", NAN, -4, INFINITY, 0, 0, h},
    };
    for (const Case& c : cases) {
        NSParagraphStyle style;
        style.lineSpacing = c.lineSpacing;
        style.paragraphSpacing = c.paragraphSpacing;
        style.lineHeightMultiple = c.multiple;
        style.minimumLineHeight = c.minimum;
        style.maximumLineHeight = c.maximum;
        // Two lines in the first paragraph, one in the second.
        Stack s(NSAttributedString::fromUtf16(u"alpha beta\ngamma", styled(style)), offsets(u"alpha ")[6] + 2 * kPad);
        // Mirrors how unusable values are treated, so one set of formulas serves every row.
        const CGFloat line = std::isfinite(c.lineSpacing) ? c.lineSpacing : 0;
        const CGFloat paragraph = std::max<CGFloat>(0, c.paragraphSpacing);
        // Line spacing belongs to the fragment that it follows, and paragraph spacing to the
        // paragraph's last line. In "spacing" the fragments are h + 3 and h + 10 high, so the
        // third line starts at 2h + 13.
        EXPECT_NEAR(s.manager->lineFragmentRect(0).size.height, c.height + line, 1e-6) << c.name;
        EXPECT_NEAR(s.manager->lineFragmentRect(6).origin.y, c.height + line, 1e-6) << c.name;
        EXPECT_NEAR(s.manager->lineFragmentRect(6).size.height, c.height + line + paragraph, 1e-6) << c.name;
        EXPECT_NEAR(s.manager->lineFragmentRect(11).origin.y, 2 * c.height + 2 * line + paragraph, 1e-6) << c.name;
        // The used rectangle and the glyph box leave both spacings out, so a selection or
        // background does not grow into the gap between lines.
        EXPECT_NEAR(s.manager->lineFragmentUsedRect(0).size.height, c.height, 1e-6) << c.name;
        EXPECT_NEAR(s.manager->boundingRect({0, 1}, *s.container).size.height, c.height, 1e-6) << c.name;
    }
    // Extra height stands above the text: the baseline moves down with it.
    NSParagraphStyle tall;
    // Exactly 10 points over the natural height, so the expected shift can be read off directly as
    // the top of the drawn piece.
    tall.minimumLineHeight = h + 10;
    Stack s(NSAttributedString::fromUtf16(u"x", styled(tall)), 300);
    auto context = CGContext::bitmap(300, 100, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    context->translateBy(0, 100);
    context->scaleBy(1, -1);
    NSGraphicsContext::setCurrent(NSGraphicsContext::graphicsContext(*context, true));
    s.manager->drawGlyphs({0, 1}, CGPoint{0, 0});
    NSGraphicsContext::setCurrent(nullptr);
    const auto lines = context->makeImage()->textAnnotations();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].rect.minY(), 10, 1.0);  // the glyphs' top, ten points down
}

TEST(NSLayoutManager, TruncationShowsAnEllipsisInTheCutsPlace) {
    const std::u16string text = u"abcdefghijklmnop";
    const auto x = offsets(text);
    const NSFont font = NSFont::systemFont(12);
    const CGFloat ellipsis = TextEngine::offsets(u"\u2026", font.face(), 12)->back();
    // Room for about half the text.
    const CGFloat room = x[8] + 0.1;
    struct Case {
        NSLineBreakMode mode;
        NSRange hidden;
    };
    // What fits is chosen from the advances: the kept part and the ellipsis within the room.
    const auto keepFront = [&](CGFloat r) {
        // Returns the largest k for which x[k], the width of the first k letters, is within r. It
        // is 0 when not even the first letter fits, and stops at 16, the whole text.
        std::int64_t k = 0;
        while (k < 16 && x[static_cast<std::size_t>(k) + 1] <= r) ++k;
        return k;
    };
    const std::int64_t tailKeep = keepFront(room - ellipsis);
    // Works back from the end: headFrom is the first letter still shown, and the letters from it
    // to the end fit beside the ellipsis.
    std::int64_t headFrom = 16;
    while (headFrom > 0 && x[16] - x[static_cast<std::size_t>(headFrom) - 1] <= room - ellipsis) --headFrom;
    // The front part may use half of what the ellipsis leaves. The back part then gets all that
    // the front did not really use, not just the other half.
    const std::int64_t middleKeep = keepFront((room - ellipsis) / 2);
    std::int64_t middleFrom = 16;
    // Stopping at middleKeep + 1 keeps at least one letter hidden, so the ellipsis always stands
    // for something.
    while (middleFrom > middleKeep + 1 && x[16] - x[static_cast<std::size_t>(middleFrom) - 1] <=
                                              room - ellipsis - x[static_cast<std::size_t>(middleKeep)]) {
        --middleFrom;
    }
    // The letters are one byte each in UTF-8, so glyph indexes serve as byte offsets here.
    const auto part = [&](std::int64_t from, std::int64_t to) {
        return std::string(reinterpret_cast<const char*>(u8"abcdefghijklmnop") + from,
                           static_cast<std::size_t>(to - from));
    };
    const Case cases[] = {
        {NSLineBreakMode::byTruncatingTail, {tailKeep, 16 - tailKeep}},
        {NSLineBreakMode::byTruncatingHead, {0, headFrom}},
        {NSLineBreakMode::byTruncatingMiddle, {middleKeep, middleFrom - middleKeep}},
    };
    for (const Case& c : cases) {
        NSParagraphStyle style;
        style.lineBreakMode = c.mode;
        Stack s(NSAttributedString::fromUtf16(text, styled(style)), room + 2 * kPad);
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_EQ(s.manager->glyphRange(*s.container), (NSRange{0, 16}));  // one line holds it all
        EXPECT_LE(s.manager->lineFragmentUsedRect(0).size.width, room + 2 * kPad + 1e-6);
        // The kept front, the ellipsis and the kept back are drawn as separate pieces, and a side
        // with nothing kept adds neither text nor separator.
        std::string expected;
        if (c.hidden.location > 0) expected += part(0, c.hidden.location) + "|";
        expected += "\u2026";
        if (NSMaxRange(c.hidden) < 16) expected += "|" + part(NSMaxRange(c.hidden), 16);
        EXPECT_EQ(drawnText(*s.manager, {0, 16}), expected);
        // The hidden glyphs take no room beyond the one "…" stands for.
        const CGRect cut = s.manager->boundingRect(c.hidden, *s.container);
        EXPECT_NEAR(cut.size.width, ellipsis, 1e-6);
        const CGRect all = s.manager->boundingRect({0, 16}, *s.container);
        EXPECT_LE(all.size.width, room + 1e-6);
    }

    // A line that fits is left whole; a container with no width never truncates.
    NSParagraphStyle style;
    // The width given next is exactly the text's own, so this also checks that a line that just
    // fits is not cut.
    style.lineBreakMode = NSLineBreakMode::byTruncatingTail;
    Stack fits(NSAttributedString::fromUtf16(text, styled(style)), x.back() + 2 * kPad);
    EXPECT_EQ(drawnText(*fits.manager, {0, 16}), "abcdefghijklmnop");
    Stack unbounded(NSAttributedString::fromUtf16(text, styled(style)), 0);
    EXPECT_EQ(drawnText(*unbounded.manager, {0, 16}), "abcdefghijklmnop");

    // The container's mode replaces the paragraph's; each paragraph is one line.
    Stack container(u"abcdefghijklmnop\nabcdefghijklmnop", room + 2 * kPad);
    // Each paragraph is cut on its own: 16 letters, the break and 16 letters make the 33 glyphs.
    // With the same room as before, both keep tailKeep letters.
    container.container->setLineBreakMode(NSLineBreakMode::byTruncatingTail);
    EXPECT_EQ(drawnText(*container.manager, {0, 33}), part(0, tailKeep) + "|\u2026|" + part(0, tailKeep) + "|\u2026");
}

TEST(NSLayoutManager, TruncationKeepsClustersWhole) {
    // Each flag is two scalars of two units: a cut never falls inside one.
    const std::u16string flag = u"\U0001F1E9\U0001F1EA";
    std::u16string text;
    for (int i = 0; i < 6; ++i) text += flag;
    NSParagraphStyle style;
    style.lineBreakMode = NSLineBreakMode::byTruncatingTail;
    const CGFloat one = offsets(flag).back();
    // Two and a half flags of room forces a cut among the six, at a place where cutting by units
    // could split a flag.
    Stack s(NSAttributedString::fromUtf16(text, styled(style)), 2.5 * one + 2 * kPad);
    const std::string drawn = drawnText(*s.manager, {0, static_cast<std::int64_t>(text.size())});
    ASSERT_FALSE(drawn.empty());
    const std::string utf8flag = unicode::fromUtf16(flag);
    // The text before the first separator must be whole flags of 8 UTF-8 bytes each. If no flag
    // were kept, this would be the ellipsis itself, 3 bytes long, and the check below would fail.
    std::string kept = drawn.substr(0, drawn.find('|'));
    EXPECT_EQ(kept.size() % utf8flag.size(), 0u) << drawn;
    EXPECT_NE(drawn.find("\u2026"), std::string::npos);
}

TEST(NSLayoutManager, MixedDirectionLinesOfSeveralRunsTakeTheEnginesPlaces) {
    const NSFont sans = NSFont::systemFont(12);
    const NSFont mono = NSFont::monospacedSystemFont(16);
    const std::u16string hebrew = u"\u05E9\u05DC\u05D5\u05DD";
    // Run lengths count UTF-16 units and must match the attributed string built below: "abc " in
    // the first font, then the four Hebrew letters in the second.
    const std::vector<TextEngine::LineRun> runs{{4, sans.face(), 12}, {4, mono.face(), 16}};
    for (const bool rightToLeft : {false, true}) {
        SCOPED_TRACE(rightToLeft);
        NSParagraphStyle style;
        style.baseWritingDirection = rightToLeft ? NSWritingDirection::rightToLeft : NSWritingDirection::leftToRight;
        NSAttributedString text("abc ", {{NSAttributedString::NSFontAttributeName, sans},
                                         {NSAttributedString::NSParagraphStyleAttributeName, style}});
        text.append(
            NSAttributedString::fromUtf16(hebrew, {{NSAttributedString::NSFontAttributeName, mono},
                                                   {NSAttributedString::NSParagraphStyleAttributeName, style}}));
        Stack s(text, 300);
        const auto line = TextEngine::layOutLine(u"abc " + hebrew, runs, rightToLeft).value();
        // The engine's places count from the line's left end. A right-to-left line ends at the
        // right padding, so its left end is the line's width before that.
        const CGFloat left = rightToLeft ? 300 - kPad - line.width : kPad;
        const CGRect latin = s.manager->boundingRect({0, 3}, *s.container);
        EXPECT_NEAR(latin.minX(), left + line.leading[0], 1e-6);
        EXPECT_NEAR(latin.maxX(), left + line.trailing[2], 1e-6);
        // In the Hebrew word leading edges are on the right, so its left side is the trailing edge
        // of its last unit, 7, and its right side the leading edge of its first, 4. The Latin word
        // above is the other way round.
        const CGRect word = s.manager->boundingRect({4, 4}, *s.container);
        EXPECT_NEAR(word.minX(), left + line.trailing[7], 1e-6);
        EXPECT_NEAR(word.maxX(), left + line.leading[4], 1e-6);
        // The line is as tall as its larger font.
        EXPECT_NEAR(s.manager->lineFragmentRect(0).size.height, TextEngine::metrics(mono.face(), 16)->lineHeight(),
                    1e-6);
        // Drawn piece by piece in visual order.
        EXPECT_EQ(drawnText(*s.manager, {0, 8}),
                  rightToLeft ? unicode::fromUtf16(hebrew) + "| |abc" : "abc |" + unicode::fromUtf16(hebrew));
    }
}

// Mixed-direction text breaks by the widths of its units, not by cursor offsets, which jump
// across the line where the direction changes.
TEST(NSLayoutManager, MixedDirectionTextWrapsWhereItsWidthRunsOut) {
    // Seventeen units: the words start at 0, 5, 9 and 14, with a space between each two.
    const std::u16string text = u"\u05E9\u05DC\u05D5\u05DD abc \u05E2\u05D5\u05DC\u05DD def";
    const NSFont font = NSFont::systemFont(12);
    for (const bool rightToLeft : {false, true}) {
        SCOPED_TRACE(rightToLeft);
        const auto line = TextEngine::layOutLine(text, {{text.size(), font.face(), 12}}, rightToLeft).value();
        NSParagraphStyle style;
        style.baseWritingDirection = rightToLeft ? NSWritingDirection::rightToLeft : NSWritingDirection::leftToRight;
        Stack fits(NSAttributedString::fromUtf16(text, styled(style)), line.width + 2 * kPad + 0.5);
        EXPECT_EQ(fits.manager->glyphRange(*fits.container), (NSRange{0, 17}));
        NSRange first;
        fits.manager->lineFragmentRect(0, &first);
        EXPECT_EQ(first, (NSRange{0, 17}));
        // Without room for the last word, it alone goes to the next line.
        Stack narrow(NSAttributedString::fromUtf16(text, styled(style)), line.width + 2 * kPad - 5);
        narrow.manager->lineFragmentRect(0, &first);
        // The line ends before "def" at unit 14 and keeps the space in front of it, in either base
        // direction.
        EXPECT_EQ(first, (NSRange{0, 14}));
    }
}

TEST(NSLayoutManager, TextFlowsIntoTheNextContainer) {
    const CGFloat h = lineHeight();
    NSTextStorage storage;
    storage.setAttributedString(NSAttributedString(
        "one\ntwo\nthree\nfour", {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(12)}}));
    auto manager = std::make_shared<NSLayoutManager>();
    storage.addLayoutManager(manager);
    auto first = std::make_shared<NSTextContainer>(CGSize{200, 0});
    // The height of 0 sets no bound, so the line limit alone ends this container, after
    // "one\ntwo\n", 8 glyphs.
    first->setMaximumNumberOfLines(2);
    auto second = std::make_shared<NSTextContainer>(CGSize{100, 1.5 * h});  // one line high
    manager->addTextContainer(first);
    manager->addTextContainer(second);

    EXPECT_EQ(manager->glyphRange(*first), (NSRange{0, 8}));
    // A second line would need a height of 2h and there is 1.5h, so just "three\n" fits, glyphs 8
    // to 13.
    EXPECT_EQ(manager->glyphRange(*second), (NSRange{8, 6}));
    NSRange held;
    EXPECT_EQ(manager->textContainer(9, &held), second.get());
    EXPECT_EQ(held, (NSRange{8, 6}));
    // Each container counts from its own top.
    EXPECT_EQ(manager->lineFragmentRect(8), (CGRect{0, 0, 100, h}));
    EXPECT_NEAR(manager->boundingRect({8, 5}, *second).minY(), 0, 1e-6);
    // A container that holds none of the range gives the null rectangle, which is distinct from
    // the zero one returned for a glyph that was not laid out.
    EXPECT_TRUE(manager->boundingRect({8, 5}, *first).isNull());
    EXPECT_NEAR(manager->usedRect(*first).size.height, 2 * h, 1e-6);
    // "four" fits nowhere: not laid out.
    EXPECT_EQ(manager->textContainer(15), nullptr);
    EXPECT_EQ(manager->lineFragmentRect(15), CGRect::zero());
    EXPECT_EQ(manager->extraLineFragmentTextContainer(), nullptr);

    // A third container takes the rest, and the extra line after a trailing break.
    auto third = std::make_shared<NSTextContainer>(CGSize{100, 0});
    manager->addTextContainer(third);
    storage.append(NSAttributedString("\n"));
    // Both the new container and the new text reach the layout. "four\n" is glyphs 14 to 18, and
    // the extra line follows it in the same container, one line down.
    EXPECT_EQ(manager->glyphRange(*third), (NSRange{14, 5}));
    EXPECT_EQ(manager->extraLineFragmentTextContainer(), third.get());
    EXPECT_NEAR(manager->extraLineFragmentRect().minY(), h, 1e-6);

    // Wrapping follows each container's width.
    NSTextStorage narrow;
    narrow.setAttributedString(NSAttributedString::fromUtf16(
        u"alpha beta", {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(12)}}));
    auto m = std::make_shared<NSLayoutManager>();
    narrow.addLayoutManager(m);
    auto one = std::make_shared<NSTextContainer>(CGSize{300, 0});
    one->setMaximumNumberOfLines(1);
    // The size changes while the container has no manager yet, so no layout has to be marked
    // stale.
    one->setSize({offsets(u"alpha ")[6] + 2 * kPad, 0});
    m->addTextContainer(one);
    m->addTextContainer(std::make_shared<NSTextContainer>(CGSize{300, 0}));
    EXPECT_EQ(m->glyphRange(*one), (NSRange{0, 6}));
    // "beta" goes to the wider container because the first one may hold a single line and that
    // line ends after "alpha ".
    EXPECT_EQ(m->glyphRange(*m->textContainers()[1]), (NSRange{6, 4}));
}

TEST(NSLayoutManager, SelectedRangesReachTheFragmentsEdges) {
    const std::u16string text = u"one two\nthree";
    const auto x = offsets(u"one two");
    Stack s(text, 200);
    // The callback leaves the stop flag alone, so the rectangles of all touched lines are
    // collected.
    const auto rects = [&](NSRange range, NSRange selected) {
        std::vector<CGRect> out;
        s.manager->enumerateEnclosingRects(range, selected, *s.container, [&](CGRect r, bool&) { out.push_back(r); });
        return out;
    };
    // "two\nth": the first line's rectangle goes on to the fragment's end, the second starts at
    // the fragment's start.
    const auto selected = rects({4, 6}, {4, 6});
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_NEAR(selected[0].minX(), kPad + x[4], 1e-6);
    // The rectangle passes the padding and reaches the fragment's edge at 200, and the next one
    // likewise starts at 0 and not at 5, so a selection shows no gaps at the sides.
    EXPECT_NEAR(selected[0].maxX(), 200, 1e-6);
    EXPECT_NEAR(selected[1].minX(), 0, 1e-6);
    EXPECT_NEAR(selected[1].maxX(), kPad + offsets(u"th")[2], 1e-6);
    // Not part of a selection: the glyphs only.
    const auto plain = rects({4, 6}, {NSNotFound, 0});
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_NEAR(plain[0].maxX(), kPad + x[7], 1e-6);
    EXPECT_NEAR(plain[1].minX(), kPad, 1e-6);
    // A part inside a wider selection: only the edges the selection crosses.
    const auto inner = rects({5, 1}, {4, 6});
    ASSERT_EQ(inner.size(), 1u);
    // The selection does go on past this line, but the range asked for ends at "w", before the
    // line does, so neither side is extended.
    EXPECT_NEAR(inner[0].size.width, x[6] - x[5], 1e-6);

    // Right to left, the selection goes on to the fragment's left.
    Stack rtl(u"\u05D0\u05D1\n\u05D2", 200);
    const auto r = [&] {
        std::vector<CGRect> out;
        rtl.manager->enumerateEnclosingRects({0, 4}, {0, 4}, *rtl.container,
                                             [&](CGRect c, bool&) { out.push_back(c); });
        return out;
    }();
    // The selection begins on the first line, whose right side stays at the text, 195. It came
    // into the second from an earlier line, so that one starts at the right edge, 200.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NEAR(r[0].minX(), 0, 1e-6);
    EXPECT_NEAR(r[0].maxX(), 200 - kPad, 1e-6);
    EXPECT_NEAR(r[1].maxX(), 200, 1e-6);
}

TEST(NSLayoutManager, GlyphsAreClippedToTheirContainer) {
    const std::u16string text = u"WWWWWWWWWWWWWWWWWWWW";
    Stack s(text, 40);
    s.container->setLineBreakMode(NSLineBreakMode::byClipping);
    // The bitmap is wider than the container's 40 points, so glyphs running past the clip would
    // leave ink to be counted.
    auto context = CGContext::bitmap(300, 40, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    context->translateBy(0, 40);
    context->scaleBy(1, -1);
    NSGraphicsContext::setCurrent(NSGraphicsContext::graphicsContext(*context, true));
    s.manager->drawGlyphs({0, 20}, CGPoint{10, 5});
    NSGraphicsContext::setCurrent(nullptr);
    const auto image = context->makeImage();
    std::size_t insideInk = 0, outsideInk = 0;
    for (std::size_t row = 0; row < 40; ++row) {
        for (std::size_t col = 0; col < 300; ++col) {
            // Four bytes to a pixel with alpha last, so offset 3 tells whether anything was
            // painted there. The container at {10, 5} covers columns 10 to 49 and the rows from 5
            // down.
            const std::uint8_t alpha = image->pixelData()[row * image->bytesPerRow() + col * 4 + 3];
            if (alpha == 0) continue;
            (col >= 10 && col < 50 && row >= 5 ? insideInk : outsideInk) += 1;
        }
    }
    // Without this check the next one would also pass if nothing had been drawn.
    EXPECT_GT(insideInk, 0u);
    EXPECT_EQ(outsideInk, 0u);
}

TEST(NSLayoutManager, StorageEditsLayTheTextOutAgain) {
    Stack s(u"one two", 0);
    const CGFloat before = s.manager->usedRect(*s.container).size.width;
    // Replaces " two" with "\nthree", so the text grows from 7 to 9 units and glyph 4, the "t",
    // moves to a second line.
    s.storage.replaceCharacters(NSRange{3, 4}, "\nthree");
    EXPECT_EQ(s.storage.attributedString().string(), "one\nthree");
    EXPECT_EQ(s.manager->glyphRange(*s.container), (NSRange{0, 9}));
    EXPECT_NEAR(s.manager->lineFragmentRect(4).origin.y, lineHeight(), 1e-6);
    s.storage.deleteCharacters(NSRange{3, 6});
    EXPECT_LT(s.manager->usedRect(*s.container).size.width, before);
    // The text is now "one", so glyph 4 no longer exists and gives a zero rectangle.
    EXPECT_EQ(s.manager->lineFragmentRect(4), CGRect::zero());
    NSParagraphStyle centred;
    centred.alignment = NSTextAlignment::center;
    // Centring needs an edge to measure against, which a width of 0 does not give. With 200 the
    // middle of the text falls at 5 + 190 / 2 = 100.
    s.container->setSize({200, 0});
    s.storage.addAttribute(NSAttributedString::NSParagraphStyleAttributeName, centred, NSRange{0, 3});
    EXPECT_NEAR(s.manager->boundingRect({0, 3}, *s.container).midX(), 100, 1e-6);
    s.storage.removeAttribute(NSAttributedString::NSParagraphStyleAttributeName, NSRange{0, 3});
    EXPECT_NEAR(s.manager->boundingRect({0, 3}, *s.container).minX(), kPad, 1e-6);
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// A caret (an empty range) gets one 0-wide rectangle where it stands, also at the very end of
// the text and at the start of a wrapped line, as boundingRect gives it.
TEST(NSLayoutManager, TheCaretsEnclosingRectangleIsItsOwnAlsoAtTheEnd) {
    Stack s(u"aaaa bbbb", 0);
    const auto enclosing = [&](Stack& stack, std::int64_t at) {
        std::vector<CGRect> rects;
        stack.manager->enumerateEnclosingRects({at, 0}, *stack.container, [&](CGRect r, bool&) { rects.push_back(r); });
        return rects;
    };
    // The start, the end of the first word and the end of the text; 9 is the length, where there
    // is no glyph left to take a rectangle from.
    for (const std::int64_t at : {0, 4, 9}) {
        const auto rects = enclosing(s, at);
        ASSERT_EQ(rects.size(), 1u) << at;
        // Compared exactly and without a tolerance, since both calls must give the very same
        // caret.
        EXPECT_EQ(rects[0], s.manager->boundingRect({at, 0}, *s.container)) << at;
        EXPECT_EQ(rects[0].size.width, 0);
    }
    EXPECT_GT(enclosing(s, 9)[0].origin.x, enclosing(s, 4)[0].origin.x) << "the end of the text";

    // Wrapped after "aaaa ": the caret before "bbbb" stands at the second line's start.
    Stack wrapped(u"aaaa bbbb", offsets(u"aaaa bbbb")[7] + 2 * kPad);
    // Index 5 is the end of the first line as well as the start of the second, and just one
    // rectangle may come back, the one on the second line.
    const auto second = enclosing(wrapped, 5);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NEAR(second[0].origin.y, lineHeight(), 1e-6);
    EXPECT_NEAR(second[0].origin.x, kPad, 1e-6);
    const auto end = enclosing(wrapped, 9);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_NEAR(end[0].origin.y, lineHeight(), 1e-6);
}

}  // namespace
}  // namespace quillet
