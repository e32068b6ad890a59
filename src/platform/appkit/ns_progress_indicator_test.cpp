/*
 * Checks the progress indicator by its reported numbers and by the pixels it draws. The fixture
 * renders a bar into a bitmap and counts the accent coloured pixels along one row, which the tests
 * compare with the fraction expected of a 200 pixel width. The wheel is checked by its intrinsic
 * size alone.
 */
#include "platform/appkit/ns_progress_indicator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_color.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

class ProgressIndicatorTest : public sim::SimTest {
protected:
    // How many pixels of the bar's middle row show the accent colour (the bar drawn alone,
    // 200 wide; the rounded ends' edge pixels are blended).
    static int litWidth(NSProgressIndicator& bar) {
        // Sets the frame on each call, so a test may pass the same bar repeatedly and always
        // measure against 200.
        bar.setFrame(CGRect(0, 0, 200, 20));
        auto context = CGContext::bitmap(200, 20, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
        bar.displayHierarchy(*context);
        const auto image = context->makeImage();
        const auto accent = NSColor::controlAccentColor().cgColor().rgbComponents();
        int lit = 0;
        for (std::size_t x = 0; x < 200; ++x) {
            // Row 10 of 20 runs through the middle of the centred track. Rows are stepped by
            // bytesPerRow because they may be padded.
            const std::uint8_t* p = image->pixelData().data() + 10 * image->bytesPerRow() + x * image->bytesPerPixel();
            // Alpha is the last component. Demanding full opacity rules out the translucent track
            // and the blended ends.
            bool isAccent = p[3] == 255;
            // The tolerance of under 3 in 255 absorbs rounding in the colour conversion.
            for (int c = 0; c < 3; ++c) isAccent = isAccent && std::abs(p[c] - accent[c] * 255) < 3;
            if (isAccent) ++lit;
        }
        return lit;
    }
};

TEST_F(ProgressIndicatorTest, TheValueFillsTheBarBetweenItsMinimumAndMaximum) {
    struct Case {
        double min, max, value;
        double fraction;
        const char* what;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Case& c : {
             Case{0, 100, 0, 0, "empty"},
             Case{0, 100, 25, 0.25, "a quarter"},
             Case{0, 1, 1, 1, "full on a unit range"},
             Case{10, 20, 15, 0.5, "a range that does not start at 0"},
             Case{0, 100, -5, 0, "below the minimum"},
             Case{0, 100, 250, 1, "above the maximum"},
             Case{5, 5, 5, 0, "an empty range"},
             Case{10, 0, 5, 0, "a reversed range"},
             Case{0, 100, nan, 0, "a value that is no number keeps the previous one"},
         }) {
        SCOPED_TRACE(c.what);
        NSProgressIndicator bar;
        bar.setIndeterminate(false);
        bar.setMinValue(c.min);
        bar.setMaxValue(c.max);
        // For the NaN case the bar keeps its initial value of 0, hence the expected fraction of 0.
        bar.setDoubleValue(c.value);
        EXPECT_DOUBLE_EQ(bar.fraction(), c.fraction);
        const int lit = litWidth(bar);
        if (c.fraction == 0) {
            EXPECT_EQ(lit, 0);
        } else {
            // A quarter should light about 50 pixels; the margin of 2 allows for the blended
            // pixels at the rounded ends.
            EXPECT_NEAR(lit, 200 * c.fraction, 2);
        }
    }
}

TEST_F(ProgressIndicatorTest, AnIncreasingValueDrawsFurtherAlong) {
    NSProgressIndicator bar;
    bar.setIndeterminate(false);
    bar.setMaxValue(1);
    int before = -1;
    for (int step = 1; step <= 4; ++step) {
        bar.incrementBy(0.2);
        const int lit = litWidth(bar);
        EXPECT_GT(lit, before) << "step " << step;
        before = lit;
    }
    // Adding 0.2 four times accumulates rounding, so the comparison allows a few units in the last
    // place.
    EXPECT_DOUBLE_EQ(bar.doubleValue(), 0.8);
    EXPECT_NEAR(before, 160, 2);
}

TEST_F(ProgressIndicatorTest, IndeterminateAndSpinningIndicatorsAndTheirSizes) {
    NSProgressIndicator bar;
    EXPECT_TRUE(bar.isIndeterminate()) << "as the platform makes one";
    // If this value were shown, 180 pixels would be lit instead of the 67 or so of an
    // indeterminate bar.
    bar.setDoubleValue(90);
    EXPECT_NEAR(litWidth(bar), 200.0 / 3, 2) << "the value is not shown";
    EXPECT_EQ(bar.intrinsicContentSize().width, NSView::noIntrinsicMetric);
    EXPECT_EQ(bar.intrinsicContentSize().height, 20);
    bar.setControlSize(NSControl::ControlSize::small);
    EXPECT_EQ(bar.intrinsicContentSize().height, 12);

    bar.setDisplayedWhenStopped(false);
    // The bar is still indeterminate and was never started, the combination that hides it.
    EXPECT_EQ(litWidth(bar), 0) << "a stopped indicator that hides";
    bar.startAnimation();
    EXPECT_GT(litWidth(bar), 0);
    bar.stopAnimation();
    // The animation stays stopped and hiding stays on, so being determinate is all that brings the
    // bar back.
    bar.setIndeterminate(false);
    EXPECT_GT(litWidth(bar), 0) << "a determinate bar always shows its value";

    NSProgressIndicator wheel;
    wheel.setStyle(NSProgressIndicator::Style::spinning);
    EXPECT_EQ(wheel.intrinsicContentSize().width, 32);
    EXPECT_EQ(wheel.intrinsicContentSize().height, 32);
}

}  // namespace
}  // namespace quillet
