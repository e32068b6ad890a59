// CABasicAnimation: a change of one layer property from a value to another over a span of the
// media clock (CACurrentMediaTime). A layer holds its animations by key; what it shows at a
// time (its presentation) is its model values with the running animations applied. An
// animation's end is a main-queue job at its end time, so the manual runtime's advance fires
// it: the delegate hears animationDidStop then. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/appkit/cg_color.h"
#include "platform/appkit/cg_path.h"

namespace quillet {

class CAAnimation;

// The value of an animatable property: a number (opacity), a path, a colour (none: no colour),
// or a rectangle (a standalone layer's frame).
using CALayerValue = std::variant<double, CGPath, std::optional<CGColor>, CGRect>;

// The platform's named curves over [0, 1].
struct CAMediaTimingFunction {
    enum class Name { linear, easeIn, easeOut, easeInEaseOut, defaultTiming };
    Name name = Name::linear;

    // The curve's progress at a fraction of the time, both in [0, 1].
    double evaluate(double fraction) const;
};

// Told when an animation ends: finished false when it was removed before its end.
class CAAnimationDelegate {
public:
    virtual ~CAAnimationDelegate() = default;
    virtual void animationDidStop(const CAAnimation& animation, bool finished) = 0;
};

class CAAnimation {
public:
    enum class FillMode { removed, forwards, backwards, both };

    virtual ~CAAnimation() = default;

    // 0.25 seconds when not positive, as the platform's default.
    double duration = 0;
    // On the media clock; 0 starts the animation when it is added.
    double beginTime = 0;
    CAMediaTimingFunction timingFunction;
    FillMode fillMode = FillMode::removed;
    bool isRemovedOnCompletion = true;
    // Each cycle runs forwards and then backwards (a cycle is then twice the duration).
    bool autoreverses = false;
    // Cycles to run; 0 runs one, HUGE_VALF (any infinite count) runs for ever and never ends.
    float repeatCount = 0;
    // Held strongly, as the platform holds an animation's delegate.
    std::shared_ptr<CAAnimationDelegate> delegate;

    double effectiveDuration() const { return duration > 0 ? duration : 0.25; }
    // From the begin time to the end of the last cycle; infinite for an endless repeat.
    double activeDuration() const;
    // Where in one forward run the animation stands at a time since its begin (0 to the
    // duration), the reverse half and the repeats folded in; the end of the last cycle at or
    // past the active duration.
    double localTime(double sinceBegin) const;
};

class CABasicAnimation : public CAAnimation {
public:
    explicit CABasicAnimation(std::string path = {}) : keyPath(std::move(path)) {}

    std::string keyPath;
    // None: the layer's value when the animation was added (from) or its model value (to).
    std::optional<CALayerValue> fromValue;
    std::optional<CALayerValue> toValue;

    // The value at a curve progress between from and to. Numbers and colours blend; paths of
    // the same shape blend point by point, others jump at the half.
    static CALayerValue interpolate(const CALayerValue& from, const CALayerValue& to, double progress);
};

// Several property animations run as one, on the group's timing (duration, curve, reversing
// and repeats); each child's begin time is an offset into the group, a child without its own
// duration lasts the group's, and children are clipped to the group's duration.
class CAAnimationGroup : public CAAnimation {
public:
    std::vector<CABasicAnimation> animations;
};

// A change of a layer's whole rendering: a fade cross-fades what the layer showed when the
// transition was added into what it shows after the changes that follow, over the duration.
class CATransition : public CAAnimation {
public:
    enum class Type { fade };
    Type type = Type::fade;
};

}  // namespace quillet
