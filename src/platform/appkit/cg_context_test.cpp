/*
 * Draws small scenes into bitmap contexts, or builds images by hand, and reads single bytes and
 * annotation rectangles back to pin down cropping, drawing, text, gradients and PNG writing. A
 * drawing test makes a context, sets its state, draws, and takes an image with makeImage. Drawing
 * coordinates run up from the bottom while image rows run down from the top, so a unit cell at
 * height y is read in row height - 1 - y. State set on a context lasts into later draws, so the
 * order of statements within a test matters; no context or image is shared between tests.
 */
#include "platform/appkit/cg_context.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>

#include "foundation/text/unicode.h"
#include "platform/appkit/image_io.h"
#include "platform/appkit/text/text_engine.h"
#include "support/test_env.h"

namespace quillet {
namespace {

// A width × height RGBA image whose pixel (x, y) holds red x, green y, blue 7, alpha 255.
CGImage gradient(std::size_t width, std::size_t height) {
    // Each pixel names its own position, so a test can tell from one pixel where it came from. The
    // position is stored in a byte and wraps at 256, so sizes must stay at 256 or below for the
    // values to be unique.
    Bytes pixels(width * height * 4);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            std::uint8_t* p = pixels.data() + (y * width + x) * 4;
            p[0] = static_cast<std::uint8_t>(x), p[1] = static_cast<std::uint8_t>(y), p[2] = 7, p[3] = 255;
        }
    }
    // The optional is dereferenced without a check, so the size must be one that CGImage::make
    // accepts.
    return *CGImage::make(width, height, width * 4, std::move(pixels));
}

// Address of pixel (x, y), with row 0 at the top. It steps by the image's own row and pixel sizes,
// so it serves grey and RGBA images alike. Nothing checks the bounds, and the pointer reads the
// image's bytes, so it must be used while the image is alive.
const std::uint8_t* pixel(const CGImage& image, std::size_t x, std::size_t y) {
    return image.pixelData().data() + y * image.bytesPerRow() + x * image.bytesPerPixel();
}

