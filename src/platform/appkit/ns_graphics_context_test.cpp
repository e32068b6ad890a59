#include "platform/appkit/ns_graphics_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>

#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/text/text_engine.h"

namespace quillet {
namespace {

CGContext whiteBitmap(std::size_t width, std::size_t height) {
    auto context = CGContext::bitmap(width, height, 8, CGColorSpace::deviceRGB(), CGImageAlphaInfo::premultipliedLast);
    context->setFillColor(CGColor::srgb(1, 1, 1, 1));
    context->fill(CGRect(0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height)));
    return *context;
}

TEST(NSGraphicsContextTest, CurrentOnlyBetweenSaveAndRestore) {
    EXPECT_FALSE(NSGraphicsContext::current());
    auto outer = NSGraphicsContext::graphicsContext(whiteBitmap(4, 4), false);
    auto inner = NSGraphicsContext::graphicsContext(whiteBitmap(4, 4), true);
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrent(outer);
    outer->cgContext().scaleBy(2, 2);
    NSGraphicsContext::saveGraphicsState();
    // The outer context's transform comes back with it.
    outer->cgContext().scaleBy(3, 3);
    NSGraphicsContext::setCurrent(inner);
    EXPECT_EQ(NSGraphicsContext::current(), inner);
    EXPECT_TRUE(NSGraphicsContext::current()->isFlipped());
    NSGraphicsContext::restoreGraphicsState();
    EXPECT_EQ(NSGraphicsContext::current(), outer);
    EXPECT_DOUBLE_EQ(outer->cgContext().ctm().a, 2);
    NSGraphicsContext::restoreGraphicsState();
    EXPECT_FALSE(NSGraphicsContext::current());
    // One restore too many leaves nothing current.
    NSGraphicsContext::restoreGraphicsState();
    EXPECT_FALSE(NSGraphicsContext::current());
}

// The first and last pixel rows with dark ink; none when there is none.
std::optional<std::pair<std::size_t, std::size_t>> inkRows(const CGImage& image) {
    std::optional<std::pair<std::size_t, std::size_t>> rows;
    for (std::size_t y = 0; y < image.height(); ++y) {
        for (std::size_t x = 0; x < image.width(); ++x) {
            if (image.pixelData()[y * image.bytesPerRow() + x * 4] < 128) {
                if (!rows) rows.emplace(y, y);
                rows->second = y;
                break;
            }
        }
    }
    return rows;
}

// Draws the string at the point into a fresh white bitmap, scaled, through the current context.
CGImage drawn(const NSAttributedString& string, CGPoint point, bool flipped, std::size_t width, std::size_t height,
              CGFloat scale) {
    CGContext context = whiteBitmap(width, height);
    context.scaleBy(scale, scale);
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrent(NSGraphicsContext::graphicsContext(context, flipped));
    string.draw(point);
    NSGraphicsContext::restoreGraphicsState();
    return *context.makeImage();
}

TEST(NSGraphicsContextTest, AttributedStringsDrawThroughTheContextsTextPrimitive) {
    const NSFont font = NSFont::fontWithName("DejaVu Sans", 14).value();
    const auto metrics = TextEngine::metrics(font.face(), 14).value();
    const NSAttributedString string("Wg é", {{NSAttributedString::NSFontAttributeName, font}});
    const CGSize size = string.size();

    // Unflipped: the point is the box's lower-left corner, the baseline an ascent below its top.
    const CGImage unflipped = drawn(string, {3, 5}, false, 120, 60, 2);
    CGContext expected = whiteBitmap(120, 60);
    expected.scaleBy(2, 2);
    expected.drawText(u"Wg é", font.face(), 14, CGColor::srgb(0, 0, 0, 1), {3, 5 + size.height - metrics.ascent});
    EXPECT_EQ(unflipped.pixelData(), expected.makeImage()->pixelData());
    // The ink stays inside the box: rows 60 - 2 × (5 + height) to 60 - 2 × 5 from the top.
    const auto rows = inkRows(unflipped);
    ASSERT_TRUE(rows);
    EXPECT_GE(static_cast<CGFloat>(rows->first), 60 - 2 * (5 + size.height));
    EXPECT_LT(static_cast<CGFloat>(rows->second), 50);

    // Flipped (y down in user space): the point is the upper-left corner.
    CGContext flippedExpected = whiteBitmap(120, 60);
    flippedExpected.translateBy(0, 60);
    flippedExpected.scaleBy(2, -2);
    flippedExpected.drawText(u"Wg é", font.face(), 14, CGColor::srgb(0, 0, 0, 1), {3, 5 + metrics.ascent});
    CGContext flippedContext = whiteBitmap(120, 60);
    flippedContext.translateBy(0, 60);
    flippedContext.scaleBy(2, -2);
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrent(NSGraphicsContext::graphicsContext(flippedContext, true));
    string.draw({3, 5});
    NSGraphicsContext::restoreGraphicsState();
    EXPECT_EQ(flippedContext.makeImage()->pixelData(), flippedExpected.makeImage()->pixelData());

    // Without a current context nothing is drawn, and nothing fails.
    string.draw({0, 0});
}

TEST(NSGraphicsContextTest, RunsDrawInTheirColoursOneAfterAnother) {
    const NSFont font = NSFont::fontWithName("DejaVu Sans Mono", 20).value();
    NSAttributedString string("MM",
                              {{NSAttributedString::NSFontAttributeName, font},
                               {NSAttributedString::NSForegroundColorAttributeName, NSColor::srgbRed(1, 0, 0, 1)}});
    string.append("MM", {{NSAttributedString::NSFontAttributeName, font}});
    const CGSize size = string.size();
    const auto width = static_cast<std::size_t>(std::ceil(size.width)),
               height = static_cast<std::size_t>(std::ceil(size.height));
    const CGImage image = drawn(string, {0, 0}, false, width, height, 1);
    // Red ink only in the left half, black (grey-neutral) ink only in the right half.
    bool redLeft = false, blackRight = false, misplaced = false;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* p = image.pixelData().data() + y * image.bytesPerRow() + x * 4;
            const bool red = p[0] > 200 && p[1] < 100, dark = p[0] < 100 && p[1] < 100;
            if (x < width / 2) {
                redLeft |= red;
                misplaced |= dark;
            } else {
                blackRight |= dark;
                misplaced |= red;
            }
        }
    }
    EXPECT_TRUE(redLeft);
    EXPECT_TRUE(blackRight);
    EXPECT_FALSE(misplaced);
}

}  // namespace
}  // namespace quillet
