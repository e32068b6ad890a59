// FullWidthVideoElement: the page element that puts a looping video in its rounded frame on a
// page, at the bottom of the stack. It keeps the player it made last, so that the page can
// start it when it becomes current; making the view never starts playback. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "onboarding/elements/stacked_element.h"
#include "onboarding/media/onboarding_video.h"

namespace quillet {

class FullWidthVideoElement final : public StackedElement {
public:
    FullWidthVideoElement(OnboardingVideo video, CGSize videoBounds, std::optional<CGFloat> visibleWidth,
                          std::optional<CGFloat> visibleHeight, StackedElementSharedProperties properties,
                          std::function<void()> videoPlaybackDidFinishCallback = nullptr)
        : video_(std::move(video)),
          videoBounds_(videoBounds),
          visibleWidth_(visibleWidth),
          visibleHeight_(visibleHeight),
          properties_(properties),
          videoPlaybackDidFinishCallback_(std::move(videoPlaybackDidFinishCallback)) {}

    const OnboardingVideo& video() const { return video_; }
    CGSize videoBounds() const { return videoBounds_; }
    const std::optional<CGFloat>& visibleWidth() const { return visibleWidth_; }
    // After the first pass of each file the player loads; it also reaches the player made last.
    void setVideoPlaybackDidFinishCallback(std::function<void()> callback);
    // The player of the last makeView (it replaces the one before).
    const std::shared_ptr<VideoPlayerView>& currentVideoPlayerView() const { return currentVideoPlayerView_; }

    StackedElementSharedProperties sharedProperties() const override { return properties_; }
    // A MediaContainerView around a looping player of the video, sized by the bounds and the
    // visible sizes.
    std::shared_ptr<NSView> makeView() const override;
    std::optional<NSStackView::Gravity> gravity() const override { return NSStackView::Gravity::bottom; }

private:
    OnboardingVideo video_;
    CGSize videoBounds_;
    std::optional<CGFloat> visibleWidth_;
    std::optional<CGFloat> visibleHeight_;
    StackedElementSharedProperties properties_;
    std::function<void()> videoPlaybackDidFinishCallback_;
    mutable std::shared_ptr<VideoPlayerView> currentVideoPlayerView_;
};

}  // namespace quillet
