// NSProgressIndicator: a bar that fills as work advances, or a spinning wheel, in this
// program's windows. A determinate bar shows where its value lies between its minimum and
// maximum; an indeterminate one (and the wheel) shows only that work goes on. Animation is
// recorded, not run: the drawing is the same at every moment. Main thread only.
#pragma once

#include "platform/appkit/ns_control.h"
#include "platform/appkit/ns_view.h"

namespace quillet {

class NSProgressIndicator : public NSView {
public:
    enum class Style { bar = 0, spinning = 1 };

    explicit NSProgressIndicator(CGRect frame = CGRect::zero()) : NSView(frame) {}

    Style style() const { return style_; }
    void setStyle(Style style);
    // Indeterminate unless set, as the platform makes it.
    bool isIndeterminate() const { return indeterminate_; }
    void setIndeterminate(bool indeterminate);
    double minValue() const { return minValue_; }
    void setMinValue(double value);
    double maxValue() const { return maxValue_; }
    void setMaxValue(double value);
    // Kept between the minimum and the maximum when shown; what was set is what reads back.
    double doubleValue() const { return value_; }
    void setDoubleValue(double value);
    void incrementBy(double delta) { setDoubleValue(value_ + delta); }
    // Where the value lies between the minimum and maximum, 0 to 1 (0 for an empty range).
    double fraction() const;

    NSControl::ControlSize controlSize() const { return controlSize_; }
    void setControlSize(NSControl::ControlSize size);
    bool isDisplayedWhenStopped() const { return displayedWhenStopped_; }
    void setDisplayedWhenStopped(bool displayed);
    // Recorded: an indeterminate indicator animates between start and stop.
    void startAnimation() { animating_ = true; }
    void stopAnimation() { animating_ = false; }
    bool isAnimating() const { return animating_; }

    // A bar is as wide as its layout makes it and one bar thick; the wheel is square.
    CGSize intrinsicContentSize() const override;
    void draw(const CGRect& dirtyRect) override;

private:
    Style style_ = Style::bar;
    bool indeterminate_ = true;
    double minValue_ = 0;
    double maxValue_ = 100;
    double value_ = 0;
    NSControl::ControlSize controlSize_ = NSControl::ControlSize::regular;
    bool displayedWhenStopped_ = true;
    bool animating_ = false;
};

}  // namespace quillet
