// NSAnimationContext: a group of animated changes. Inside runAnimationGroup, with implicit
// animation allowed, a layer's opacity change animates from what it shows to the new value
// over the group's duration and curve, and so do a view's alpha value and the frames a layout
// pass inside the group changes; the completion handler runs on the main queue once the
// group's animations are over (on the next turn when nothing animated). Main thread only.
#pragma once

#include <functional>

#include "platform/appkit/ca_animation.h"

namespace quillet {

class NSAnimationContext {
public:
    // 0.25 seconds unless the changes set it.
    double duration = 0.25;
    bool allowsImplicitAnimation = false;
    CAMediaTimingFunction timingFunction{CAMediaTimingFunction::Name::defaultTiming};

    // The group being run that animates implicit changes (allowed, with a duration); null
    // when there is none.
    static NSAnimationContext* implicitlyAnimating();

    // The group being run; null outside runAnimationGroup.
    static NSAnimationContext* current();
    static void runAnimationGroup(const std::function<void(NSAnimationContext&)>& changes,
                                  std::function<void()> completionHandler = {});

    // From the layers: an animation of the group ends at that media time.
    void noteAnimation(double endTime);

private:
    double latestEnd_ = 0;
};

}  // namespace quillet
