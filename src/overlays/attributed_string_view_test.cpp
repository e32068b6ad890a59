/*
 * Checks AttributedStringView and its rounded backgrounds by drawing into bitmaps and reading back
 * pixels and text annotations. drawAlone renders a view without a window, where the text origin
 * snaps at scale 1, and drawInWindow renders it in a window on a scale-2 screen. drawnRows turns a
 * pixel column into the first and last row touched, so expected positions can be written as small
 * integers. Other tests watch needsDisplay or the stored string instead of pixels.
 */
#include "overlays/attributed_string_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/appkit/ns_font.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/appkit/ns_window.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

using Mark = AttributedStringView::OverlayMark;

// Fully opaque, so any alpha below 255 in a bitmap comes from the drawing and not from the colour.
const NSColor kRed = NSColor::srgbRed(1, 0, 0, 1);

std::uint8_t alphaAt(const CGImage& image, std::size_t x, std::size_t y) {
    // The bitmaps are 8-bit with alpha last, so alpha is the fourth byte of a pixel.
    return image.pixelData()[y * image.bytesPerRow() + x * image.bytesPerPixel() + 3];
}

NSAttributedString text(const std::string& string, CGFloat size = 13) {
    return NSAttributedString(string, {{NSAttributedString::NSFontAttributeName, NSFont::systemFont(size)},
                                       {NSAttributedString::NSForegroundColorAttributeName, NSColor::textColor()}});
}

class AttributedStringViewTest : public sim::SimTest {
protected:
    AttributedStringViewTest() {
        sim.desktop().setScreens({{.frame = {0, 0, 800, 600}, .backingScaleFactor = 2}});
        // With no background and not opaque, the window adds no pixels of its own, and whatever
        // alpha is found was drawn by the view.
        window.setBackgroundColor(std::nullopt);
        window.setOpaque(false);
    }

