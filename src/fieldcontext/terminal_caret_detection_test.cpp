/*
 * Checks the caret detection at two levels. The first fixture feeds hand-made grey images to the
 * image decision, where each pixel and so each luminance is known, and also covers the luminance
 * and the input line helper. The second types into a simulated terminal, derives the three cells
 * from its last visible character and runs the whole path, window capture included. That path sets
 * a shared flag, which the second fixture clears after each test.
 */
#include "fieldcontext/terminal_caret_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/cg_window_list.h"
#include "platform/appkit/image_io.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_app.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_terminal.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_text_model.h"
#include "support/test_env.h"

namespace quillet {
namespace {

// Three cells of 6 x 12 points side by side, captured at scale 2.
constexpr CGFloat kCellWidth = 6, kCellHeight = 12, kScale = 2;
// 18 by 12 points, which at scale 2 matches the 36 by 24 pixel images made by cellImage().
const CGRect kCapture(100, 50, 3 * kCellWidth, kCellHeight);

// The cells adjoin without gaps and together fill kCapture exactly, so an unchanged set lies
// wholly inside the image.
std::vector<CGRect> cells() {
    return {CGRect(100, 50, kCellWidth, kCellHeight), CGRect(106, 50, kCellWidth, kCellHeight),
            CGRect(112, 50, kCellWidth, kCellHeight)};
}

// An opaque RGBA image of the three cells; each cell's pixel (x, y) is grey `shade(cell, x, y)`.
template <class Shade>
CGImage cellImage(Shade shade) {
    // 12 pixels to a cell: x / cellPixels below gives the cell, 0 to 2, and x % cellPixels the
    // column within it, 0 to 11.
    const std::size_t cellPixels = static_cast<std::size_t>(kCellWidth * kScale);
    const std::size_t width = 3 * cellPixels, height = static_cast<std::size_t>(kCellHeight * kScale);
    Bytes pixels(width * height * 4);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t v = shade(static_cast<int>(x / cellPixels), x % cellPixels, y);
            std::uint8_t* p = pixels.data() + 4 * (y * width + x);
            p[0] = p[1] = p[2] = v;
            // Full alpha matters: a pixel with alpha 0 makes the detection treat its cell as lying
            // outside the window.
            p[3] = 255;
        }
    }
    return *CGImage::make(width, height, 4 * width, std::move(pixels));
}

// With one grey per cell, the cell's luminance is simply that grey over 255, because the channel
// weights add up to 1.
CGImage flatCells(std::uint8_t c0, std::uint8_t c1, std::uint8_t c2) {
    return cellImage([=](int cell, std::size_t, std::size_t) { return cell == 0 ? c0 : cell == 1 ? c1 : c2; });
}

class TerminalCaretDetectionTest : public ::testing::Test {
protected:
    ManualRuntime runtime;
};

