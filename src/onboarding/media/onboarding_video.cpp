/*
 * Plays bundled videos in views that follow the light or dark appearance, and frames them with a
 * rounded border. A VideoPlayerView keeps one queue player for life and changes only the item in
 * it, so a switch of appearance leaves its layer and constraints alone. A
 * StillFramedVideoPlayerView puts either its still or its player view into a MediaContainerView,
 * which holds one at a time. The static make functions finish the set-up after construction, when
 * the view already belongs to a shared pointer.
 */
#include "onboarding/media/onboarding_video.h"

#include "foundation/while_alive.h"
#include "platform/appkit/ns_application.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/thread_checks.h"
#include "platform/system/bundle.h"
#include "platform/system/ns_notification_center.h"
#include "ui/appearance.h"
#include "ui/pinned_edges.h"
#include "ui/view_effective_appearance.h"

namespace quillet {

namespace {

// The player layer's view: its backing layer is the player layer.
class PlayerView final : public NSView {
public:
    // AppKit asks for this layer when the view becomes layer-backed, so setUpPlayer calls
    // setWantsLayer before it casts layer() to AVPlayerLayer.
    std::shared_ptr<CALayer> makeBackingLayer() override { return std::make_shared<AVPlayerLayer>(); }
};

}  // namespace

std::optional<std::filesystem::path> OnboardingVideo::url(bool isDark) const {
    return Bundle::main().url(videoName + (isDark ? "_dark" : "_light"), "mp4", "Videos");
}

const OnboardingVideo& OnboardingVideo::accessibilityVentura() {
    // Built on the first call and kept for the life of the process, so callers may hold on to the
    // reference.
    static const OnboardingVideo video{"onboarding-accessibility-ventura", CGSize{968, 768},
                                       NSImage::named("onboarding-accessibility-ventura")};
    return video;
}

VideoPlayerView::VideoPlayerView(OnboardingVideo video, bool isLooping)
    : video_(std::move(video)), isLooping_(isLooping) {}

std::shared_ptr<VideoPlayerView> VideoPlayerView::make(OnboardingVideo video, std::optional<CGSize> videoSize,
                                                       std::optional<CGFloat> visibleWidth,
                                                       std::optional<CGFloat> visibleHeight, bool isLooping) {
    // The private constructor is out of make_shared's reach. setUpPlayer must wait for the shared
    // pointer: loadVideo takes weak_from_this(), which is empty during construction and would
    // leave the handlers without a view.
    std::shared_ptr<VideoPlayerView> view(new VideoPlayerView(std::move(video), isLooping));
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->setUpPlayer(videoSize, visibleWidth, visibleHeight);
    return view;
}

void VideoPlayerView::setUpPlayer(std::optional<CGSize> videoSize, std::optional<CGFloat> visibleWidth,
                                  std::optional<CGFloat> visibleHeight) {
    player_ = AVQueuePlayer::make();
    // By default a queue player drops a finished item and advances; pausing keeps the item, so it
    // can be rewound and played again.
    player_->setActionAtItemEnd(AVQueuePlayer::ActionAtItemEnd::pause);
    // Not yet in a window: the application's appearance decides the first file.
    const bool dark = NSApplication::shared().effectiveAppearance()->isDark();
    // Recorded so that entering a window with the same answer does not load the file a second
    // time.
    wasDark_ = dark;
    loadVideo(dark);

    auto playerView = std::make_shared<PlayerView>();
    playerView->setTranslatesAutoresizingMaskIntoConstraints(false);
    playerView->setWantsLayer(true);
    playerLayer_ = std::dynamic_pointer_cast<AVPlayerLayer>(playerView->layer());
    if (playerLayer_) playerLayer_->setPlayer(player_);
    if (videoSize) {
        for (const auto& wish : {playerView->widthAnchor().constraintEqualToConstant(videoSize->width),
                                 playerView->heightAnchor().constraintEqualToConstant(videoSize->height)}) {
            // Priority 250 lets the size give way to required constraints, so a 968 × 768 video
            // fits the 144 × 96 thumbnail without a conflict. It is set before activation because
            // AppKit does not let an active constraint change from required to optional.
            wish->setPriority(250);
            wish->setActive(true);
        }
    }
    if (visibleWidth) playerView->widthAnchor().constraintEqualToConstant(*visibleWidth)->setActive(true);
    if (visibleHeight) playerView->heightAnchor().constraintEqualToConstant(*visibleHeight)->setActive(true);
    addSubview(playerView);
    View::pinToSuperviewEdges(*playerView, PinnedEdges::all());
}

void VideoPlayerView::loadVideo(bool isDark) {
    QUILLET_DCHECK_ON_MAIN_THREAD();
    const auto url = video_.url(isDark);
    if (!url || !player_) return;
    // Read before pause(), which sets the rate to 0; read later, it would leave a playing video
    // stopped after a switch of appearance.
    const bool wasPlaying = player_->rate() > 0;
    player_->pause();
    // The old looper goes before the queue is emptied, so that it cannot act on the new file's
    // item.
    videoLooper_.reset();
    loopObserver_ = {};
    player_->removeAllItems();
    const auto item = std::make_shared<AVPlayerItem>(*url);
    player_->replaceCurrentItem(item);
    // The handlers hold the view weakly.
    const std::weak_ptr<NSView> weak = weak_from_this();
    if (!isLooping_) {
        // On the main queue: the notification may be posted on any thread, and this touches views.
        endObserver_ = std::make_unique<NotificationToken>(
            NSNotificationCenter::defaultCenter(),
            NSNotificationCenter::defaultCenter().addObserver(
                std::string(AVPlayerItemDidPlayToEndTimeNotification), item.get(), &mainQueue(),
                whileAlive(weak, [weakItem = std::weak_ptr<AVPlayerItem>(item)](NSView& view, const NSNotification&) {
                    auto& self = static_cast<VideoPlayerView&>(view);
                    if (self.playbackDidFinishCallback_) self.playbackDidFinishCallback_();
                    // Rewinds the item that ended, not the player's current one, as the callback
                    // may have loaded another file by now. The weak pointer keeps the handler from
                    // prolonging the item's life.
                    if (const auto ended = weakItem.lock()) ended->seekToZero();
                })));
    } else {
        endObserver_.reset();
        videoLooper_ = std::make_unique<AVPlayerLooper>(player_, *item);
        loopObserver_ = videoLooper_->observe(
            "loopCount", whileAlive(weak, [](NSView& view, const std::string&) {
                auto& self = static_cast<VideoPlayerView&>(view);
                // The count rises with each pass, so 1 reports and 2, 3 and so on are passed over.
                // A newly loaded file gets a new looper and so a report of its own.
                if (self.videoLooper_ && self.videoLooper_->loopCount() == 1 && self.playbackDidFinishCallback_) {
                    self.playbackDidFinishCallback_();
                }
            }));
    }
    if (wasPlaying) player_->play();
}

void VideoPlayerView::viewDidChangeEffectiveAppearance() {
    NotClippingView::viewDidChangeEffectiveAppearance();
    const auto appearance = effectiveAppearance();
    if (!appearance) return;
    const bool dark = appearance->isDark();
    // A reload starts the video over, so a change that keeps the dark-or-light answer must stop
    // here.
    if (wasDark_ == dark) return;
    wasDark_ = dark;
    loadVideo(dark);
}

std::shared_ptr<MediaContainerView> MediaContainerView::make(std::shared_ptr<NSView> mediaView) {
    std::shared_ptr<MediaContainerView> view(new MediaContainerView());
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Two nested views, because one layer cannot do both: the masking that rounds the media's
    // corners would also cut off the shadow.
    auto shadowView = std::make_shared<NSView>();
    shadowView->setTranslatesAutoresizingMaskIntoConstraints(false);
    shadowView->setWantsLayer(true);
    if (const auto layer = shadowView->layer()) {
        layer->setShadowRadius(1);
        layer->setShadowColor(CGColor::gray(0, 1));
        layer->setShadowOpacity(0.1f);
        layer->setShadowOffset(CGSize{0, -1});
    }
    view->mediaContainer_ = std::make_shared<NSView>();
    view->mediaContainer_->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->mediaContainer_->setWantsLayer(true);
    if (const auto layer = view->mediaContainer_->layer()) {
        layer->setCornerRadius(kCornerRadius);
        layer->setBorderWidth(1);
        layer->setMasksToBounds(true);
    }
    shadowView->addSubview(view->mediaContainer_);
    View::pinToSuperviewEdges(*view->mediaContainer_, PinnedEdges::all());
    view->addSubview(shadowView);
    View::pinToSuperviewEdges(*shadowView, PinnedEdges::all());
    view->updateBorder();
    if (mediaView) view->setMediaView(std::move(mediaView));
    return view;
}

void MediaContainerView::setMediaView(std::shared_ptr<NSView> view) {
    // Leaving the superview also ends the constraints to it, so the same views can be swapped in
    // and out, pinned anew each time. A null view just empties the frame.
    if (mediaView_) mediaView_->removeFromSuperview();
    mediaView_ = std::move(view);
    if (!mediaView_) return;
    mediaContainer_->addSubview(mediaView_);
    View::pinToSuperviewEdges(*mediaView_, PinnedEdges::all());
}

void MediaContainerView::updateBorder() {
    const auto appearance = effectiveAppearance();
    wasDark_ = appearance && appearance->isDark();
    // A CGColor is fixed once resolved and does not follow the appearance, so it is resolved under
    // this view's own and set again after each switch.
    performWithEffectiveAppearance(*this, [&] {
        if (const auto layer = mediaContainer_->layer()) {
            layer->setBorderColor(Appearance::colors::onboardingVideoBorder().cgColor());
        }
    });
}

void MediaContainerView::viewDidChangeEffectiveAppearance() {
    NotClippingView::viewDidChangeEffectiveAppearance();
    const auto appearance = effectiveAppearance();
    if (!appearance || wasDark_ == appearance->isDark()) return;
    updateBorder();
}

std::shared_ptr<StillFramedVideoPlayerView> StillFramedVideoPlayerView::make(
    std::shared_ptr<VideoPlayerView> videoPlayerView, std::shared_ptr<NSImageView> stillFrameImageView, bool autoplay) {
    std::shared_ptr<StillFramedVideoPlayerView> view(new StillFramedVideoPlayerView());
    view->mediaContainerView_ = MediaContainerView::make();
    view->videoPlayerView_ = std::move(videoPlayerView);
    view->stillFrameImageView_ = std::move(stillFrameImageView);
    view->autoplay_ = autoplay;
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->addSubview(view->mediaContainerView_);
    View::pinToSuperviewEdges(*view->mediaContainerView_, PinnedEdges::all());
    // Comes last, as configure() reads the fields set above and may start playback at once.
    view->configure();
    return view;
}

std::shared_ptr<StillFramedVideoPlayerView> StillFramedVideoPlayerView::make(const OnboardingVideo& video,
                                                                             bool autoplay) {
    auto player = VideoPlayerView::make(video, video.size, std::nullopt, std::nullopt, false);
    std::shared_ptr<NSImageView> still;
    if (video.stillFrame) still = NSImageView::withImage(video.stillFrame);
    return make(std::move(player), std::move(still), autoplay);
}

void StillFramedVideoPlayerView::configure() {
    widthAnchor().constraintEqualToConstant(kSize.width)->setActive(true);
    heightAnchor().constraintEqualToConstant(kSize.height)->setActive(true);
    // The still takes precedence over the video, and an empty view stands in when there is
    // neither. With autoplay, play() below replaces the still within the same call.
    if (stillFrameImageView_) {
        showStillFrame();
    } else if (videoPlayerView_) {
        showVideo();
    } else {
        mediaContainerView_->setMediaView(std::make_shared<NSView>());
    }
    if (autoplay_ && videoPlayerView_) play();
}

void StillFramedVideoPlayerView::showVideo() {
    // When the video is already in the frame, setting it again would only take it out and pin it
    // afresh.
    if (!videoPlayerView_ || videoPlayerView_->superview() == mediaContainerView_->mediaContainer().get()) return;
    mediaContainerView_->setMediaView(videoPlayerView_);
}

void StillFramedVideoPlayerView::play() {
    showVideo();
    if (!videoPlayerView_) return;
    // Seeking first makes a call during playback start the video over.
    videoPlayerView_->player()->seekToZero();
    videoPlayerView_->player()->play();
}

void StillFramedVideoPlayerView::showStillFrame() {
    if (!stillFrameImageView_ || stillFrameImageView_->superview() == mediaContainerView_->mediaContainer().get()) {
        return;
    }
    // A player runs on even when its view is out of sight, so it is paused before the swap.
    // Rewinding lets a later showVideo() begin at the first frame.
    if (videoPlayerView_) {
        videoPlayerView_->player()->pause();
        videoPlayerView_->player()->seekToZero();
    }
    mediaContainerView_->setMediaView(stillFrameImageView_);
}

}  // namespace quillet