    // The view drawn alone (no window) into a context at the scale.
    static CGImage drawAlone(AttributedStringView& view, CGFloat scale) {
        // The scale given here sets how many pixels show a point. It does not reach the view's
        // snapping, which asks a window for its scale and finds none.
        const CGSize size = view.frame().size;
        auto context = CGContext::bitmap(static_cast<std::size_t>(size.width * scale),
                                         static_cast<std::size_t>(size.height * scale), 8, CGColorSpace::sRGB(),
                                         CGImageAlphaInfo::premultipliedLast);
        context->scaleBy(scale, scale);
        view.displayHierarchy(*context);
        return *context->makeImage();
    }
    // The view as the content of a window on the scale-2 screen.
    CGImage drawInWindow(const std::shared_ptr<AttributedStringView>& view) {
        window.setContentView(view);
        const CGSize size = window.frame().size;
        auto context =
            CGContext::bitmap(static_cast<std::size_t>(size.width * 2), static_cast<std::size_t>(size.height * 2), 8,
                              CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        // The same factor as the screen's, so one bitmap pixel is one device pixel of the window.
        context->scaleBy(2, 2);
        window.display(*context);
        return *context->makeImage();
    }
    // The first and last pixel rows with anything drawn in the column.
    static std::pair<int, int> drawnRows(const CGImage& image, std::size_t x) {
        // An untouched column gives {-1, -1}. The rows between first and last are not checked for
        // gaps.
        int first = -1, last = -1;
        for (std::size_t y = 0; y < image.height(); ++y) {
            if (alphaAt(image, x, y) == 0) continue;
            if (first < 0) first = static_cast<int>(y);
            last = static_cast<int>(y);
        }
        return {first, last};
    }

    NSWindow window{CGRect(100, 100, 60, 30), NSWindow::borderless};
};

TEST_F(AttributedStringViewTest, TheTextOriginSnapsToTheWindowsScale) {
    // A line of thickness 1, half a point below the text origin: its top edge is the origin.
    const Mark mark = AttributedStringView::Line{0, 20, 0.5, 1, kRed};
    // The text is empty throughout, so every pixel comes from the mark. Column 5 is 2.5 points
    // from the left, well inside the line from 0 to 20.
    auto view = std::make_shared<AttributedStringView>(CGRect(0, 0, 60, 30));
    view->setContent(NSAttributedString(), 0.3, false, mark);
    // Without a window the scale is 1: 0.3 snaps to 0.
    EXPECT_EQ(drawnRows(drawAlone(*view, 2), 5), std::pair(0, 1));
    // On the scale-2 window it snaps to 0.5, one device pixel down.
    EXPECT_EQ(drawnRows(drawInWindow(view), 5), std::pair(1, 2));
    // 10 + 0.3 = 10.3: the line's top edge at round(19.6) / 2 = 10 points, its centre at 10.5.
    view->setContent(NSAttributedString(), 10, false, AttributedStringView::Line{0, 20, 0.3, 1, kRed});
    EXPECT_EQ(drawnRows(drawInWindow(view), 5), std::pair(20, 21));
}

TEST_F(AttributedStringViewTest, EmptyTextDrawsOnlyItsMark) {
    AttributedStringView view(CGRect(0, 0, 40, 20));
    view.setContent(NSAttributedString(), 2, true, std::nullopt);
    const CGImage nothing = drawAlone(view, 1);
    for (std::size_t y = 0; y < nothing.height(); ++y) {
        for (std::size_t x = 0; x < nothing.width(); ++x) ASSERT_EQ(alphaAt(nothing, x, y), 0);
    }
    // A box 4 below the text origin, which is 2 below the top.
    view.setContent(NSAttributedString(), 2, true, AttributedStringView::FilledRect{10, 12, 4, 8, kRed});
    const CGImage box = drawAlone(view, 1);
    // The box starts at 2 + 4 = 6 and is 8 high, so it covers rows 6 to 13. Column 15 is inside
    // its span from 10 to 22 and column 5 is to the left of it.
    EXPECT_EQ(drawnRows(box, 15), std::pair(6, 13));
    EXPECT_EQ(alphaAt(box, 5, 8), 0);
    EXPECT_FALSE(view.rtlTextStorage());  // nothing to lay out
}

TEST_F(AttributedStringViewTest, BothPathsDrawTheTextAtTheSnappedOrigin) {
    for (bool useLayoutManager : {false, true}) {
        AttributedStringView view(CGRect(0, 0, 200, 40));
        // 5.2 is snapped at scale 1, so both paths must place the text at 5.
        view.setContent(text("Hello"), 5.2, useLayoutManager, std::nullopt);
        const CGImage image = drawAlone(view, 1);
        ASSERT_EQ(image.textAnnotations().size(), 1u) << useLayoutManager;
        EXPECT_EQ(image.textAnnotations()[0].string, "Hello");
        // The line box starts at 5 points (rows from the top).
        EXPECT_NEAR(image.textAnnotations()[0].rect.minY(), 5, 1.5) << useLayoutManager;
        // The text stack is made when the layout manager path first draws, so the direct path must
        // leave it unset.
        EXPECT_EQ(view.rtlTextStorage() != nullptr, useLayoutManager);
    }
}

TEST_F(AttributedStringViewTest, TheLayoutManagerKeepsAnEqualText) {
    AttributedStringView view(CGRect(0, 0, 200, 40));
    view.setContent(text("Hello"), 0, true, std::nullopt);
    drawAlone(view, 1);
    auto [storage, manager, container] = view.ensureTextStack();
    EXPECT_EQ(container.lineFragmentPadding(), 0);
    const NSTextStorage* before = &storage;
    // An equal text with another offset: the view has to draw again, yet the text stack must be
    // the one already there.
    view.setContent(text("Hello"), 1, true, std::nullopt);
    drawAlone(view, 1);
    EXPECT_EQ(&std::get<0>(view.ensureTextStack()), before);
    EXPECT_EQ(view.rtlTextStorage()->attributedString(), text("Hello"));
    view.setContent(text("World"), 1, true, std::nullopt);
    drawAlone(view, 1);
    EXPECT_EQ(view.rtlTextStorage()->attributedString(), text("World"));
}

TEST_F(AttributedStringViewTest, OnlyAChangeMarksTheViewForDisplay) {
    AttributedStringView view(CGRect(0, 0, 100, 20));
    const Mark line = AttributedStringView::Line{1, 2, 3, 1, kRed};
    view.setContent(text("abc"), 2, true, line);
    EXPECT_TRUE(view.needsDisplay());
    struct Case {
        std::string name;
        NSAttributedString string;
        CGFloat yOffset;
        bool useLayoutManager;
        std::optional<Mark> mark;
        bool changed;
    };
    // Each row after the first differs from the baseline in a single argument, so a comparison
    // left out of setContent fails under that row's name.
    const Case cases[] = {
        {"same", text("abc"), 2, true, line, false},
        {"text", text("abd"), 2, true, line, true},
        {"attributes", text("abc", 14), 2, true, line, true},
        {"offset", text("abc"), 2.5, true, line, true},
        {"path", text("abc"), 2, false, line, true},
        {"no mark", text("abc"), 2, true, std::nullopt, true},
        {"mark colour", text("abc"), 2, true, AttributedStringView::Line{1, 2, 3, 1, NSColor::srgbRed(0, 1, 0, 1)},
         true},
        {"mark kind", text("abc"), 2, true, AttributedStringView::FilledRect{1, 2, 3, 1, kRed}, true},
    };
    for (const Case& c : cases) {
        view.setContent(text("abc"), 2, true, line);
        // The baseline may have marked the view itself; clearing the flag here leaves the second
        // setContent as the one thing that can set it.
        view.setNeedsDisplay(false);
        view.setContent(c.string, c.yOffset, c.useLayoutManager, c.mark);
        EXPECT_EQ(view.needsDisplay(), c.changed) << c.name;
    }
    // The first content counts as a change even when it is empty.
    AttributedStringView fresh;
    // Cleared so that a mark from construction cannot pass for one made by setContent.
    fresh.setNeedsDisplay(false);
    fresh.setContent(NSAttributedString(), 0, false, std::nullopt);
    EXPECT_TRUE(fresh.needsDisplay());
}

TEST_F(AttributedStringViewTest, HideTypedPrefixClearsOnlyWhatWasTyped) {
    NSAttributedString shown = text("hello world");
    // Makes 18 units, of which the completion is the first 11. The appended 7 stand for text shown
    // after it, which must never be hidden.
    shown.append(" + more", {{NSAttributedString::NSForegroundColorAttributeName, kRed}});
    shown.addAttribute(NSAttributedString::NSBackgroundColorAttributeName, kRed, NSRange{0, 3});
    struct Case {
        std::string name;
        std::string remaining;
        std::int64_t contentLength;
        std::int64_t hidden;  // -1: refused
    };
    // The hidden count is min(18, contentLength) less the remaining length. "llo world" gives 11 -
    // 9 = 2, and "hello world" gives 0, which is refused. With a content length of 5 the text
    // considered is "hello", so "llo" leaves 2. The " + more" row fails because those units lie
    // beyond the first 11.
    const Case cases[] = {
        {"typed two", "llo world", 11, 2},
        {"nothing typed", "hello world", 11, -1},
        {"not the end of the completion", "lo worl", 11, -1},
        {"bounded by the content", "llo", 5, 2},
        {"appended text is never the end", "llo world + more", 11, -1},
        {"empty remaining hides the whole completion", "", 11, 11},
        {"no content", "", 0, -1},
    };
    for (const Case& c : cases) {
        AttributedStringView view;
        view.setContent(shown, 1, true, std::nullopt);
        view.setNeedsDisplay(false);
        EXPECT_EQ(view.hideTypedPrefix(c.remaining, c.contentLength), c.hidden >= 0) << c.name;
        if (c.hidden < 0) {
            // A refusal must leave no trace: the text is equal to the original and no redraw is
            // asked for.
            EXPECT_EQ(*view.attributedString(), shown) << c.name;
            EXPECT_FALSE(view.needsDisplay()) << c.name;
            continue;
        }
        const NSAttributedString& now = *view.attributedString();
        EXPECT_EQ(now.string(), shown.string()) << c.name;
        EXPECT_TRUE(view.needsDisplay()) << c.name;
        for (std::int64_t i = 0; i < now.length(); ++i) {
            const auto* colour = now.attribute(NSAttributedString::NSForegroundColorAttributeName, i);
            ASSERT_TRUE(colour);
            // Checks both directions: the units before the limit are clear, and those from the
            // limit on keep a visible colour.
            EXPECT_EQ(std::get<NSColor>(*colour) == NSColor::clearColor(), i < c.hidden) << c.name << " " << i;
            if (i < c.hidden) {
                EXPECT_FALSE(now.attribute(NSAttributedString::NSBackgroundColorAttributeName, i)) << c.name;
            }
        }
        EXPECT_EQ(view.yOffset(), 1);
    }
    // No content was ever set here, which differs from an empty text but is refused in the same
    // way.
    AttributedStringView empty;
    EXPECT_FALSE(empty.hideTypedPrefix("", 4));
}

TEST_F(AttributedStringViewTest, ABackgroundAboutOneLineHighBecomesExactlyOneFontLine) {
    const NSFont font = NSFont::systemFont(13);
    // The same sum as in fillBackgroundRectArray; a descender is usually negative, hence the
    // absolute value.
    const CGFloat lineHeight = font.ascender() + std::abs(font.descender());
    // Gives the manager a font to find at location 0. Without it the line height would count as
    // unknown and no height would be adjusted.
    NSTextStorage storage(text("abc"));
    auto manager = std::make_shared<RoundedBackgroundLayoutManager>();
    storage.addLayoutManager(manager);
    struct Case {
        CGFloat height;
        int rows;
    };
    // The boxes start at y = 2, a whole pixel, so only the lower edge is rounded: round(2 +
    // height) - 2 rows.
    const int fontRows = static_cast<int>(std::round(2 + lineHeight)) - 2;
    // At scale 1 the tolerance is 2. The first two heights are within it, and 3 more than a line
    // stays outside even after rounding has moved the edge by up to half a pixel.
    const Case cases[] = {
        {lineHeight + 0.4, fontRows},
        {lineHeight - 0.7, fontRows},
        {lineHeight + 3, static_cast<int>(std::round(2 + lineHeight + 3)) - 2},
    };
    for (const Case& c : cases) {
        auto context = CGContext::bitmap(40, 40, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        // The manager takes its target from the current graphics context; without one it would
        // hand the work to the base class. It is unset again before the bitmap context goes out of
        // scope at the end of the round.
        NSGraphicsContext::setCurrent(NSGraphicsContext::graphicsContext(*context, false));
        manager->fillBackgroundRectArray({CGRect(4, 2, 20, c.height)}, NSRange{0, 3}, kRed);
        NSGraphicsContext::setCurrent(nullptr);
        const auto [first, last] = drawnRows(*context->makeImage(), 10);
        EXPECT_EQ(last - first + 1, c.rows) << c.height;
    }
}

TEST_F(AttributedStringViewTest, RoundedBoxesKeepTheirRadiusToHalfTheShortSide) {
    // Square corners would colour the corner pixel; rounded ones leave it clear, however small.
    for (CGFloat width : {8.0, 6.0, 2.0}) {
        auto context = CGContext::bitmap(20, 30, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        drawRoundedBackgroundRect(CGRect(0, 0, width, 20), kRed, *context);
        const auto image = context->makeImage();
        // The bitmap's y axis points up while rows count from the top: in 30 rows, a box from y =
        // 0 to 20 fills rows 10 to 29. Row 29 is therefore a bottom corner and row 20 about
        // halfway up.
        EXPECT_LT(alphaAt(*image, 0, 29), 128) << width;  // a corner
        // The outline has alpha 0.6, about 153 of 255, so a fully covered pixel is well above 100.
        EXPECT_GT(alphaAt(*image, 0, 20), 100) << width;  // the outline halfway up
        EXPECT_EQ(alphaAt(*image, static_cast<std::size_t>(width) + 1, 20), 0) << width;
    }
    // Geometry that is not finite draws nothing.
    auto context = CGContext::bitmap(20, 20, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    // One infinite side is enough to drop the whole box, so even the pixel at its finite origin
    // stays clear.
    drawRoundedBackgroundRect(CGRect(0, 0, HUGE_VAL, 5), kRed, *context);
    EXPECT_EQ(alphaAt(*context->makeImage(), 0, 19), 0);
}

}  // namespace
}  // namespace quillet
