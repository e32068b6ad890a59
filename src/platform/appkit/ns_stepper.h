// NSStepper: two small arrows that move a value up or down by a step within a range, sending
// the action after each move. Main thread only.
#pragma once

#include <algorithm>

#include "platform/appkit/ns_control.h"

namespace quillet {

class NSStepper : public NSControl {
public:
    explicit NSStepper(CGRect frame = CGRect::zero()) : NSControl(frame) {}

    double minValue() const { return minValue_; }
    void setMinValue(double value) { minValue_ = value; }
    double maxValue() const { return maxValue_; }
    void setMaxValue(double value) { maxValue_ = value; }
    double increment() const { return increment_; }
    void setIncrement(double value) { increment_ = value; }
    // Without wrapping (the default) a move stops at the range's ends.
    bool valueWraps() const { return valueWraps_; }
    void setValueWraps(bool wraps) { valueWraps_ = wraps; }

    double value() const { return value_; }
    // Kept within the range.
    void setValue(double value) { value_ = std::clamp(value, minValue_, std::max(minValue_, maxValue_)); }

    // A click on the upper or lower arrow: one step, then the action (also at an end, where
    // the value stays).
    void clickUp() { move(increment_); }
    void clickDown() { move(-increment_); }

    CGSize intrinsicContentSize() const override { return {19, 27}; }
    void draw(const CGRect& dirtyRect) override;

private:
    void move(double by);

    double minValue_ = 0;
    double maxValue_ = 100;
    double increment_ = 1;
    bool valueWraps_ = false;
    double value_ = 0;
};

}  // namespace quillet
