/*
 * Tests the aligner from three sides: text drawn into strips at a known size, row and polarity;
 * the size search driven by scripted confidences; and a field captured from a simulated desktop.
 * For the drawn strips the expected answer comes from the drawing itself. The single-size
 * alignment and the size search both return a pair: the result is absent on failure or below the
 * minimum confidence, and the debug record is absent when no output was requested.
 */
#include "screencontext/visual_text_aligner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/cg_window_list.h"
#include "platform/appkit/line_height_cache.h"
#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/sim/sim_test.h"
#include "support/test_env.h"

namespace quillet::VTA {
namespace {

const std::string kLine = "The quick brown fox jumps over the lazy dog, 42 times.";

struct Strip {
    CGImage image;
    int textTop;  // the pixel row of the line box's top
};

// A window strip as an application draws it: a background, the line in another colour with its
// line box's top at `textTop` pixel rows from the strip's top, some margin on either side.
Strip drawStrip(const std::string& text, const NSFont& font, CGFloat scale, std::size_t height, int textTop,
                bool dark) {
    const CGFloat background = dark ? 0.12 : 0.97, ink = dark ? 0.9 : 0.1;
    const NSAttributedString string(
        text, {{NSAttributedString::NSFontAttributeName, font},
               {NSAttributedString::NSForegroundColorAttributeName, NSColor::srgbRed(ink, ink, ink, 1)}});
    const CGSize size = string.size();
    // The extra 30 points cover the 12-point left margin used below and leave 18 on the right.
    // Rounding up keeps a fractional width from losing its last column.
    const auto width = static_cast<std::size_t>(std::ceil((size.width + 30) * scale));
    auto context = CGContext::bitmap(width, height, 8, CGColorSpace::deviceRGB(), CGImageAlphaInfo::premultipliedLast);
    context->setFillColor(CGColor::srgb(background, background, background, 1));
    // The fill comes before the scaling, so its rectangle is in pixels, while the text drawn
    // afterwards is placed in points. At scale 2, an 80-row strip with `textTop` 7 puts the top of
    // the line box at (80 - 7) / 2 = 36.5 points above the bottom.
    context->fill(CGRect(0, 0, static_cast<CGFloat>(width), static_cast<CGFloat>(height)));
    context->scaleBy(scale, scale);
    // The current graphics context is shared state that the string draws into. Saving it before
    // the switch and restoring it afterwards keeps later drawing from landing in this strip.
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrent(NSGraphicsContext::graphicsContext(*context, false));
    // Unflipped: the point is the box's bottom, in points from the strip's bottom.
    string.draw({12, (static_cast<CGFloat>(height) - textTop) / scale - size.height});
    NSGraphicsContext::restoreGraphicsState();
    return {*context->makeImage(), textTop};
}

// A font that cannot be found makes `value()` throw, so a test never goes on to measure some other
// font in its place.
NSFont font(const std::string& name, CGFloat size) { return NSFont::fontWithName(name, size).value(); }

// One grey byte per pixel with no row padding, so the row stride equals the width and the buffer
// holds width * height bytes.
CGImage plainImage(std::size_t width, std::size_t height, std::uint8_t level) {
    return CGImage::make(width, height, width, Bytes(width * height, level), CGImageAlphaInfo::none,
                         CGColorSpace::deviceGray())
        .value();
}

TEST(VisualTextAligner, RenderTextIsBlackOnWhiteAtTheScale) {
    const auto one = renderText("Wg", "DejaVu Sans", 14, 1).value();
    const auto two = renderText("Wg", "DejaVu Sans", 14, 2).value();
    const CGSize size =
        NSAttributedString("Wg", {{NSAttributedString::NSFontAttributeName, font("DejaVu Sans", 14)}}).size();
    EXPECT_EQ(one.width(), static_cast<std::size_t>(std::ceil(size.width)));
    EXPECT_EQ(one.height(), static_cast<std::size_t>(std::ceil(size.height)));
    // The scale is applied before rounding up: a line of 16.3 points would take 33 rows at scale
    // 2, not twice 17.
    EXPECT_EQ(two.height(), static_cast<std::size_t>(std::ceil(2 * size.height)));
    // The bytes run row by row from the top, so the first `width()` of them are the top row
    // checked below.
    const Bytes grey = greyscaleBytes(two).value();
    EXPECT_EQ(*std::max_element(grey.begin(), grey.end()), 255);
    EXPECT_LT(*std::min_element(grey.begin(), grey.end()), 40);
    // The top row, above the ascenders and partly outside the text's box, is filled white too.
    for (std::size_t x = 0; x < two.width(); ++x) EXPECT_EQ(grey[x], 255) << x;

    // An unknown font name draws in the system font.
    EXPECT_EQ(renderText("Wg", "No Such Font", 14, 1)->pixelData(),
              renderText("Wg", NSFont::systemFont(14).fontName(), 14, 1)->pixelData());
    // Empty text, a zero scale and a NaN scale each yield no image, rather than an image without
    // pixels.
    EXPECT_FALSE(renderText("", "DejaVu Sans", 14, 1));
    EXPECT_FALSE(renderText("Wg", "DejaVu Sans", 14, 0));
    EXPECT_FALSE(renderText("Wg", "DejaVu Sans", 14, std::nan("")));
}

TEST(VisualTextAligner, TextOfAnyKindDrawsOrFailsCleanly) {
    // Drawing may succeed or fail for these texts; the checks apply to whatever comes back. The
    // text with an embedded NUL needs its explicit length of 10, because a string built from the
    // bare literal would stop after three characters.
    for (const std::string& text :
         std::vector<std::string>{"\xF0\x9F\x98\x80 emoji", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D abc",
                                  "e\xCC\x81\xCC\x81 combining", std::string("nul\0inside", 10), "\t", " "}) {
        const auto image = renderText(text, "DejaVu Sans", 13, 2);
        if (image) {
            EXPECT_GT(image->height(), 0u);
        }
        const Strip strip = drawStrip("x", font("DejaVu Sans", 13), 2, 40, 5, false);
        const auto [va, debug] = alignLine(strip.image, text, font("DejaVu Sans", 13), 2, std::nullopt, 0);
        EXPECT_FALSE(debug);
        if (va) {
            EXPECT_GE(va->confidence, 0);
        }
    }
}

// The size search on lines drawn by an application at a known size and position.
TEST(VisualTextAligner, SizeSearchFindsTheSizeAndTheOffset) {
    // Debug output into a folder that cannot be made (its parent is a file).
    testing::TempDir dir;
    // The temporary stream closes at the end of this statement, so a regular file is in place
    // before the first search tries to make a folder beneath it.
    std::ofstream(dir.path() / "file") << "x";
    const DOC unwritable{dir.path() / "file" / "debug", "x"};
    int cases = 0;
    for (const std::string family : {"DejaVu Sans", "DejaVu Sans Mono"}) {
        for (int size = 11; size <= 20; ++size) {
            for (const CGFloat scale : {1.0, 2.0}) {
                for (const bool dark : {false, true}) {
                    SCOPED_TRACE(family + " " + std::to_string(size) + "pt at " + std::to_string(scale) +
                                 (dark ? "x, dark" : "x, light"));
                    const NSFont drawnFont = font(family, size);
                    const CGFloat lineHeight = LineHeightCache::shared().lineHeight(drawnFont);
                    const auto stripHeight = static_cast<std::size_t>(std::ceil(lineHeight * scale * 1.8));
                    // The row varies from 3 to 7 with the size (13 gives 6, 15 gives 3), so an
                    // aligner that returned one fixed offset could not pass.
                    const int top = 3 + size % 5;
                    const Strip strip = drawStrip(kLine, drawnFont, scale, stripHeight, top, dark);
                    // The field reports a size a little off the drawn one.
                    const CGFloat reported = size + (size % 2 ? 1.4 : -1.3);
                    // Size 13 is reported as 14.4 and size 14 as 12.7, more than a point away, so
                    // no rounding of the reported size gives the drawn one and the search has to
                    // move. Of the numbers passed, 0.5 and 1.5 are the range factors, 0.99 is the
                    // confidence that ends the search at its start, and the last 0.5 is the least
                    // confidence accepted.
                    const auto [va, debug] = alignWithFontSizeSearch(kLine, strip.image, family, reported, 0.5, 1.5,
                                                                     0.99, scale, 0.5, unwritable);
                    ASSERT_TRUE(va);
                    ASSERT_TRUE(va->detectedFontSize);
                    // The record exists even though no image could be written, so its report can
                    // show which sizes were tried when this fails.
                    EXPECT_EQ(*va->detectedFontSize, size) << debug->description();
                    EXPECT_NEAR(va->offset, top, 1.0);
                    EXPECT_EQ(va->isDarkMode, dark);
                    EXPECT_GT(va->confidence, 0.9);
                    ASSERT_TRUE(va->polarityMargin);
                    EXPECT_GT(*va->polarityMargin, 0);
                    // A folder that cannot be made leaves every path absent and changes nothing.
                    EXPECT_FALSE(debug->screenshotPath);
                    EXPECT_FALSE(debug->sideBySidePath);
                    ++cases;
                }
            }
        }
    }
    // Two fonts, ten sizes, two scales and two polarities make 80. The count shows that none of
    // the loops was empty.
    EXPECT_EQ(cases, 80);
}

TEST(VisualTextAligner, SingleSizeAlignmentFindsTheOffsetAndPolarity) {
    for (const CGFloat scale : {1.0, 2.0}) {
        for (const bool dark : {false, true}) {
            SCOPED_TRACE(std::to_string(scale) + (dark ? " dark" : " light"));
            const NSFont f = font("DejaVu Sans Mono", 13);
            const Strip strip = drawStrip(kLine, f, scale, static_cast<std::size_t>(40 * scale), 7, dark);
            const auto [va, debug] = alignLine(strip.image, kLine, f, scale, std::nullopt, 0.9);
            ASSERT_TRUE(va);
            EXPECT_FALSE(debug);
            EXPECT_NEAR(va->offset, 7, 1.0);
            // The offset is a floating-point value but counts whole pixel rows.
            EXPECT_EQ(va->offset, std::floor(va->offset));
            EXPECT_EQ(va->isDarkMode, dark);
            // The caller supplied the font, so there was no size to detect.
            EXPECT_FALSE(va->detectedFontSize);
            EXPECT_GT(va->quality, 0.9);
            EXPECT_GT(va->screenshotContrast, 0.05);
            EXPECT_LE(va->screenshotContrast, 1);
            // Confidence is 1 - RMSE, held at 0 or above, so the two add up to 1 only while the
            // RMSE does not exceed 1, as with this good match.
            EXPECT_NEAR(va->rmse, 1 - va->confidence, 1e-12);
            // There is one residual for each row at which the whole drawing fits in the strip. A
            // 16-row drawing in 40 rows could start at rows 0 to 24, which makes 40 - 16 + 1 = 25.
            EXPECT_EQ(va->allResiduals.size(), static_cast<std::size_t>(40 * scale) -
                                                   renderText(kLine, "DejaVu Sans Mono", 13, scale)->height() + 1);
        }
    }
}

TEST(VisualTextAligner, ScaleIsDerivedFromTheStripAndTheLineHeight) {
    // DejaVu Sans lines are about 1.164 em high: 17 pt gives just under 20 points, 17.5 pt just
    // over, against a 30-pixel strip (1.5 line heights of 20 are 30).
    const NSFont under = font("DejaVu Sans", 17), over = font("DejaVu Sans", 17.5);
    // The expected scales below hold only if the two fonts fall on either side of 20 points, so
    // this is asserted first.
    ASSERT_LT(LineHeightCache::shared().lineHeight(under), 20);
    ASSERT_GT(LineHeightCache::shared().lineHeight(over), 20);
    testing::TempDir dir;
    const CGImage strip = plainImage(200, 30, 240);
    // Without a given scale, the strip's 30 rows are weighed against 1.5 line heights: about 29.7
    // for 17 pt, which the strip exceeds, giving 2, and about 30.6 for 17.5 pt, which it does not
    // reach, giving 1. A given scale is taken as it is. Debug output is requested because the
    // chosen scale is read from the record.
    EXPECT_EQ(alignLine(strip, "Wg", under, std::nullopt, DOC{dir.path(), "u"}, 0).second->scale, 2.0);
    EXPECT_EQ(alignLine(strip, "Wg", over, std::nullopt, DOC{dir.path(), "o"}, 0).second->scale, 1.0);
    EXPECT_EQ(alignLine(strip, "Wg", over, 3.0, DOC{dir.path(), "g"}, 0).second->scale, 3.0);
}

TEST(VisualTextAligner, SingleSizeFailuresNameTheirStep) {
    testing::TempDir dir;
    // The output folder lies two levels down, so its parent has to be made along with it.
    const DOC output{dir.path() / "nested" / "debug", "p"};
    const NSFont f = font("DejaVu Sans", 13);
    const Strip strip = drawStrip(kLine, f, 1, 30, 4, false);

    const auto [noText, emptyDebug] = alignLine(strip.image, "", f, 1, output, 0);
    EXPECT_FALSE(noText);
    EXPECT_EQ(emptyDebug->error, kRenderingFailed);
    // The folder is made and the strip written before the drawing fails.
    ASSERT_TRUE(emptyDebug->screenshotPath);
    EXPECT_EQ(*emptyDebug->screenshotPath, output.directory / ("p" + std::string(kScreenshotSuffix)));
    EXPECT_TRUE(std::filesystem::exists(*emptyDebug->screenshotPath));
    EXPECT_FALSE(emptyDebug->renderedPath);

    // A strip shorter than the drawing.
    const auto [tall, tallDebug] = alignLine(plainImage(300, 5, 255), kLine, f, 1, output, 0);
    // Five rows cannot hold a 13-point line, so matching fails. The rendered image and the strip's
    // column height are recorded before that step and remain; the offset would come from a match,
    // so it stays absent.
    EXPECT_FALSE(tall);
    EXPECT_EQ(tallDebug->error, kMatchingFailed);
    EXPECT_TRUE(tallDebug->renderedPath);
    EXPECT_EQ(tallDebug->inputColumnHeight, 5);
    EXPECT_FALSE(tallDebug->offset);

    // Without debug output nothing is recorded.
    EXPECT_FALSE(alignLine(plainImage(300, 5, 255), kLine, f, 1, std::nullopt, 0).second);
}

TEST(VisualTextAligner, UniformStripHasNoQualityAndNoPreferredPolarity) {
    const auto [va, debug] = alignLine(plainImage(400, 40, 128), kLine, font("DejaVu Sans", 13), 1, std::nullopt, 0);
    ASSERT_TRUE(va);
    // A flat strip has no variation for R² to explain. The expected value is a plain 0; a NaN
    // would fail this comparison.
    EXPECT_EQ(va->quality, 0);
    EXPECT_EQ(va->screenshotContrast, 0);
    // A flat strip reads 0.5 everywhere: both polarities fit it equally.
    EXPECT_FALSE(va->isDarkMode);
    ASSERT_TRUE(va->polarityMargin);
    EXPECT_NEAR(*va->polarityMargin, 0, 1e-12);
    // The rows fit equally well too, and the tie goes to the first one.
    EXPECT_EQ(va->offset, 0);
}

TEST(VisualTextAligner, ConfidenceJustBelowTheMinimumStillWritesTheImages) {
    const NSFont f = font("DejaVu Sans", 15);
    const Strip strip = drawStrip(kLine, f, 2, 60, 9, true);
    // This run accepts any confidence in order to learn the exact value. The next one repeats it
    // with a minimum 1e-9 higher, so the same match now falls just short. That depends on equal
    // input giving equal confidence, which the comparison with the record's confidence also
    // checks.
    const auto [found, _] = alignLine(strip.image, kLine, f, 2, std::nullopt, 0);
    ASSERT_TRUE(found);

    testing::TempDir dir;
    const auto [va, debug] = alignLine(strip.image, kLine, f, 2, DOC{dir.path(), "low"}, found->confidence + 1e-9);
    EXPECT_FALSE(va);
    ASSERT_TRUE(debug);
    // Falling below the minimum withholds the result but is not an error: the record keeps its
    // measures and has no error text.
    EXPECT_FALSE(debug->error);
    EXPECT_EQ(debug->confidence, found->confidence);
    EXPECT_EQ(debug->isInverted, true);
    for (const auto& path : {debug->screenshotPath, debug->renderedPath, debug->inputColumnPath,
                             debug->referenceColumnPath, debug->normalizedInputPath, debug->normalizedReferencePath,
                             debug->resultVisualizationPath, debug->sideBySidePath}) {
        ASSERT_TRUE(path);
        EXPECT_TRUE(std::filesystem::exists(*path)) << *path;
    }
    EXPECT_EQ(debug->renderedPath->filename(), "low_02_rendered.png");

    // The size search likewise keeps its record and images below the minimum.
    const auto [searched, searchDebug] =
        alignWithFontSizeSearch(kLine, strip.image, "DejaVu Sans", 15, 0.5, 1.5, 0.99, 2, 1.5, DOC{dir.path(), "s"});
    // The minimum of 1.5 cannot be met, since confidence is 1 - RMSE and so at most 1. The best
    // size and its images are recorded all the same.
    EXPECT_FALSE(searched);
    EXPECT_FALSE(searchDebug->error);
    EXPECT_EQ(searchDebug->detectedSize, 15);
    ASSERT_TRUE(searchDebug->bestRenderedPath);
    EXPECT_EQ(searchDebug->bestRenderedPath->filename(),
              "s" + std::string(kSearchBestRenderedPart) + "15" + kSearchBestRenderedEnd);
    EXPECT_TRUE(std::filesystem::exists(*searchDebug->bestRenderedPath));
    ASSERT_TRUE(searchDebug->sideBySidePath);
    EXPECT_TRUE(std::filesystem::exists(*searchDebug->sideBySidePath));
}

TEST(VisualTextAligner, SizeSearchRangeAndStart) {
    const NSFont f = font("DejaVu Sans", 13);
    const Strip strip = drawStrip(kLine, f, 1, 40, 6, false);
    testing::TempDir dir;
    const auto [va, debug] =
        alignWithFontSizeSearch(kLine, strip.image, "DejaVu Sans", 12.5, 0.05, 1.5, 0.99, 1, 0, DOC{dir.path(), "r"});
    ASSERT_TRUE(va);
    // The range comes from the reported size: 12.5 * 0.05 = 0.625 becomes 1 and 12.5 * 1.5 = 18.75
    // becomes 19. The search starts at 13, while the record keeps the unrounded 12.5.
    EXPECT_EQ(debug->minSize, 1);
    EXPECT_EQ(debug->maxSize, 19);
    EXPECT_EQ(debug->startValue, 12.5);
    EXPECT_EQ(debug->minFactor, 0.05);
    EXPECT_EQ(debug->maxFactor, 1.5);
    ASSERT_TRUE(debug->searchOrder && !debug->searchOrder->empty());
    EXPECT_EQ(debug->searchOrder->front(), 13);
    // The field's own size fits exactly: the search stops there.
    EXPECT_TRUE(debug->shortCircuit);
    EXPECT_EQ(debug->searchOrder, std::vector<int>{13});
    EXPECT_EQ(va->detectedFontSize, 13);
    ASSERT_EQ(debug->evaluationResults->size(), 1u);
    EXPECT_EQ(debug->evaluationResults->front().size, 13);
    // The evaluation stores the row as an integer and the result as a floating-point value, hence
    // the cast.
    EXPECT_EQ(debug->evaluationResults->front().offset, static_cast<int>(va->offset));
    EXPECT_NE(debug->description().find("(early return)"), std::string::npos);
}

TEST(VisualTextAligner, SizeSearchFailuresNameTheirStep) {
    testing::TempDir dir;
    // An empty text, and a strip one row high, evaluate no size.
    for (const auto& [text, strip] : std::vector<std::pair<std::string, CGImage>>{
             {"", drawStrip(kLine, font("DejaVu Sans", 13), 1, 40, 6, false).image},
             {kLine, plainImage(300, 1, 255)}}) {
        const auto [va, debug] =
            alignWithFontSizeSearch(text, strip, "DejaVu Sans", 13, 0.5, 1.5, 0.99, 1, 0, DOC{dir.path(), "f"});
        EXPECT_FALSE(va);
        EXPECT_EQ(debug->error, kNoSizeEvaluated);
        // The order is present but empty: the search ran and no size produced a match. The strip's
        // image is still written.
        EXPECT_EQ(debug->searchOrder, std::vector<int>{});
        EXPECT_FALSE(debug->detectedSize);
        EXPECT_TRUE(debug->screenshotPath);
    }
    // Sizes that name no font: nothing is evaluated, nothing fails.
    const CGImage strip = drawStrip(kLine, font("DejaVu Sans", 13), 1, 40, 6, false).image;
    // Zero, negative and NaN sizes give no usable range. Half of 1e12 is already too large for an
    // int, so that range cannot simply be converted. 1e5 does fit an int, but even its smallest
    // candidate, 50000 pt, is far taller than the 40-row strip.
    for (const CGFloat size : {0.0, -12.0, std::nan(""), 1e12, 1e5}) {
        const auto [va, debug] =
            alignWithFontSizeSearch(kLine, strip, "DejaVu Sans", size, 0.5, 1.5, 0.99, 1, 0, DOC{dir.path(), "z"});
        EXPECT_FALSE(va) << size;
        EXPECT_EQ(debug->error, kNoSizeEvaluated) << size;
    }
    // A start size taller than the strip: the range is scanned from its bottom, up to the
    // sizes whose line still fits.
    const auto [scanned, scanDebug] =
        alignWithFontSizeSearch(kLine, strip, "DejaVu Sans", 60, 0.2, 1e6, 0.99, 1, 0, DOC{dir.path(), "w"});
    // A 60 pt line needs about 70 rows and the strip has 40, so the start fails and the scan
    // begins at 60 * 0.2 = 12. At about 1.164 em a line, sizes beyond roughly 34 no longer fit;
    // that ends the scan long before the nominal upper end of 60 million.
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->detectedFontSize, 13);
    EXPECT_EQ(scanDebug->searchOrder->front(), 12);
    EXPECT_FALSE(scanDebug->shortCircuit);
    // An empty range: a maximum factor of zero.
    const auto [none, debug] =
        alignWithFontSizeSearch(kLine, plainImage(300, 1, 255), "DejaVu Sans", 13, 0.5, 0, 0.99, 1, 0, std::nullopt);
    // A zero maximum puts the upper end of the range below the lower one. No output was requested,
    // so even this failure leaves no record.
    EXPECT_FALSE(none);
    EXPECT_FALSE(debug);
}

// The search's own steps, over scripted confidences.
class SizeSearchSeam : public ::testing::Test {
protected:
    FontSizeEvaluation scripted(std::map<int, CGFloat> confidences) {
        return [this, confidences](int size) -> std::optional<FSE> {
            asked.push_back(size);
            const auto it = confidences.find(size);
            if (it == confidences.end()) return std::nullopt;
            AR match;
            match.confidence = it->second;
            match.offset = size;
            return FSE{match, plainImage(1, 1, 0), 10 + size};
        };
    }
    std::vector<int> asked;
};

TEST_F(SizeSearchSeam, HillClimbSequences) {
    struct Case {
        std::string name;
        std::map<int, CGFloat> confidences;
        int best;
        std::vector<int> order;
        bool shortCircuit = false;
    };
    // All cases start at 13 within 11 to 15. Several maps hold a tempting size that must not be
    // reached: 12 at 0.99 after a gain upward, 15 at 0.95 behind the failed 14, and 10 or 16
    // outside the range. In the third case 14 loses, 12 gains, and 11 only ties at 0.83, so the
    // search ends with 12. Going up, a failure ends the direction; going down, it is stepped over.
    const std::vector<Case> cases = {
        {"start reaches the short-circuit confidence", {{13, 0.99}, {14, 1.0}}, 13, {13}, true},
        {"upward gain, then a loss ends it", {{13, 0.80}, {14, 0.85}, {15, 0.84}, {12, 0.99}}, 14, {13, 14, 15}},
        {"no gain upward: downward until no gain",
         {{13, 0.80}, {14, 0.78}, {12, 0.83}, {11, 0.83}, {10, 0.9}},
         12,
         {13, 14, 12, 11}},
        {"a tie upward keeps the start", {{13, 0.80}, {14, 0.80}, {12, 0.79}}, 13, {13, 14, 12}},
        {"a failure upward goes downward", {{13, 0.80}, {15, 0.95}, {12, 0.81}}, 12, {13, 12}},
        {"failed sizes downward are skipped", {{13, 0.80}, {11, 0.90}, {10, 0.95}}, 11, {13, 11}},
        {"the climb stops at the top of the range",
         {{13, 0.5}, {14, 0.6}, {15, 0.7}, {16, 0.8}, {17, 0.9}},
         15,
         {13, 14, 15}},
        {"downward stops at the bottom of the range", {{13, 0.5}, {12, 0.6}, {11, 0.7}, {10, 0.8}}, 11, {13, 12, 11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HCR search = hillClimbFontSize(13, 11, 15, 0.99, scripted(c.confidences));
        EXPECT_EQ(search.bestSize, c.best);
        EXPECT_EQ(search.searchOrder, c.order);
        EXPECT_EQ(search.shortCircuit, c.shortCircuit);
        // Asserted rather than expected, because the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(search.evaluationResults.size(), c.order.size());
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            const auto& result = search.evaluationResults[i];
            EXPECT_EQ(result,
                      (EvaluationResult{c.order[i], c.confidences.at(c.order[i]), c.order[i], 10 + c.order[i], false}));
        }
        EXPECT_EQ(search.bestResult->confidence, c.confidences.at(c.best));
    }
}

TEST_F(SizeSearchSeam, AStartThatCannotBeEvaluatedScansTheRange) {
    // The scan skips failures until its first success and stops at the first failure after.
    const HCR search = hillClimbFontSize(13, 8, 15, 0.99, scripted({{10, 0.5}, {11, 0.7}, {12, 0.6}, {14, 0.99}}));
    EXPECT_EQ(asked, (std::vector<int>{13, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(search.searchOrder, (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(search.bestSize, 11);
    EXPECT_FALSE(search.shortCircuit);
}

TEST_F(SizeSearchSeam, ScanTiesKeepTheSmallerSizeAndEmptyRangesFindNothing) {
    // A later size replaces the best one only with a strictly higher confidence, so 11 at 0.7 does
    // not displace 10.
    const HCR tie = scanFontSizes(10, 12, scripted({{10, 0.7}, {11, 0.7}, {12, 0.6}}));
    EXPECT_EQ(tie.bestSize, 10);
    EXPECT_EQ(tie.searchOrder, (std::vector<int>{10, 11, 12}));

    // The fixture's list keeps growing across searches, so it is cleared before checking that the
    // next one asks for nothing.
    asked.clear();
    // The lower end lies above the upper one. Both sizes have a confidence, so any request at all
    // would have shown up as a result.
    const HCR empty = scanFontSizes(12, 11, scripted({{11, 0.9}, {12, 0.9}}));
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(empty.bestResult);
    EXPECT_FALSE(empty.bestSize);
    EXPECT_FALSE(empty.bestRenderedImage);
    EXPECT_TRUE(empty.searchOrder.empty());
    EXPECT_FALSE(empty.shortCircuit);

    // With nothing scripted, the start fails and so does each size of the scan that follows.
    const HCR nothing = hillClimbFontSize(13, 11, 15, 0.99, scripted({}));
    EXPECT_FALSE(nothing.bestSize);
    EXPECT_TRUE(nothing.evaluationResults.empty());
}

TEST(VisualTextAligner, DebugImagesOfOneSearch) {
    const NSFont f = font("DejaVu Sans", 16);
    const Strip strip = drawStrip(kLine, f, 2, 64, 12, false);
    // The path helper is given a name and returns a full path; its parent serves as the output
    // folder, and the same name becomes the file prefix.
    const DOC output{testing::renderPath("screencontext_tests", "alignment").parent_path(), "alignment"};
    const auto [va, debug] =
        alignWithFontSizeSearch(kLine, strip.image, "DejaVu Sans", 14.6, 0.5, 1.5, 0.99, 2, 0.5, output);
    ASSERT_TRUE(va);
    EXPECT_EQ(va->detectedFontSize, 16);
    ASSERT_TRUE(debug->sideBySidePath);
    EXPECT_TRUE(std::filesystem::exists(*debug->sideBySidePath));
    // A prefix of its own keeps these images from overwriting those of the search in the same
    // folder.
    const auto [single, singleDebug] = alignLine(strip.image, kLine, f, 2, DOC{output.directory, "alignment_line"}, 0);
    ASSERT_TRUE(single);
    EXPECT_TRUE(singleDebug->resultVisualizationPath);
}

// A strip captured from another application's field on the simulated desktop: its text is
// drawn through the same text drawing as the aligner's, so the search finds the field's font
// size and the row where its line box starts.
class CapturedFieldAlignment : public sim::SimTest {};

TEST_F(CapturedFieldAlignment, FindsTheFieldsSizeAndLine) {
    struct Case {
        const char* font;
        CGFloat size;
        bool dark;
    };
    const std::vector<Case> cases{{"DejaVu Sans", 15, false},
                                  {"DejaVu Sans", 15, true},
                                  {"DejaVu Sans Mono", 12, false},
                                  {"DejaVu Sans Mono", 12, true},
                                  {"DejaVu Sans", 19, false}};
    sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    sim::SimWindow& window = app.addWindow({.title = "Untitled", .frame = {100, 100, 700, 200}});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " " + std::to_string(c.size) + (c.dark ? " dark" : " light"));
        sim.desktop().setDarkMode(c.dark);
        // Pending work from the appearance change runs before the field is added, so the field is
        // drawn in the mode the case asks for.
        runtime.runUntilIdle();
        sim::SimElement& field = window.addTextField({.frame = CGRect{120, 150, 620, 44},
                                                      .text = kLine,
                                                      .insets = NSEdgeInsets{9, 6, 9, 6},
                                                      .font = sim::SimFont{c.font, c.size}});
        const CGRect line = field.text()->characterBox(0);
        // Four points above and below the line, inside the field's border.
        const CGRect stripRect{124, line.minY() - 4, 612, line.size.height + 8};
        // Captures this window alone, without its framing effects and at full resolution, which is
        // two pixels per point here.
        const auto strip = CGWindowListCreateImage(stripRect, kCGWindowListOptionIncludingWindow, window.windowNumber(),
                                                   kCGWindowImageBoundsIgnoreFraming | kCGWindowImageBestResolution);
        ASSERT_TRUE(strip);
        // The capture widens the rectangle to whole pixels, its top rounded down and its bottom
        // rounded up. A strip from 155.3 to 181.1 points would cover rows 310 to 363, which is 53
        // rows.
        ASSERT_EQ(strip->height(),
                  static_cast<std::size_t>(std::ceil(stripRect.maxY() * 2) - std::floor(stripRect.minY() * 2)));

        // The first case's images, to look at.
        std::optional<DOC> output;
        // Comparing addresses identifies the first case only because the loop variable is a
        // reference; a copy would never match.
        if (&c == &cases.front()) {
            output = DOC{testing::renderPath("screencontext_tests", "captured_field").parent_path(), "captured_field"};
        }
        const auto [va, debug] =
            alignWithFontSizeSearch(kLine, *strip, c.font, c.size + 1.4, 0.5, 1.5, 0.99, 2, 0.5, output);
        // The size was reported 1.4 points high, so 15 was given as 16.4 and the search had to
        // climb down to it.
        ASSERT_TRUE(va);
        EXPECT_EQ(va->detectedFontSize, c.size);
        // Counts from the top of the captured image, which may lie a fraction of a pixel above the
        // requested strip. Four points at two pixels each put the line at row 8, plus that
        // fraction of less than one row.
        EXPECT_NEAR(va->offset, (line.minY() - std::floor(stripRect.minY() * 2) / 2) * 2, 1.0);
        EXPECT_EQ(va->isDarkMode, c.dark);
        EXPECT_GT(va->confidence, 0.95);
        // The next case places its field in the same spot of the same window, so the old one must
        // be gone before the next capture.
        field.remove();
    }
}

}  // namespace
}  // namespace quillet::VTA
