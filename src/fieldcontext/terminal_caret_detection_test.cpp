#include "fieldcontext/terminal_caret_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

// Three cells of 6 x 12 points side by side, captured at scale 2.
constexpr CGFloat kCellWidth = 6, kCellHeight = 12, kScale = 2;
const CGRect kCapture(100, 50, 3 * kCellWidth, kCellHeight);

std::vector<CGRect> cells() {
    return {CGRect(100, 50, kCellWidth, kCellHeight), CGRect(106, 50, kCellWidth, kCellHeight),
            CGRect(112, 50, kCellWidth, kCellHeight)};
}

// An opaque RGBA image of the three cells; each cell's pixel (x, y) is grey `shade(cell, x, y)`.
template <class Shade>
CGImage cellImage(Shade shade) {
    const std::size_t cellPixels = static_cast<std::size_t>(kCellWidth * kScale);
    const std::size_t width = 3 * cellPixels, height = static_cast<std::size_t>(kCellHeight * kScale);
    Bytes pixels(width * height * 4);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t v = shade(static_cast<int>(x / cellPixels), x % cellPixels, y);
            std::uint8_t* p = pixels.data() + 4 * (y * width + x);
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    }
    return *CGImage::make(width, height, 4 * width, std::move(pixels));
}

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
        return cellImage([=](int cell, std::size_t x, std::size_t) -> std::uint8_t {
            if (cell == 1) return 255;
            return cell == 0 && x % 2 == 0 ? lit : 0;
        });
    };
    EXPECT_NEAR(*TS::cellLuminance(*halfLit(51).cropping(CGRect(0, 0, 12, 24))), 0.1, 1e-12);
    EXPECT_EQ(TS::detectCursorInImage(halfLit(51), kCapture, cells()),
              TS::CursorDetectionResult(TS::CursorDetected{1}));
    EXPECT_EQ(TS::detectCursorInImage(halfLit(52), kCapture, cells()),
              TS::CursorDetectionResult(TS::CursorAmbiguous{TS::CursorAmbiguityReason::bothDifferFromBaseline}));
}

TEST_F(TerminalCaretDetectionTest, BadGeometryIsAnAmbiguousAnswer) {
    const TS::CursorDetectionResult invalid = TS::CursorAmbiguous{TS::CursorAmbiguityReason::invalidGeometry};
    const CGImage image = flatCells(230, 30, 30);
    auto two = cells();
    two.pop_back();
    EXPECT_EQ(TS::detectCursorInImage(image, kCapture, two), invalid);

    // The window's edge cut the capture: the last cell reaches past the image.
    const CGImage clipped = *image.cropping(CGRect(0, 0, 30, 24));
    EXPECT_EQ(TS::detectCursorInImage(clipped, CGRect(100, 50, 15, 12), cells()), invalid);

    auto shiftedLeft = cells();
    shiftedLeft[0].origin.x = 99;
    EXPECT_EQ(TS::detectCursorInImage(image, kCapture, shiftedLeft), invalid);

    auto notFinite = cells();
    notFinite[1].origin.y = std::numeric_limits<CGFloat>::quiet_NaN();
    EXPECT_EQ(TS::detectCursorInImage(image, kCapture, notFinite), invalid);
    EXPECT_EQ(TS::detectCursorInImage(image, CGRect(100, 50, 18, 0), cells()), invalid);
}

TEST_F(TerminalCaretDetectionTest, LuminanceWeighsTheChannels) {
    Bytes green{0, 255, 0, 255};
    EXPECT_NEAR(*TS::cellLuminance(*CGImage::make(1, 1, 4, green)), 0.7152, 1e-12);
    Bytes white{255, 255, 255, 255, 0, 0, 0, 255};
    EXPECT_NEAR(*TS::cellLuminance(*CGImage::make(2, 1, 8, white)), 0.5, 1e-12);
}

TEST_F(TerminalCaretDetectionTest, PredictedInputLines) {
    struct Case {
        std::string text;
        std::optional<std::pair<std::string, std::int64_t>> expected;
    };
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

}  // namespace
}  // namespace quillet
