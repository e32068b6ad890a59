/*
 * These tests check the slider's arithmetic without drawing it: first how a value is confined to
 * the range and the marks, then how values and x positions convert into each other. The first runs
 * a table of settings on a fresh slider each time, the second uses one slider whose numbers come
 * out whole.
 */
#include "platform/appkit/ns_slider.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/concurrency/manual_runtime.h"

namespace quillet {
namespace {

class SliderTest : public ::testing::Test {
protected:
    ManualRuntime runtime;
};

TEST_F(SliderTest, ValuesStayInTheRangeAndOnTheMarksWhenOnlyMarksAreAllowed) {
    struct Case {
        double min, max;
        std::int64_t marks;
        bool marksOnly;
        double set;
        double expected;
    };
    // 2.5 lies halfway between two marks and goes to the upper one. The range to 0.3 ends on the
    // last mark, and a single mark pulls every value to the minimum.
    const std::vector<Case> cases = {
        {0, 1, 0, false, 0.37, 0.37},
        {0, 1, 0, false, 2, 1},
        {0, 1, 0, false, -1, 0},
        {0, 4, 5, false, 2.4, 2.4},
        {0, 4, 5, true, 2.4, 2},
        {0, 4, 5, true, 2.5, 3},
        {10, 50, 5, true, 44, 40},
        {0, 0.3, 4, true, 0.3, 0.3},
        {0, 4, 1, true, 3, 0},
        {0, 4, 5, true, 1e300, 4},
        {0, 1, 0, false, std::nan(""), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << "-" << c.max << " marks " << c.marks << " set " << c.set);
        NSSlider slider(CGRect(0, 0, 120, 28));
        // For the range 10 to 50 the minimum is for a moment above the default maximum of 1, which
        // the slider has to tolerate.
        slider.setMinValue(c.min);
        slider.setMaxValue(c.max);
        slider.setNumberOfTickMarks(c.marks);
        slider.setAllowsTickMarkValuesOnly(c.marksOnly);
        slider.setDoubleValue(c.set);
        EXPECT_DOUBLE_EQ(slider.doubleValue(), c.expected);
        // Code that holds the slider as a plain NSControl has to read the same number.
        EXPECT_DOUBLE_EQ(static_cast<NSControl&>(slider).doubleValue(), c.expected) << "the control's view of it";
    }
}

TEST_F(SliderTest, TheKnobAndTheValueUnderAPointAreInverseAcrossTheTrack) {
    // A width of 220 less a knob of 20 leaves 200 points, so the five marks stand 50 apart, from
    // 10 to 210.
    NSSlider slider(CGRect(0, 0, 220, 28));
    slider.setMaxValue(4);
    slider.setNumberOfTickMarks(5);
    EXPECT_EQ(slider.knobCenterX(0), 10) << "half a knob in from the left";
    EXPECT_EQ(slider.knobCenterX(4), 210);
    for (std::int64_t i = 0; i < 5; ++i)
        EXPECT_DOUBLE_EQ(slider.valueAt(slider.knobCenterX(slider.tickMarkValue(i))), double(i));
    // Points beyond either end of the track give the end values.
    EXPECT_DOUBLE_EQ(slider.valueAt(-50), 0);
    EXPECT_DOUBLE_EQ(slider.valueAt(500), 4);
    EXPECT_DOUBLE_EQ(slider.closestTickMarkValue(1.49), 1);
}

}  // namespace
}  // namespace quillet