// Each case gives a rectangle and the whole-pixel rectangle expected from it, with y down as in
// the image's rows. For {1.5, 2.2} sized {2.1, 0.5}, x runs from 1.5 to 3.6 and widens to 1 to 4,
// and y runs from 2.2 to 2.7 and widens to 2 to 3, which gives origin (1, 2) and size 3 by 1.
TEST(CGImageCroppingTest, TheRectangleIsRoundedOutwardsAndClipped) {
    const CGImage image = gradient(10, 8);
    struct Case {
        CGRect rect;
        bool some;
        std::size_t x, y, width, height;
    };
    const CGFloat inf = std::numeric_limits<CGFloat>::infinity();
    const CGFloat nan = std::numeric_limits<CGFloat>::quiet_NaN();
    const Case cases[] = {
        {{{2, 3}, {4, 2}}, true, 2, 3, 4, 2},
        {{{1.5, 2.2}, {2.1, 0.5}}, true, 1, 2, 3, 1},  // outwards on every side
        {{{-3, -3}, {5, 5}}, true, 0, 0, 2, 2},        // clipped at the top left
        {{{8, 6}, {10, 10}}, true, 8, 6, 2, 2},        // clipped at the bottom right
        {{{6, 5}, {-2, -2}}, true, 4, 3, 2, 2},        // a negative size is the same rectangle
        {{{0, 0}, {10, 8}}, true, 0, 0, 10, 8},
        {{{10, 0}, {3, 3}}, false, 0, 0, 0, 0},  // past the right edge
        {{{3, 3}, {0, 0}}, false, 0, 0, 0, 0},   // empty
        {CGRect::null(), false, 0, 0, 0, 0},
        {{{nan, 0}, {3, 3}}, false, 0, 0, 0, 0},
        {{{0, 0}, {inf, 3}}, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto cropped = image.cropping(c.rect);
        ASSERT_EQ(cropped.has_value(), c.some) << c.rect.origin.x << "," << c.rect.origin.y;
        // The assertion above has already matched the empty result against the case, and a refused
        // crop has no pixels to look at.
        if (!cropped) continue;
        EXPECT_EQ(cropped->width(), c.width);
        EXPECT_EQ(cropped->height(), c.height);
        // The source's red byte is its x and its green byte its y, so the crop's first pixel
        // reveals the origin that was really used.
        EXPECT_EQ(pixel(*cropped, 0, 0)[0], c.x);
        EXPECT_EQ(pixel(*cropped, 0, 0)[1], c.y);
        // The last pixel is checked as well, because a crop that walked its rows with the wrong
        // stride could still have a correct first pixel.
        EXPECT_EQ(pixel(*cropped, c.width - 1, c.height - 1)[0], c.x + c.width - 1);
        EXPECT_EQ(cropped->colorSpace(), image.colorSpace());
    }
}

TEST(CGImageTest, GreyImagesTakeOneByteAndNoAlpha) {
    EXPECT_TRUE(CGImage::make(3, 2, 3, Bytes(6), CGImageAlphaInfo::none, CGColorSpace::deviceGray()));
    // The byte counts fit here, so the refusal comes from asking for alpha on a grey image.
    EXPECT_FALSE(CGImage::make(3, 2, 3, Bytes(6), CGImageAlphaInfo::premultipliedLast, CGColorSpace::deviceGray()));
    // Three one-byte pixels need at least 3 bytes in a row, and 2 are given.
    EXPECT_FALSE(CGImage::make(3, 2, 2, Bytes(6), CGImageAlphaInfo::none, CGColorSpace::deviceGray()));
    // Four bytes for each of 3 pixels make the 12-byte row, and two rows make 24, so the sizes
    // agree; it is RGB combined with the layout "none" that an image refuses, although a context
    // accepts it.
    EXPECT_FALSE(CGImage::make(3, 2, 12, Bytes(24), CGImageAlphaInfo::none, CGColorSpace::deviceRGB()));
    const auto grey =
        CGImage::make(3, 2, 3, Bytes{1, 2, 3, 4, 5, 6}, CGImageAlphaInfo::none, CGColorSpace::deviceGray());
    EXPECT_EQ(grey->bitsPerPixel(), 8u);
    EXPECT_EQ(grey->colorSpace().model(), CGColorSpace::Model::monochrome);
    // The second row holds 4, 5, 6, and columns 1 and 2 of it are 5 and 6. Comparing the whole
    // buffer also shows that the crop carries no bytes from outside its rectangle.
    const auto cropped = grey->cropping({{1, 1}, {2, 1}});
    ASSERT_TRUE(cropped);
    EXPECT_EQ(cropped->pixelData(), (Bytes{5, 6}));
}

TEST(CGContextTest, OnlyTheSupportedLayoutsMakeAContext) {
    struct Case {
        std::size_t width, height, bits;
        CGColorSpace space;
        CGImageAlphaInfo alpha;
        bool made;
    };
    // The refused rows each break a single condition: alpha on grey, alpha that is not
    // premultiplied, 16 bits per component, and a width of zero.
    const Case cases[] = {
        {4, 4, 8, CGColorSpace::deviceGray(), CGImageAlphaInfo::none, true},
        {4, 4, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast, true},
        {4, 4, 8, CGColorSpace::deviceRGB(), CGImageAlphaInfo::premultipliedLast, true},
        {4, 4, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::none, true},
        {4, 4, 8, CGColorSpace::deviceGray(), CGImageAlphaInfo::premultipliedLast, false},
        {4, 4, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::last, false},
        {4, 4, 16, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast, false},
        {0, 4, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CGContext::bitmap(c.width, c.height, c.bits, c.space, c.alpha).has_value(), c.made)
            << c.space.name() << " " << static_cast<int>(c.alpha);
    }
}

// y runs upwards: a fill at the bottom lands in the image's last rows.
TEST(CGContextTest, FillsUseBottomLeftCoordinatesAndStartClear) {
    auto context = CGContext::bitmap(4, 4, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    ASSERT_TRUE(context);
    context->setFillColor(CGColor::srgb(1, 0, 0, 1));
    context->fill({{0, 0}, {4, 1}});
    const auto image = context->makeImage();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->alphaInfo(), CGImageAlphaInfo::premultipliedLast);
    // A fill from y 0 to 1 in a bitmap 4 high lands in row 3, the last one.
    const std::uint8_t* bottom = pixel(*image, 2, 3);
    EXPECT_EQ((std::array{bottom[0], bottom[1], bottom[2], bottom[3]}), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
    const std::uint8_t* top = pixel(*image, 2, 0);
    EXPECT_EQ((std::array{top[0], top[1], top[2], top[3]}), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));

    // Half-transparent colours are kept premultiplied.
    context->setFillColor(CGColor::srgb(1, 1, 1, 0.5));
    // White at alpha 0.5 is stored as about 0.5 × 255 = 127.5 in the colour bytes as well as in
    // alpha, hence 128 with a tolerance of 1 for rounding. The band from y 3 to 4 is row 0, which
    // the red fill did not touch.
    context->fill({{0, 3}, {4, 1}});
    const auto afterBlend = context->makeImage();
    const std::uint8_t* blended = pixel(*afterBlend, 0, 0);
    EXPECT_NEAR(blended[0], 128, 1);
    EXPECT_NEAR(blended[3], 128, 1);
    EXPECT_EQ(pixel(*image, 0, 0)[3], 0) << "an image made earlier keeps its pixels";

    // Non-finite rectangles draw nothing.
    context->fill({{std::nan(""), 0}, {4, 4}});
    const auto afterNothing = context->makeImage();
    // Row 1 lies outside both earlier fills, so any alpha here could only come from the fill with
    // a NaN origin.
    EXPECT_EQ(pixel(*afterNothing, 0, 1)[3], 0);
}

TEST(CGContextTest, ImagesDrawUprightAndGreyContextsKeepLuminance) {
    const CGImage source = gradient(4, 4);
    auto rgb = CGContext::bitmap(8, 8, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    // The 4 by 4 image goes into a 4 by 4 rectangle, so no resampling blurs the values and they
    // can be compared exactly. It covers columns 4 to 7 and rows 0 to 3.
    rgb->draw(source, {{4, 4}, {4, 4}});  // the top right quarter
    const auto drawn = rgb->makeImage();
    EXPECT_EQ(pixel(*drawn, 4, 0)[1], 0) << "the source's first row is on top";
    EXPECT_EQ(pixel(*drawn, 4, 3)[1], 3);
    EXPECT_EQ(pixel(*drawn, 7, 0)[0], 3);
    EXPECT_EQ(pixel(*drawn, 0, 7)[3], 0);

    auto grey = CGContext::bitmap(2, 1, 8, CGColorSpace::deviceGray(), CGImageAlphaInfo::none);
    grey->setFillColor(CGColor::gray(1, 1));
    grey->fill({{1, 0}, {1, 1}});
    const auto greyImage = grey->makeImage();
    ASSERT_TRUE(greyImage);
    EXPECT_EQ(greyImage->colorSpace(), CGColorSpace::deviceGray());
    // Comparing the whole buffer shows both the unpainted first pixel at 0 and that this two-pixel
    // row has no padding.
    EXPECT_EQ(greyImage->pixelData(), (Bytes{0, 255}));
}

TEST(CGContextTest, TheTransformMovesDrawingAndIsSavedWithTheState) {
    auto context = CGContext::bitmap(8, 8, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    context->saveGState();
    context->translateBy(4, 0);
    context->scaleBy(2, 2);
    // The scale was added last but acts on points first, so the offset stays 4. Were the two steps
    // combined the other way round, it would be 8.
    EXPECT_EQ(context->ctm(), (CGAffineTransform{2, 0, 0, 2, 4, 0}));
    context->setFillColor(CGColor::srgb(1, 0, 0, 1));
    context->fill({{0, 0}, {1, 1}});  // pixels 4 and 5 of the two bottom rows
    context->restoreGState();
    // The stack is already empty here; the call must leave the transform and colour as the matched
    // restore left them.
    context->restoreGState();  // unmatched: nothing happens
    EXPECT_TRUE(context->ctm().isIdentity());
    // With the transform back to identity, this unit square is pixel (0, 0) at the top left. The
    // red set after the save is gone, so the checks below expect full alpha with no red.
    context->fill({{0, 7}, {1, 1}});  // the fill colour came back too: black
    const auto image = context->makeImage();
    EXPECT_EQ(pixel(*image, 3, 7)[3], 0);
    EXPECT_EQ(pixel(*image, 4, 7)[0], 255);
    EXPECT_EQ(pixel(*image, 5, 6)[0], 255);
    EXPECT_EQ(pixel(*image, 6, 7)[3], 0);
    EXPECT_EQ(pixel(*image, 0, 0)[3], 255);
    EXPECT_EQ(pixel(*image, 0, 0)[0], 0);

    // A flipped user space still draws images with their first row on top of the bitmap.
    auto flipped = CGContext::bitmap(4, 4, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    flipped->translateBy(0, 4);
    flipped->scaleBy(1, -1);
    // The image's first row goes to the rectangle's edge at y 4, which this transform sends to
    // height 4 - 4 = 0, the bitmap's bottom. Row 0 therefore receives the source's last row, whose
    // green is 3.
    flipped->draw(gradient(4, 4), {{0, 0}, {4, 4}});
    const auto drawn = flipped->makeImage();
    EXPECT_EQ(pixel(*drawn, 0, 0)[1], 3) << "the flip turns the image upside down, as on the platform";
}

// Alternate black and white columns reduced to under a third: high quality averages them to
// mid grey; nearest-pixel copying keeps them black or white.
TEST(CGContextTest, HighQualityReductionAveragesWhatEachPixelCovers) {
    Bytes columns(100 * 4);
    // The width of 100 is even, so the parity of the running index is also the parity of the
    // column, and the stripes line up from row to row.
    for (std::size_t i = 0; i < columns.size(); ++i) columns[i] = i % 2 ? 255 : 0;
    const auto stripes =
        CGImage::make(100, 4, 100, std::move(columns), CGImageAlphaInfo::none, CGColorSpace::deviceGray());
    // Draws the stripes into a fresh 30-pixel-wide context at the given quality and returns the
    // smallest and largest grey found in the first row.
    const auto reduce = [&](CGInterpolationQuality quality) {
        auto context = CGContext::bitmap(30, 2, 8, CGColorSpace::deviceGray(), CGImageAlphaInfo::none);
        context->setInterpolationQuality(quality);
        EXPECT_EQ(context->interpolationQuality(), quality);
        context->draw(*stripes, {{0, 0}, {30, 2}});
        const auto image = context->makeImage();
        // Starts inverted so that the first pixel read replaces both ends.
        std::pair<int, int> range{255, 0};
        for (std::size_t x = 0; x < 30; ++x) {
            range.first = std::min<int>(range.first, image->pixelData()[x]);
            range.second = std::max<int>(range.second, image->pixelData()[x]);
        }
        return range;
    };
    const auto high = reduce(CGInterpolationQuality::high);
    // Each result pixel covers 100 / 30 = 3.33 columns. White takes between 1.33 and 2 of them, a
    // share of 0.4 to 0.6, so a true average lies between about 102 and 153; the limits leave a
    // little room around that.
    EXPECT_GE(high.first, 100);
    EXPECT_LE(high.second, 155);
    const auto none = reduce(CGInterpolationQuality::none);
    // Copying single pixels can only give 0 or 255, and over 30 samples both have to turn up. A
    // blend of neighbours would give values in between.
    EXPECT_EQ(none.first, 0);
    EXPECT_EQ(none.second, 255);
}

// Columns of a row whose every pixel is fully inked, as [first, last] of the longest run.
std::pair<int, int> inkedRun(const CGImage& image, std::size_t row) {
    // A start of -1 means that no run is open. A row without full ink returns {-1, -2}, which no
    // real run can give.
    int best = -1, bestLength = 0, start = -1;
    // Goes one step past the last column, where nothing counts as inked, so that a run touching
    // the right edge is closed and measured too. The width test comes first in the condition
    // below, which keeps that extra step from reading outside the row.
    for (int x = 0; x <= static_cast<int>(image.width()); ++x) {
        // Only a red byte of exactly 255 counts, so partly covered edge pixels are left out of a
        // run.
        const bool inked = x < static_cast<int>(image.width()) && pixel(image, x, row)[0] == 255;
        if (inked && start < 0) start = x;
        if (!inked && start >= 0) {
            // The comparison is strict, so the leftmost of several equally long runs wins.
            if (x - start > bestLength) best = start, bestLength = x - start;
            start = -1;
        }
    }
    return {best, best + bestLength - 1};
}

// The rows holding any ink at all, as [first, last].
std::pair<int, int> inkedRows(const CGImage& image) {
    // Both ends stay at -1 when nothing is inked. Rows without ink between two inked ones go
    // unnoticed, since only the outer limits are kept.
    int first = -1, last = -1;
    for (std::size_t y = 0; y < image.height(); ++y) {
        for (std::size_t x = 0; x < image.width(); ++x) {
            if (pixel(image, x, y)[0] > 0) {
                if (first < 0) first = static_cast<int>(y);
                last = static_cast<int>(y);
                // Leaves the row after its first inked pixel; the outer loop goes on, so the last
                // row keeps moving down.
                break;
            }
        }
    }
    return {first, last};
}

// A full block after a kerned proportional pair fills exactly the cell the measured offsets
// give it, at scale 1 and 2; the upper half block stays above the baseline in a flipped space.
TEST(CGContextTextTest, GlyphsStandAtTheMeasuredOffsetsAndStayUpright) {
    const FontFace sans = FontRegistry::systemFont();
    const std::u16string text = u"AV\u2588";
    // The offsets hold the x where each character starts, followed by the end of the line. For
    // these three characters, entry 2 is the block's left edge and entry 3, the last, its right
    // edge.
    const auto offsets = TextEngine::offsets(text, sans, 20);
    ASSERT_TRUE(offsets);
    for (const CGFloat scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto context = CGContext::bitmap(static_cast<std::size_t>(120 * scale), static_cast<std::size_t>(40 * scale), 8,
                                         CGColorSpace::sRGB(), CGImageAlphaInfo::none);
        context->scaleBy(scale, scale);
        const CGFloat advance = context->drawText(text, sans, 20, CGColor::gray(1, 1), {10, 12});
        // The advance comes back in user space, so the same value is expected at both scales.
        EXPECT_NEAR(advance, offsets->back(), 1e-9);
        const auto image = context->makeImage();
        // Two points above the baseline, in the bitmap's rows (y down).
        const auto run = inkedRun(*image, static_cast<std::size_t>((40 - 14) * scale));
        // The longest fully inked run in this row is taken to be the block, as the strokes of the
        // two letters are narrower. Its edges may fall inside a pixel, which is then only partly
        // inked, hence the tolerance of one pixel.
        EXPECT_NEAR(run.first, (10 + (*offsets)[2]) * scale, 1.0);
        EXPECT_NEAR(run.second + 1, (10 + (*offsets)[3]) * scale, 1.0);
    }

    const auto metrics = TextEngine::metrics(sans, 20);
    for (const bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        auto context = CGContext::bitmap(60, 60, 8, CGColorSpace::deviceGray(), CGImageAlphaInfo::none);
        if (flip) {
            // The flip sends height y to 60 - y, so a baseline at 30 stays at 30 and the same row
            // limits serve both passes.
            context->translateBy(0, 60);
            context->scaleBy(1, -1);
        }
        // The baseline on the bitmap's row 30 either way.
        context->drawText(u"\u2580", sans, 20, CGColor::gray(1, 1), {5, 30});
        const auto rows = inkedRows(*context->makeImage());
        EXPECT_GE(rows.first, 30 - std::ceil(metrics->ascent) - 1);
        // A glyph mirrored along with the transform would hang below row 30 and push the last
        // inked row past this limit.
        EXPECT_LT(rows.second, 30 - 2) << "the upper half stays above the baseline";
    }
}

// Right-to-left text ends at its left: its advance is still the line's width, it is drawn
// from the point rightwards, and it is recorded like any other line.
TEST(CGContextTextTest, RightToLeftTextAdvancesAndIsRecorded) {
    const FontFace sans = FontRegistry::systemFont();
    const std::u16string hebrew = u"\u05E9\u05DC\u05D5\u05DD";
    const auto offsets = TextEngine::offsets(hebrew, sans, 20);
    ASSERT_TRUE(offsets);
    // In a right-to-left line the first character starts at the right end, so the line's width
    // stands in the first entry, where a left-to-right line has it in the last.
    const CGFloat width = offsets->front();
    ASSERT_GT(width, 0);
    // No direction and an explicit right-to-left must agree, because the first strong letter is
    // Hebrew and settles the direction by itself.
    for (const std::optional<bool> direction : {std::optional<bool>(), std::optional<bool>(true)}) {
        auto context = CGContext::bitmap(120, 40, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        EXPECT_NEAR(context->drawText(hebrew, sans, 20, CGColor::gray(0, 1), {10, 12}, direction), width, 1e-9);
        const auto image = context->makeImage();
        ASSERT_EQ(image->textAnnotations().size(), 1u);
        EXPECT_EQ(image->textAnnotations()[0].string, unicode::fromUtf16(hebrew));
        // The rectangle starts at the given point and reaches rightwards by the full width; it
        // does not extend to the left of the point.
        EXPECT_NEAR(image->textAnnotations()[0].rect.minX(), 10, 1e-6);
        EXPECT_NEAR(image->textAnnotations()[0].rect.width(), width, 1e-6);
    }
}

TEST(CGContextTextTest, ColourUnknownFontsAndPointsThatAreNotFinite) {
    auto context = CGContext::bitmap(40, 30, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    // The path names no file, so the font cannot be loaded; the call must report an advance of 0
    // and draw nothing.
    const FontFace missing{"Nowhere Sans", false, "/nonexistent/font.ttf", false};
    EXPECT_EQ(context->drawText(u"\u2588", missing, 20, CGColor::srgb(1, 0, 0, 1), {5, 10}), 0);
    EXPECT_EQ(
        context->drawText(u"\u2588", FontRegistry::systemFont(), 20, CGColor::srgb(1, 0, 0, 1), {std::nan(""), 10}), 0);
    EXPECT_EQ(context->drawText(u"", FontRegistry::systemFont(), 20, CGColor::srgb(1, 0, 0, 1), {5, 10}), 0);
    const auto blank = context->makeImage();
    // Starts at byte 3 and steps by 4 to visit every alpha byte, so a mark left anywhere by the
    // three calls above is caught.
    for (std::size_t i = 3; i < blank->pixelData().size(); i += 4) ASSERT_EQ(blank->pixelData()[i], 0);

    EXPECT_GT(context->drawText(u"\u2588", FontRegistry::systemFont(), 20, CGColor::srgb(1, 0, 0, 1), {5, 10}), 0);
    const auto image = context->makeImage();
    // The bitmap is 30 high and the baseline stands at 10, so row 16 lies just under 4 units above
    // it, and column 10 is 5 units right of the starting point. Both are well inside the block.
    const std::uint8_t* inside = pixel(*image, 10, 30 - 14);
    EXPECT_EQ((std::array{inside[0], inside[1], inside[2], inside[3]}), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
}

// Compares the edges and sizes one by one, so a failure tells which of them is off, and carries on
// after a mismatch. The default tolerance only absorbs floating-point rounding.
void expectRect(const CGRect& actual, const CGRect& expected, CGFloat tolerance = 1e-6) {
    EXPECT_NEAR(actual.minX(), expected.minX(), tolerance);
    EXPECT_NEAR(actual.minY(), expected.minY(), tolerance);
    EXPECT_NEAR(actual.width(), expected.width(), tolerance);
    EXPECT_NEAR(actual.height(), expected.height(), tolerance);
}

// Drawn text is recorded in the bitmap's pixels (y down), one annotation per line, at the
// transform's scale; text nobody can see is not.
TEST(TextAnnotationTest, DrawnLinesAreRecordedInPixels) {
    const FontFace sans = FontRegistry::systemFont();
    const auto metrics = TextEngine::metrics(sans, 10);
    const auto offsets = TextEngine::offsets(u"Caf\u00e9 bar", sans, 10);
    auto context = CGContext::bitmap(200, 100, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::none);
    context->scaleBy(2, 2);
    context->drawText(u"Caf\u00e9 bar", sans, 10, CGColor::gray(1, 1), {5, 30});
    // White with alpha 0 leaves no visible mark, so this line must not add a second annotation.
    context->drawText(u"invisible", sans, 10, CGColor::gray(1, 0), {5, 10});
    const auto image = context->makeImage();
    ASSERT_EQ(image->textAnnotations().size(), 1u);
    const auto& line = image->textAnnotations()[0];
    EXPECT_EQ(line.string, "Caf\u00e9 bar");
    // At scale 2 the point (5, 30) becomes (10, 60) counted from the bottom, which is 100 - 60 =
    // 40 from the top. The rectangle's top lies twice the ascent above that, and its width and
    // height double too.
    expectRect(line.rect,
               {10, 100 - 60 - 2 * metrics->ascent, 2 * offsets->back(), 2 * (metrics->ascent + metrics->descent)});

    auto plain = CGContext::bitmap(4, 4, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::none);
    EXPECT_TRUE(plain->makeImage()->textAnnotations().empty());
}

// A clip holds fills and text inside it, clips the annotations of what was drawn and goes with
// the state it was set in.
TEST(TextAnnotationTest, ClipsHoldDrawingAndAnnotationsInside) {
    const FontFace mono = FontRegistry::monospacedSystemFont();
    auto context = CGContext::bitmap(100, 40, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    context->saveGState();
    context->clip({{10, 0}, {50, 40}});
    context->clip({{0, 0}, {40, 40}});  // with the first: x from 10 to 40
    context->setFillColor(CGColor::gray(1, 1));
    // The opaque fill has to come before the text, because filling afterwards would hide the
    // annotations this test counts.
    context->fill({{0, 0}, {100, 40}});
    // Whatever the string says, its centre at 44 lies past the clip's right edge at 40, so the
    // line is not recorded even though part of it is drawn.
    context->drawText(u"centre inside", mono, 10, CGColor::gray(0, 1), {5, 20});  // 5 to 83: centre 44
    context->drawText(u"kept", mono, 10, CGColor::gray(0, 1), {12, 8});           // 12 to 36
    context->restoreGState();
    // The restore has lifted the clip, so this line is recorded although it starts at 60, outside
    // the old clip.
    context->drawText(u"after", mono, 10, CGColor::gray(0, 1), {60, 30});
    const auto image = context->makeImage();
    // Columns 9 and 40 are the first ones outside the combined clip, and 10 and 39 the last ones
    // inside, so an error of one pixel at either side shows.
    EXPECT_EQ(pixel(*image, 9, 20)[3], 0);
    EXPECT_EQ(pixel(*image, 10, 20)[3], 255);
    EXPECT_EQ(pixel(*image, 39, 20)[3], 255);
    EXPECT_EQ(pixel(*image, 40, 20)[3], 0);
    ASSERT_EQ(image->textAnnotations().size(), 2u);
    EXPECT_EQ(image->textAnnotations()[0].string, "kept");
    EXPECT_EQ(image->textAnnotations()[1].string, "after");

    // The infinite rectangle, as a clip and as a fill, covers every pixel even when scaled.
    auto everything = CGContext::bitmap(10, 10, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    everything->scaleBy(3, -2);
    everything->clip(CGRect::infinite());
    everything->setFillColor(CGColor::gray(1, 1));
    everything->fill(CGRect::infinite());
    const auto full = everything->makeImage();
    EXPECT_EQ(pixel(*full, 0, 0)[3], 255);
    EXPECT_EQ(pixel(*full, 9, 9)[3], 255);

    // An empty or broken clip draws nothing at all.
    auto nothing = CGContext::bitmap(10, 10, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    // A rectangle with a NaN origin must close the clip completely rather than be ignored, so the
    // valid fill that follows leaves no trace.
    nothing->clip({{std::nan(""), 0}, {10, 10}});
    nothing->fill({{0, 0}, {10, 10}});
    EXPECT_EQ(pixel(*nothing->makeImage(), 5, 5)[3], 0);
}

// The rectangles are given in the image's pixels with y down. The annotations go onto a new image
// returned by withTextAnnotations, so the image they are added to keeps its own list.
CGImage annotated(std::size_t width, std::size_t height, std::vector<CGImage::TextAnnotation> lines) {
    return gradient(width, height).withTextAnnotations(std::move(lines));
}

TEST(TextAnnotationTest, CroppingKeepsTheLinesWhoseCentreStaysInside) {
    const CGImage image = annotated(100, 60,
                                    {
                                        {{10, 10, 40, 10}, "inside"},
                                        {{30, 40, 60, 10}, "centre inside, clipped"},
                                        {{70, 40, 30, 10}, "centre outside"},
                                    });
    // The crop spans x 20 to 70 and y 5 to 55. The first line, x 10 to 50, loses its left 10
    // pixels and becomes x 0 to 30 at y 10 - 5 = 5. The second, x 30 to 90, has its centre at 60
    // and is cut at 70, leaving x 10 to 50. The third has its centre at 85 and is dropped.
    const auto part = image.cropping({{20, 5}, {50, 50}});
    ASSERT_TRUE(part);
    ASSERT_EQ(part->textAnnotations().size(), 2u);
    EXPECT_EQ(part->textAnnotations()[0].string, "inside");
    expectRect(part->textAnnotations()[0].rect, {0, 5, 30, 10});  // clipped at the left too
    EXPECT_EQ(part->textAnnotations()[1].string, "centre inside, clipped");
    expectRect(part->textAnnotations()[1].rect, {10, 35, 40, 10});
    // This strip starts at row 52, below the last line's bottom edge at 50, so no line comes
    // along.
    EXPECT_TRUE(image.cropping({{0, 52}, {100, 8}})->textAnnotations().empty());
    EXPECT_EQ(image.withTextAnnotations({}).textAnnotations().size(), 0u);
    EXPECT_EQ(image.textAnnotations().size(), 3u) << "the image itself keeps its own";
}

// Redrawing into a smaller grey bitmap scales the lines; an opaque fill or an opaque image over
// a line's centre takes it away, a translucent fill does not.
TEST(TextAnnotationTest, DrawingCarriesLinesThroughScaleAndCover) {
    const CGImage image = annotated(100, 60,
                                    {
                                        {{10, 10, 40, 10}, "first"},
                                        {{10, 30, 40, 10}, "second"},
                                        {{10, 45, 40, 10}, "third"},
                                    });
    auto grey = CGContext::bitmap(50, 30, 8, CGColorSpace::deviceGray(), CGImageAlphaInfo::none);
    grey->draw(image, {{0, 0}, {50, 30}});
    auto scaled = grey->makeImage();
    ASSERT_EQ(scaled->textAnnotations().size(), 3u);
    // Both directions shrink by half, so {10, 30, 40, 10} becomes {5, 15, 20, 5}.
    expectRect(scaled->textAnnotations()[1].rect, {5, 15, 20, 5});

    grey->setFillColor(CGColor::gray(0, 0.5));
    grey->fill({{0, 0}, {50, 30}});
    EXPECT_EQ(grey->makeImage()->textAnnotations().size(), 3u);
    grey->setFillColor(CGColor::gray(0, 1));
    // After halving, the three centres are at rows 7.5, 17.5 and 25; only the middle one falls in
    // the covered rows.
    grey->fill({{0, 10}, {50, 5}});  // y up: rows 15 to 20 hold the second line's centre
    const auto masked = grey->makeImage();
    ASSERT_EQ(masked->textAnnotations().size(), 2u);
    EXPECT_EQ(masked->textAnnotations()[0].string, "first");
    EXPECT_EQ(masked->textAnnotations()[1].string, "third");
    EXPECT_EQ(scaled->textAnnotations().size(), 3u) << "an image made earlier keeps its lines";

    // Part of the image off the bitmap: lines centred off it are left out.
    auto shifted = CGContext::bitmap(100, 60, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    // The image is moved up by 20 rows, so the first line's centre goes from row 15 to -5 and the
    // line is dropped. The others move from rows 30 and 45 to rows 10 and 25.
    shifted->draw(image, {{0, 20}, {100, 60}});
    const auto moved = shifted->makeImage();
    ASSERT_EQ(moved->textAnnotations().size(), 2u);
    expectRect(moved->textAnnotations()[0].rect, {10, 10, 40, 10});
    expectRect(moved->textAnnotations()[1].rect, {10, 25, 40, 10});
    const CGImage translucent = gradient(100, 30);
    shifted->draw(translucent, {{0, 30}, {100, 30}});  // an alpha channel, even if full: kept
    EXPECT_EQ(shifted->makeImage()->textAnnotations().size(), 2u);
    // Holds the same bytes as the image before it; only the declared layout differs, and that
    // alone makes it opaque.
    const auto opaque =
        CGImage::make(100, 30, translucent.bytesPerRow(), translucent.pixelData(), CGImageAlphaInfo::noneSkipLast);
    // Covers rows 0 to 30. The remaining centres are at rows 15 and 30, so the second lies exactly
    // on the rectangle's lower edge and has to count as covered.
    shifted->draw(*opaque, {{0, 30}, {100, 30}});  // over the top half
    EXPECT_TRUE(shifted->makeImage()->textAnnotations().empty());
}

TEST(ImageIOPNGTest, PNGRoundTripsThroughADecoderAndSavesARender) {
    auto context = CGContext::bitmap(6, 4, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    context->setFillColor(CGColor::srgb(0, 0.5, 1, 1));
    context->fill({{0, 0}, {3, 4}});
    const auto image = context->makeImage();
    // An RGBA image and a grey one go through the same steps; the list of copies stays alive for
    // the whole loop.
    for (const CGImage& each :
         {*image, *CGImage::make(2, 1, 2, Bytes{10, 200}, CGImageAlphaInfo::none, CGColorSpace::deviceGray())}) {
        auto data = std::make_shared<Bytes>();
        // The destination writes into the buffer that the test also holds. The image has to be
        // added before finalizing, and the bytes are read only after that has succeeded.
        auto destination = CGImageDestinationCreateWithData(data, kUTTypePNG, 1);
        ASSERT_TRUE(destination);
        CGImageDestinationAddImage(destination, each);
        ASSERT_TRUE(CGImageDestinationFinalize(destination));
        QImage decoded;
        // Qt's own PNG reader decodes the result, so the check does not depend on the code that
        // wrote it.
        ASSERT_TRUE(decoded.loadFromData(data->data(), static_cast<int>(data->size()), "PNG"));
        EXPECT_EQ(static_cast<std::size_t>(decoded.width()), each.width());
        const QColor first = decoded.pixelColor(0, 0);
        if (each.bytesPerPixel() == 1) {
            EXPECT_EQ(first.red(), 10);
        } else {
            // A green of 0.5 is stored as 128 after rounding. Column 5 lies beyond the fill, which
            // ends at x 3, so its alpha of 0 must survive the file.
            EXPECT_EQ(first.green(), 128);
            EXPECT_EQ(first.blue(), 255);
            EXPECT_EQ(decoded.pixelColor(5, 0).alpha(), 0);
        }
    }
    EXPECT_EQ(CGImageDestinationCreateWithData(std::make_shared<Bytes>(), kUTTypePNG, 2), nullptr)
        << "a PNG holds one image";

    // The buffers used in the loop are gone by now, so the drawn image is encoded once more for
    // the picture written to disk.
    auto data = std::make_shared<Bytes>();
    auto destination = CGImageDestinationCreateWithData(data, kUTTypePNG, 1);
    CGImageDestinationAddImage(destination, *image);
    ASSERT_TRUE(CGImageDestinationFinalize(destination));
    // The stream is a temporary, closed and flushed at the end of this statement. Binary mode
    // keeps the platform from translating bytes that look like line ends.
    std::ofstream(testing::renderPath("platform_appkit_tests", "half_filled_bitmap"), std::ios::binary)
        .write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// The optional is dereferenced unchecked, so neither side may be zero.
CGContext clearBitmap(std::size_t width, std::size_t height) {
    return *CGContext::bitmap(width, height, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
}

// Pixel (x, y) counted from the top-left, as CGImage rows run.
const std::uint8_t* at(const CGImage& image, std::size_t x, std::size_t y) {
    // Assumes 4 bytes per pixel, so it must not be used on a grey image.
    return image.pixelData().data() + y * image.bytesPerRow() + x * 4;
}

TEST(CGContextPathTest, FillsAndStrokesPathsBuiltUnderTheTransform) {
    CGContext context = clearBitmap(40, 40);
    context.scaleBy(2, 2);
    context.setFillColor(CGColor::srgb(1, 0, 0, 1));
    context.beginPath();
    context.move(CGPoint{2, 2});
    // The corner at (10, 2) is rounded with radius 4: the path runs straight to (6, 2), then
    // curves around the centre (6, 6) to (10, 6), where the next line takes over.
    context.addArc(CGPoint{10, 2}, CGPoint{10, 10}, 4);
    context.addLine(CGPoint{10, 10});
    context.addLine(CGPoint{2, 10});
    context.closePath();
    // The path is kept in device space: a later transform does not move it.
    context.translateBy(100, 100);
    context.fillPath();
    EXPECT_TRUE(context.isPathEmpty());
    auto image = context.makeImage();
    // Inside (user 4, 8 → pixels 8, 16 from the bottom); the rounded corner at user (10, 2)
    // stays clear.
    EXPECT_EQ(at(*image, 8, 40 - 17)[0], 255);
    // This pixel's centre is (9.75, 2.25) in user space, about 5.3 from the arc's centre and so
    // outside its radius of 4. A square corner would have covered it.
    EXPECT_EQ(at(*image, 19, 40 - 5)[3], 0);
    EXPECT_EQ(at(*image, 8, 40 - 5)[3], 255);

    // A one-unit stroke around a rectangle is two pixels wide at scale 2, centred on the edge.
    CGContext stroked = clearBitmap(40, 40);
    stroked.scaleBy(2, 2);
    stroked.setStrokeColor(CGColor::srgb(0, 0, 1, 1));
    stroked.setLineWidth(1);
    stroked.stroke(CGRect(5, 5, 10, 10));
    image = stroked.makeImage();
    // The left edge at x 5 falls on pixel 10, and the two-pixel line covers 9 to 11. Columns 9 and
    // 10 are therefore blue, while column 11 and the middle of the rectangle stay clear.
    EXPECT_EQ(at(*image, 9, 20)[2], 255);
    EXPECT_EQ(at(*image, 10, 20)[2], 255);
    EXPECT_EQ(at(*image, 11, 20)[3], 0);
    EXPECT_EQ(at(*image, 20, 20)[3], 0);
}

TEST(CGContextPathTest, BlendModesAndAlpha) {
    struct Case {
        const char* name;
        CGBlendMode mode;
        CGFloat alpha;
        // Pixel over the old square, pixel outside it (both inside the new fill).
        std::uint8_t overRed, overAlpha, outsideAlpha;
    };
    // For half alpha, red over the opaque blue gives 0.5 × 255, about 128, and alpha 0.5 + 1 × 0.5
    // = 1; outside the square only the 0.5 remains. With destination out, the opaque new fill
    // erases whatever it covers, so every value falls to 0.
    const Case cases[] = {
        {"source over", CGBlendMode::normal, 1, 255, 255, 255},
        // Source-in keeps the new colour only where something was.
        {"source in", CGBlendMode::sourceIn, 1, 255, 255, 0},
        {"destination out", CGBlendMode::destinationOut, 1, 0, 0, 0},
        {"half alpha", CGBlendMode::normal, 0.5, 128, 255, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGContext context = clearBitmap(10, 10);
        context.setFillColor(CGColor::srgb(0, 0, 1, 1));
        // The blue square must be painted while the mode and alpha still have their starting
        // values, as both would change it too.
        context.fill(CGRect(0, 0, 5, 10));
        context.setBlendMode(c.mode);
        context.setAlpha(c.alpha);
        context.setFillColor(CGColor::srgb(1, 0, 0, 1));
        context.beginPath();
        context.addRect(CGRect(0, 0, 10, 10));
        context.fillPath();
        const auto image = context.makeImage();
        // Column 2 lies in the blue square and column 7 to its right; the red fill covers both.
        EXPECT_NEAR(at(*image, 2, 5)[0], c.overRed, 1);
        EXPECT_NEAR(at(*image, 2, 5)[3], c.overAlpha, 1);
        EXPECT_NEAR(at(*image, 7, 5)[3], c.outsideAlpha, 1);
    }
}

TEST(CGContextPathTest, ClipsToAPathUntilRestored) {
    CGContext context = clearBitmap(20, 20);
    context.saveGState();
    context.beginPath();
    context.addEllipse(CGRect(0, 0, 20, 20));
    // Clipping uses up the path, so the fill below is a plain rectangle held inside the circle.
    // The corner pixel lies outside a circle of radius 10 around (10, 10).
    context.clip(CGPathFillRule::winding);
    context.setFillColor(CGColor::srgb(0, 1, 0, 1));
    context.fill(CGRect(0, 0, 20, 20));
    auto image = context.makeImage();
    EXPECT_EQ(at(*image, 10, 10)[1], 255);
    EXPECT_EQ(at(*image, 0, 0)[3], 0);
    // Drops the clip and also the green, which was set after the save; that is why the last check
    // looks only at alpha.
    context.restoreGState();
    context.fill(CGRect(0, 0, 20, 20));
    image = context.makeImage();
    EXPECT_EQ(at(*image, 0, 0)[3], 255);
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// The red and alpha bytes of a pixel, origin bottom left.
std::pair<int, int> redAndAlpha(const CGImage& image, std::size_t x, std::size_t y) {
    // Turns the height around, so y 0 reads the last row, and assumes 4 bytes per pixel. The bytes
    // are widened to int so that a failed check prints numbers rather than characters.
    const std::uint8_t* p = image.pixelData().data() + (image.height() - 1 - y) * image.bytesPerRow() + x * 4;
    return {p[0], p[3]};
}

// Red to clear along x from 25 to 75, painted on a clear bitmap 100 wide: the options add the
// half-planes before the start (red) and past the end (clear, so: nothing to see but alpha 0).
TEST(CGContextGradientTest, ALinearGradientPaintsItsBandAndWhatTheOptionsAdd) {
    // Both colours are opaque, so alpha tells whether a pixel was painted at all, and red tells
    // how far along the axis it lies.
    const auto gradient = CGGradient::make({CGColor::srgb(1, 0, 0, 1), CGColor::srgb(0, 0, 1, 1)}, {0, 1});
    ASSERT_TRUE(gradient);
    const struct {
        // The options are bits and may be joined; the last case expects what the two single ones
        // add, together.
        std::uint32_t options;
        int alphaBefore, alphaAfter;
    } cases[] = {
        {0, 0, 0},
        {drawsBeforeStartLocation, 255, 0},
        {drawsAfterEndLocation, 0, 255},
        {drawsBeforeStartLocation | drawsAfterEndLocation, 255, 255},
    };
    for (const auto& c : cases) {
        auto context = CGContext::bitmap(100, 10, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        context->drawLinearGradient(*gradient, CGPoint{25, 0}, CGPoint{75, 0}, c.options);
        const auto image = context->makeImage();
        EXPECT_EQ(redAndAlpha(*image, 10, 5).second, c.alphaBefore) << c.options;
        EXPECT_EQ(redAndAlpha(*image, 90, 5).second, c.alphaAfter) << c.options;
        if (c.alphaBefore) {
            EXPECT_EQ(redAndAlpha(*image, 10, 5).first, 255);
        }
        EXPECT_NEAR(redAndAlpha(*image, 50, 5).first, 128, 4) << "half way";
        // The centre of column 30 is 5.5 of the 50 units along, about 0.11, which leaves red at
        // 0.89 × 255, about 227 and within the tolerance. Column 50 is just over half way, at
        // about 125.
        EXPECT_NEAR(redAndAlpha(*image, 30, 5).first, 230, 4);
    }
    auto context = CGContext::bitmap(10, 10, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    // An option that would paint a whole half-plane is set on purpose: without a direction there
    // is no half-plane, so even then nothing appears.
    context->drawLinearGradient(*gradient, CGPoint{5, 5}, CGPoint{5, 5}, drawsBeforeStartLocation);
    EXPECT_EQ(redAndAlpha(*context->makeImage(), 5, 5).second, 0) << "no axis, nothing";
    EXPECT_FALSE(CGGradient::make({}, {}));
    // One colour with two locations is refused, since the lists do not pair up.
    EXPECT_FALSE(CGGradient::make({CGColor::srgb(1, 0, 0, 1)}, {0, 1}));
}

// Red to blue from a circle of radius 10 to one of 40 about (50, 50), by the options.
TEST(CGContextGradientTest, ARadialGradientRunsFromTheStartCircleToTheEndCircle) {
    // An empty list of locations is accepted, unlike an empty list of colours; the half-way check
    // below shows the two colours spread from one circle to the other.
    const auto gradient = CGGradient::make({CGColor::srgb(1, 0, 0, 1), CGColor::srgb(0, 0, 1, 1)}, {});
    ASSERT_TRUE(gradient);
    const struct {
        std::uint32_t options;
        int centre, outside;  // alpha at the centre and at radius 45
    } cases[] = {
        {0, 0, 0},
        {drawsBeforeStartLocation, 255, 0},
        {drawsAfterEndLocation, 0, 255},
    };
    for (const auto& c : cases) {
        auto context = CGContext::bitmap(100, 100, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        context->drawRadialGradient(*gradient, CGPoint{50, 50}, 10, CGPoint{50, 50}, 40, c.options);
        const auto image = context->makeImage();
        // The centre lies inside the start circle and (95, 50) about 45 from it, past the end
        // circle, so each is painted only when its own option is set.
        EXPECT_EQ(redAndAlpha(*image, 50, 50).second, c.centre) << c.options;
        EXPECT_EQ(redAndAlpha(*image, 95, 50).second, c.outside) << c.options;
        // This pixel is 25.5 from the centre, or 15.5 of the 30 units between the circles, which
        // leaves red near 123.
        EXPECT_NEAR(redAndAlpha(*image, 75, 50).first, 128, 8) << "half way out";
        EXPECT_EQ(redAndAlpha(*image, 75, 50).second, 255);
    }
    // Under a squashing transform the circles become ellipses.
    auto context = CGContext::bitmap(100, 100, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    // The origin is moved to the middle before scaling, so the offset itself is not halved. The
    // end circle then reaches 40 pixels sideways but only 20 up and down.
    context->translateBy(50, 50);
    context->scaleBy(1, 0.5);
    // A start radius of zero is allowed as long as the end radius is not zero too, and it leaves
    // no hole in the middle.
    context->drawRadialGradient(*gradient, CGPoint{0, 0}, 0, CGPoint{0, 0}, 40, 0);
    const auto image = context->makeImage();
    EXPECT_EQ(redAndAlpha(*image, 50, 75).second, 0) << "25 up is past the ellipse's 20";
    EXPECT_EQ(redAndAlpha(*image, 75, 50).second, 255) << "25 across is inside its 40";
}

}  // namespace
}  // namespace quillet
