#include "onboarding/pages/single_video_onboarding_controller.h"

#include "onboarding/elements/stacked_element_kinds.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"

namespace quillet {

namespace {

// A video of a fixed visible width keeps it, centred, in a row that spans the page.
StackedElements withVideo(StackedElements elements, const std::shared_ptr<FullWidthVideoElement>& video) {
    if (!video) return elements;
    if (video->visibleWidth()) {
        elements.push_back(std::make_shared<const AlignedElement>(video, nullptr, AlignedElement::Alignment::center));
    } else {
        elements.push_back(video);
    }
    return elements;
}

}  // namespace

SingleVideoOnboardingController::SingleVideoOnboardingController(std::shared_ptr<FullWidthVideoElement> videoElement,
                                                                 StackedElements otherElements,
                                                                 ForwardButtonEnablingCriterion criterion)
    : StackedElementsViewController(withVideo(std::move(otherElements), videoElement), false),
      videoElement_(std::move(videoElement)),
      criterion_(criterion) {
    setForwardButtonEnabled(ruleMet());
    if (videoElement_ && criterion_.kind == ForwardButtonEnablingCriterion::Kind::enableAfterPlaybackFinished) {
        videoElement_->setVideoPlaybackDidFinishCallback(
            whileAlive(weakHandles_, [](SingleVideoOnboardingController& page) {
                if (page.mayGoForward_) return;
                page.mayGoForward_ = true;
                page.updateForwardButtonEnabled();
            }));
    }
}

SingleVideoOnboardingController::~SingleVideoOnboardingController() = default;

void SingleVideoOnboardingController::updateForwardButtonEnabled() {
    const auto window = delegate();
    if (window) window->willChangeButtonStates();
    setForwardButtonEnabled(ruleMet());
    if (window) window->didChangeButtonStates();
}

bool SingleVideoOnboardingController::shouldGoForward() { return finishAnimationsOrAllowForward() && ruleMet(); }

void SingleVideoOnboardingController::didBecomeCurrent() {
    if (videoElement_) {
        if (const auto& view = videoElement_->currentVideoPlayerView(); view && view->player()) {
            view->player()->seekToZero();
            view->player()->play();
        }
    }
    if (criterion_.kind != ForwardButtonEnablingCriterion::Kind::enableAfterDelay) return;
    mainQueue().enqueueAfter(fromSeconds(criterion_.seconds),
                             whileAlive(weakHandles_, [](SingleVideoOnboardingController& page) {
                                 const bool was = page.mayGoForward_;
                                 page.mayGoForward_ = true;
                                 if (!was) page.updateForwardButtonEnabled();
                             }));
}

}  // namespace quillet
