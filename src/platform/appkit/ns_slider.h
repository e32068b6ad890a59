// NSSlider: a horizontal slider of this program's windows, with optional tick marks below the
// track. With tick marks and `allowsTickMarkValuesOnly` a value lands on the nearest mark. A
// click on the track moves the knob there, and the release sends the action. Main thread only.
#pragma once

#include <cstdint>

#include "platform/appkit/ns_control.h"

namespace quillet {

class NSSlider : public NSControl {
public:
    explicit NSSlider(CGRect frame = CGRect::zero()) : NSControl(frame) {}

    double minValue() const { return minValue_; }
    void setMinValue(double value);
    double maxValue() const { return maxValue_; }
    void setMaxValue(double value);
    // Kept within the range, and on a mark when only mark values are allowed.
    double doubleValue() const { return value_; }
    void setDoubleValue(double value);
    std::string stringValue() const override;
    void setStringValue(std::string value) override;

    std::int64_t numberOfTickMarks() const { return tickMarks_; }
    void setNumberOfTickMarks(std::int64_t count);
    bool allowsTickMarkValuesOnly() const { return tickValuesOnly_; }
    void setAllowsTickMarkValuesOnly(bool only);
    // The value of mark `index` (the first at the minimum, the last at the maximum).
    double tickMarkValue(std::int64_t index) const;
    // The mark value nearest to `value`; the value itself without marks.
    double closestTickMarkValue(double value) const;

    // Where the knob's centre stands for a value, and the value under an x, in the slider's
    // coordinates.
    CGFloat knobCenterX(double value) const;
    double valueAt(CGFloat x) const;

    CGSize intrinsicContentSize() const override;
    void draw(const CGRect& dirtyRect) override;
    void mouseDown(const NSEvent& event) override;

private:
    double clamped(double value) const;

    double minValue_ = 0;
    double maxValue_ = 1;
    double value_ = 0;
    std::int64_t tickMarks_ = 0;
    bool tickValuesOnly_ = false;
};

}  // namespace quillet
