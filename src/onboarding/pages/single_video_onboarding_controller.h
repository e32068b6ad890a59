// SingleVideoOnboardingController: a page with one full-width looping video that holds the
// forward button back until its rule is met: at once, some seconds after the page becomes
// current, or once the video has played through. Each time the page becomes current the video
// starts again from the beginning. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "foundation/while_alive.h"
#include "onboarding/elements/stacked_elements_view_controller.h"
#include "onboarding/media/full_width_video_element.h"

namespace quillet {

class SingleVideoOnboardingController : public StackedElementsViewController {
public:
    struct ForwardButtonEnablingCriterion {
        enum class Kind { enableAfterDelay, enableImmediately, enableAfterPlaybackFinished };
        Kind kind = Kind::enableImmediately;
        // Counted from the moment the page becomes current; only for enableAfterDelay.
        double seconds = 0;

        static ForwardButtonEnablingCriterion enableAfterDelay(double seconds) {
            return {Kind::enableAfterDelay, seconds};
        }
        static ForwardButtonEnablingCriterion enableImmediately() { return {Kind::enableImmediately, 0}; }
        static ForwardButtonEnablingCriterion enableAfterPlaybackFinished() {
            return {Kind::enableAfterPlaybackFinished, 0};
        }
        friend bool operator==(const ForwardButtonEnablingCriterion& a, const ForwardButtonEnablingCriterion& b) {
            return a.kind == b.kind && (a.kind != Kind::enableAfterDelay || a.seconds == b.seconds);
        }
    };

    // The other elements, then the video at the bottom (centred when it has a visible width).
    // After playback: the video's first pass lets the page go on.
    SingleVideoOnboardingController(std::shared_ptr<FullWidthVideoElement> videoElement, StackedElements otherElements,
                                    ForwardButtonEnablingCriterion criterion);
    ~SingleVideoOnboardingController() override;

    const std::shared_ptr<FullWidthVideoElement>& videoElement() const { return videoElement_; }
    const ForwardButtonEnablingCriterion& forwardButtonEnablingCriterion() const { return criterion_; }
    bool mayGoForward() const { return mayGoForward_; }
    void setMayGoForward(bool may) { mayGoForward_ = may; }
    // Tells the window around the change: enabled once the rule is met.
    void updateForwardButtonEnabled();

    bool shouldGoForward() override;
    void didBecomeCurrent() override;
    std::string typeName() const override { return "SingleVideoOnboardingController"; }

private:
    bool ruleMet() const {
        return mayGoForward_ || criterion_.kind == ForwardButtonEnablingCriterion::Kind::enableImmediately;
    }

    std::shared_ptr<FullWidthVideoElement> videoElement_;
    ForwardButtonEnablingCriterion criterion_;
    bool mayGoForward_ = false;
    // Lets the delayed enabling and the video's callback find out that the page is gone.
    WeakHandleFactory<SingleVideoOnboardingController> weakHandles_{this};
};

}  // namespace quillet
