/*
 * Builds a looping player inside a media container and hands it the finish callback, whether that
 * was set before or after the view was made.
 */
#include "onboarding/media/full_width_video_element.h"

namespace quillet {

void FullWidthVideoElement::setVideoPlaybackDidFinishCallback(std::function<void()> callback) {
    videoPlaybackDidFinishCallback_ = std::move(callback);
    if (currentVideoPlayerView_) currentVideoPlayerView_->setPlaybackDidFinishCallback(videoPlaybackDidFinishCallback_);
}

std::shared_ptr<NSView> FullWidthVideoElement::makeView() const {
    auto player = VideoPlayerView::make(video_, videoBounds_, visibleWidth_, visibleHeight_, true);
    player->setPlaybackDidFinishCallback(videoPlaybackDidFinishCallback_);
    // Stored before the move in the return statement leaves player empty.
    currentVideoPlayerView_ = player;
    return MediaContainerView::make(std::move(player));
}

}  // namespace quillet
