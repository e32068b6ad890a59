// The onboarding's videos: a named video with a light and a dark file, the player view that
// plays one (looping or once) and swaps files when the view turns dark or light, the rounded
// bordered frame every video and media still sits in, and the 144 × 96 thumbnail that shows a
// still until told to play its video once. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/observer_list.h"
#include "platform/appkit/media/av_player.h"
#include "platform/appkit/ns_image.h"
#include "platform/appkit/ns_image_view.h"
#include "ui/not_clipping_view.h"
#include "ui/notification_token.h"

namespace quillet {

struct OnboardingVideo {
    // Without the appearance suffix and the extension.
    std::string videoName;
    // Its natural size, the player's preferred size.
    CGSize size;
    // Shown by thumbnails before the video plays.
    std::optional<NSImage> stillFrame;

    // The bundle's Videos/<name>_light.mp4 or _dark.mp4; none when it has no such file.
    std::optional<std::filesystem::path> url(bool isDark) const;

    // The accessibility permission video, 968 × 768, with its bundle image as still.
    static const OnboardingVideo& accessibilityVentura();
};

class VideoPlayerView : public NotClippingView {
public:
    static std::shared_ptr<VideoPlayerView> make(OnboardingVideo video, std::optional<CGSize> videoSize,
                                                 std::optional<CGFloat> visibleWidth,
                                                 std::optional<CGFloat> visibleHeight, bool isLooping);

    const OnboardingVideo& video() const { return video_; }
    bool isLooping() const { return isLooping_; }
    // Paused after set-up; whoever shows it seeks it to zero and plays.
    const std::shared_ptr<AVQueuePlayer>& player() const { return player_; }
    const std::shared_ptr<AVPlayerLayer>& playerLayer() const { return playerLayer_; }
    // After each play-through when playing once; after the first pass of each loaded file when
    // looping.
    void setPlaybackDidFinishCallback(std::function<void()> callback) {
        playbackDidFinishCallback_ = std::move(callback);
    }
    const std::function<void()>& playbackDidFinishCallback() const { return playbackDidFinishCallback_; }

    // Loads the file for the appearance; a missing one leaves the player as it was. Playing
    // goes on from the new file's start, a paused player stays paused.
    void loadVideo(bool isDark);
    // Reloads only when the dark-or-light answer changes.
    void viewDidChangeEffectiveAppearance() override;

private:
    VideoPlayerView(OnboardingVideo video, bool isLooping);
    void setUpPlayer(std::optional<CGSize> videoSize, std::optional<CGFloat> visibleWidth,
                     std::optional<CGFloat> visibleHeight);

    OnboardingVideo video_;
    bool isLooping_;
    std::shared_ptr<AVQueuePlayer> player_;
    std::shared_ptr<AVPlayerLayer> playerLayer_;
    std::unique_ptr<AVPlayerLooper> videoLooper_;
    // The end-of-item registration (playing once) or the loop count's observation (looping).
    std::unique_ptr<NotificationToken> endObserver_;
    ObserverToken loopObserver_;
    std::function<void()> playbackDidFinishCallback_;
    std::optional<bool> wasDark_;
};

class MediaContainerView : public NotClippingView {
public:
    static constexpr CGFloat kCornerRadius = 10;

    static std::shared_ptr<MediaContainerView> make(std::shared_ptr<NSView> mediaView = nullptr);

    // Rounded, clipped and bordered; holds the media.
    const std::shared_ptr<NSView>& mediaContainer() const { return mediaContainer_; }
    const std::shared_ptr<NSView>& mediaView() const { return mediaView_; }
    // Takes the place of the current one, pinned to the frame's edges.
    void setMediaView(std::shared_ptr<NSView> view);
    void viewDidChangeEffectiveAppearance() override;

private:
    MediaContainerView() = default;
    void updateBorder();

    std::shared_ptr<NSView> mediaContainer_;
    std::shared_ptr<NSView> mediaView_;
    std::optional<bool> wasDark_;
};

class StillFramedVideoPlayerView : public NotClippingView {
public:
    static constexpr CGSize kSize{144, 96};

    static std::shared_ptr<StillFramedVideoPlayerView> make(std::shared_ptr<VideoPlayerView> videoPlayerView,
                                                            std::shared_ptr<NSImageView> stillFrameImageView,
                                                            bool autoplay);
    // A play-once player of the video, and an image view of its still when it has one.
    static std::shared_ptr<StillFramedVideoPlayerView> make(const OnboardingVideo& video, bool autoplay);

    const std::shared_ptr<MediaContainerView>& mediaContainerView() const { return mediaContainerView_; }
    const std::shared_ptr<VideoPlayerView>& videoPlayerView() const { return videoPlayerView_; }
    const std::shared_ptr<NSImageView>& stillFrameImageView() const { return stillFrameImageView_; }

    // The video, from its start.
    void play();
    void showVideo();
    // Back to the still (the video paused and rewound); nothing without a still.
    void showStillFrame();

private:
    StillFramedVideoPlayerView() = default;
    void configure();

    std::shared_ptr<MediaContainerView> mediaContainerView_;
    std::shared_ptr<VideoPlayerView> videoPlayerView_;
    std::shared_ptr<NSImageView> stillFrameImageView_;
    bool autoplay_ = false;
};

}  // namespace quillet