TEST_F(TerminalCaretDetectionTest, TheCaretCellIsTheOneThatDiffersFromTheBaseline) {
    using TS::CursorAmbiguityReason;
    struct Case {
        const char* name;
        CGImage image;
        TS::CursorDetectionResult expected;
    };
    // The dark blocks differ from the baseline by 200 / 255 = 0.78 and the light ones by 230 / 255
    // = 0.90, far over the threshold of 0.1. The bar lights 4 of 12 columns, a mean of 0.33 over
    // black.
    const Case cases[] = {
        {"block in cell 0, dark", flatCells(230, 30, 30), TS::CursorDetected{0}},
        {"block in cell 1, dark", flatCells(30, 230, 30), TS::CursorDetected{1}},
        {"block in cell 0, light", flatCells(20, 250, 250), TS::CursorDetected{0}},
        {"block in cell 1, light", flatCells(250, 20, 250), TS::CursorDetected{1}},
        {"blink off", flatCells(30, 30, 30), TS::CursorAmbiguous{CursorAmbiguityReason::bothMatchBaseline}},
        {"baseline not background", flatCells(30, 30, 230),
         TS::CursorAmbiguous{CursorAmbiguityReason::bothDifferFromBaseline}},
        // A bar caret: two pixel columns at the left of cell 1 shift its mean by enough.
        {"bar in cell 1",
         cellImage([](int cell, std::size_t x, std::size_t) -> std::uint8_t { return cell == 1 && x < 4 ? 255 : 0; }),
         TS::CursorDetected{1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TS::detectCursorInImage(c.image, kCapture, cells()), c.expected) << c.name;
    }
}

TEST_F(TerminalCaretDetectionTest, ADifferenceOfExactlyTheThresholdMatches) {
    // Half of cell 0's pixels at 51 give it a mean of 25.5 / 255 = 0.1 over a black baseline.
    auto halfLit = [](std::uint8_t lit) {
        // Cell 1 is white and so differs from the black baseline in both cases; the outcome
        // depends on cell 0 alone.
        return cellImage([=](int cell, std::size_t x, std::size_t) -> std::uint8_t {
            if (cell == 1) return 255;
            return cell == 0 && x % 2 == 0 ? lit : 0;
        });
    };
    EXPECT_NEAR(*TS::cellLuminance(*halfLit(51).cropping(CGRect(0, 0, 12, 24))), 0.1, 1e-12);
    // At 51 cell 0 still matches, which leaves cell 1 as the caret. At 52 its mean is 26 / 255 =
    // 0.102, just over the threshold, so both candidates differ.
    EXPECT_EQ(TS::detectCursorInImage(halfLit(51), kCapture, cells()),
              TS::CursorDetectionResult(TS::CursorDetected{1}));
    EXPECT_EQ(TS::detectCursorInImage(halfLit(52), kCapture, cells()),
              TS::CursorDetectionResult(TS::CursorAmbiguous{TS::CursorAmbiguityReason::bothDifferFromBaseline}));
}

// Each case spoils one input of a set that would otherwise be detected as cell 0, so the ambiguous
// answer can only come from that change.
TEST_F(TerminalCaretDetectionTest, BadGeometryIsAnAmbiguousAnswer) {
    const TS::CursorDetectionResult invalid = TS::CursorAmbiguous{TS::CursorAmbiguityReason::invalidGeometry};
    const CGImage image = flatCells(230, 30, 30);
    auto two = cells();
    two.pop_back();
    EXPECT_EQ(TS::detectCursorInImage(image, kCapture, two), invalid);

    // The window's edge cut the capture: the last cell reaches past the image.
    const CGImage clipped = *image.cropping(CGRect(0, 0, 30, 24));
    // 15 points onto 30 pixels keeps the scale at 2, and cell 2 spans pixels 24 to 36: six past
    // the image, where one is tolerated.
    EXPECT_EQ(TS::detectCursorInImage(clipped, CGRect(100, 50, 15, 12), cells()), invalid);

    auto shiftedLeft = cells();
    // One point to the left is two pixels before the image's edge at scale 2, again more than the
    // one pixel tolerated.
    shiftedLeft[0].origin.x = 99;
    EXPECT_EQ(TS::detectCursorInImage(image, kCapture, shiftedLeft), invalid);

    auto notFinite = cells();
    notFinite[1].origin.y = std::numeric_limits<CGFloat>::quiet_NaN();
    EXPECT_EQ(TS::detectCursorInImage(image, kCapture, notFinite), invalid);
    // A height of zero has to be refused before the scale is computed by dividing by it.
    EXPECT_EQ(TS::detectCursorInImage(image, CGRect(100, 50, 18, 0), cells()), invalid);
}

TEST_F(TerminalCaretDetectionTest, LuminanceWeighsTheChannels) {
    // A single pure green pixel has a mean of 1 in green and 0 elsewhere, so the result is the
    // green weight itself.
    Bytes green{0, 255, 0, 255};
    EXPECT_NEAR(*TS::cellLuminance(*CGImage::make(1, 1, 4, green)), 0.7152, 1e-12);
    // One white and one black pixel: every channel averages 0.5, and so does the weighted sum.
    Bytes white{255, 255, 255, 255, 0, 0, 0, 255};
    EXPECT_NEAR(*TS::cellLuminance(*CGImage::make(2, 1, 8, white)), 0.5, 1e-12);
}

TEST_F(TerminalCaretDetectionTest, PredictedInputLines) {
    struct Case {
        std::string text;
        std::optional<std::pair<std::string, std::int64_t>> expected;
    };
    // Two trailing spaces give none although text remains, whereas leading spaces are trimmed
    // without being counted. A line of one space passes the count and fails only because nothing
    // is left after trimming.
    const Case cases[] = {
        {"fix it", std::pair{std::string("fix it"), 0}},
        {"fix it ", std::pair{std::string("fix it"), 1}},
        {"fix it  ", std::nullopt},
        {"  fix it", std::pair{std::string("fix it"), 0}},
        {"fix it\t", std::pair{std::string("fix it"), 0}},  // a tab ends the count and is trimmed
        {"   ", std::nullopt},
        {" ", std::nullopt},
        {"", std::nullopt},
        {"\u6F22 ", std::pair{std::string("\u6F22"), 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TS::trimmedInputAndTrailingSpaces(c.text), c.expected) << '"' << c.text << '"';
    }
}

// The detection on the rendered window of a scripted terminal: the three cells right of the
// input's last character, as the extraction forms them.
class TerminalScreenshotTest : public sim::SimTest {
protected:
    // The flag outlives the fixture, so a value left set here would be seen by whichever test runs
    // next in the process.
    void TearDown() override {
        TS::screenshotCaretActive().withLock([](bool& a) { a = false; });
    }

    // Walks back from the cursor to the last character that is not a space, then places the cells
    // one, two and three widths right of its box. Typed trailing spaces thus move the caret
    // through the cells instead of moving the cells. Callers type something visible first, so that
    // the walk stops on it.
    std::vector<CGRect> cellsAfterInput(const sim::SimTerminal& t) {
        const std::u16string text = t.utf16Text();
        std::int64_t last = t.cursorOffset();
        // The size test comes first in the inner condition: a cursor offset past the end of the
        // text is stepped back before the text is indexed with it.
        while (last > 0 &&
               (last > static_cast<std::int64_t>(text.size()) || text[static_cast<std::size_t>(last - 1)] == u' ')) {
            --last;
        }
        const CGRect r = t.field().text()->characterBox(last - 1);
        return {r.offsetBy(r.width(), 0), r.offsetBy(2 * r.width(), 0), r.offsetBy(3 * r.width(), 0)};
    }
    TS::CursorDetectionResult detect(const sim::SimTerminal& t) {
        return TS::detectCursorByScreenshot(cellsAfterInput(t), t.window().windowNumber());
    }
    bool caretFlag() {
        return TS::screenshotCaretActive().withLock([](bool& a) { return a; });
    }
};

TEST_F(TerminalScreenshotTest, TheRenderedCaretIsFoundInItsCell) {
    using TS::CursorAmbiguityReason;
    struct Case {
        const char* name;
        bool dark;
        sim::TerminalCaretShape shape;
        int spaces;  // typed after the input
        bool blinkOn;
        TS::CursorDetectionResult expected;
    };
    const auto block = sim::TerminalCaretShape::block;
    // The number of spaces decides the caret's cell: after "fix" it stands in cell 0, after "fix "
    // in cell 1, and after two spaces in the baseline cell.
    const Case cases[] = {
        {"dark, cell 0", true, block, 0, true, TS::CursorDetected{0}},
        {"dark, cell 1", true, block, 1, true, TS::CursorDetected{1}},
        {"light, cell 0", false, block, 0, true, TS::CursorDetected{0}},
        {"light, cell 1", false, block, 1, true, TS::CursorDetected{1}},
        {"bar, cell 1", true, sim::TerminalCaretShape::bar, 1, true, TS::CursorDetected{1}},
        {"blink off", true, block, 0, false, TS::CursorAmbiguous{CursorAmbiguityReason::bothMatchBaseline}},
        {"light blink off", false, block, 1, false, TS::CursorAmbiguous{CursorAmbiguityReason::bothMatchBaseline}},
        // The caret in the baseline cell: neither candidate looks like it.
        {"caret in the baseline", true, block, 2, true,
         TS::CursorAmbiguous{CursorAmbiguityReason::bothDifferFromBaseline}},
    };
    for (const Case& c : cases) {
        sim::SimTerminal t(sim.desktop(), {.columns = 30, .rows = 8, .caretShape = c.shape, .darkScheme = c.dark});
        t.showAgent({.output = {"Done."}});
        t.type("fix" + std::string(static_cast<std::size_t>(c.spaces), ' '));
        t.setBlinkOn(c.blinkOn);
        // Cleared in every round, so that the check below shows this detection set the flag and
        // not an earlier one.
        TS::screenshotCaretActive().withLock([](bool& a) { a = false; });
        EXPECT_EQ(detect(t), c.expected) << c.name;
        EXPECT_TRUE(caretFlag()) << c.name;
    }
}

TEST_F(TerminalScreenshotTest, TwoCellsOrNoPermissionAreAmbiguous) {
    sim::SimTerminal t(sim.desktop(), {.columns = 30});
    t.showAgent({});
    t.type("fix");
    auto cells = cellsAfterInput(t);
    cells.pop_back();
    // The count is checked before the flag is set, which the next expectation relies on; the
    // fixture clears the flag after each test, so it starts out false here.
    EXPECT_EQ(TS::detectCursorByScreenshot(cells, t.window().windowNumber()),
              TS::CursorDetectionResult(TS::CursorAmbiguous{TS::CursorAmbiguityReason::invalidGeometry}));
    EXPECT_FALSE(caretFlag()) << "two cells leave the flag alone";

    // Without the permission the capture yields no image, and the request counter shows that the
    // detection did not prompt for it. The permission is given back so that the later cases fail
    // for their own reasons.
    sim.desktop().permissions().screenRecording = false;
    EXPECT_EQ(detect(t), TS::CursorDetectionResult(TS::CursorAmbiguous{TS::CursorAmbiguityReason::captureFailed}));
    EXPECT_EQ(sim.desktop().screenCaptureRequests(), 0) << "nobody is asked";
    sim.desktop().permissions().screenRecording = true;

    EXPECT_EQ(TS::detectCursorByScreenshot(cellsAfterInput(t), 0),
              TS::CursorDetectionResult(TS::CursorAmbiguous{TS::CursorAmbiguityReason::captureFailed}))
        << "no such window";
    // The window is valid and the permission granted here, so only the infinite width can cause
    // the answer, which comes before any capture.
    auto notFinite = cellsAfterInput(t);
    notFinite[2].size.width = std::numeric_limits<CGFloat>::infinity();
    EXPECT_EQ(TS::detectCursorByScreenshot(notFinite, t.window().windowNumber()),
              TS::CursorDetectionResult(TS::CursorAmbiguous{TS::CursorAmbiguityReason::invalidGeometry}));
}

TEST_F(TerminalScreenshotTest, CellsPastTheWindowsRightEdgeAreInvalidGeometry) {
    for (const bool dark : {true, false}) {
        sim::SimTerminal t(sim.desktop(), {.columns = 10, .rows = 4, .darkScheme = dark});
        t.showAgent({.hints = std::vector<std::string>{}});
        t.type("abcdefgh");  // the row's last cell: the cells after it lie past the window
        EXPECT_EQ(detect(t), TS::CursorDetectionResult(TS::CursorAmbiguous{TS::CursorAmbiguityReason::invalidGeometry}))
            << dark;
        // With ten columns and the last character in column 9, counting from 0, three deletions
        // bring it to column 6. The cells then take columns 7, 8 and 9 and just fit; after two,
        // the baseline cell would still be outside.
        t.deleteBackward();
        t.deleteBackward();
        t.deleteBackward();
        EXPECT_EQ(detect(t), TS::CursorDetectionResult(TS::CursorDetected{0})) << dark << ": inside, it is found";
    }
}

// Repeats the capture step by step, as detectCursorByScreenshot() does it, to keep hold of the
// image, check it, and write an enlarged copy for viewing.
TEST_F(TerminalScreenshotTest, TheCapturedCellsOfOneDetectionAsAPicture) {
    sim::SimTerminal t(sim.desktop(), {.columns = 30, .rows = 8});
    t.showAgent({.output = {"Done."}});
    t.type("fix ");
    const auto cells = cellsAfterInput(t);
    const CGRect capture = cells[0].unionWith(cells[1]).unionWith(cells[2]);
    const auto image = CGWindowListCreateImage(capture, kCGWindowListOptionIncludingWindow, t.window().windowNumber(),
                                               kCGWindowImageBoundsIgnoreFraming | kCGWindowImageBestResolution);
    ASSERT_TRUE(image);
    // The simulated screen has two pixels to a point; the detection derives the same scale from
    // the image's height, so a wrong height would shift every crop.
    EXPECT_EQ(image->height(), static_cast<std::size_t>(std::lround(capture.height() * 2))) << "at the screen's scale";
    // One typed space puts the caret in the second cell.
    EXPECT_EQ(TS::detectCursorInImage(*image, capture, cells), TS::CursorDetectionResult(TS::CursorDetected{1}));
    // Scaled up eight times so that the cells can be told apart by eye.
    auto context = CGContext::bitmap(image->width() * 8, image->height() * 8, 8, CGColorSpace::sRGB(),
                                     CGImageAlphaInfo::premultipliedLast);
    ASSERT_TRUE(context);
    context->draw(*image,
                  CGRect(0, 0, static_cast<CGFloat>(image->width() * 8), static_cast<CGFloat>(image->height() * 8)));
    // The image destination writes into this shared buffer, so it is read only after the finalize
    // below has succeeded.
    auto data = std::make_shared<Bytes>();
    auto destination = CGImageDestinationCreateWithData(data, kUTTypePNG, 1);
    CGImageDestinationAddImage(destination, *context->makeImage());
    ASSERT_TRUE(CGImageDestinationFinalize(destination));
    std::ofstream(testing::renderPath("fieldcontext_tests", "terminal_caret_cells"), std::ios::binary)
        .write(reinterpret_cast<const char*>(data->data()), static_cast<std::streamsize>(data->size()));
}

}  // namespace
}  // namespace quillet
