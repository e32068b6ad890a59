#include "onboarding/media/onboarding_video.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <fstream>
#include <thread>

#include "onboarding/media/full_width_video_element.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_test.h"
#include "platform/system/bundle.h"
#include "platform/system/ns_notification_center.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using Appear = std::shared_ptr<const NSAppearance>;

// A bundle of the real colours and a video "clip" whose files last 6 s, with 968 × 768
// posters; `dark` false leaves the dark file out.
class OnboardingVideoTest : public sim::SimTest {
protected:
    void SetUp() override {
        std::filesystem::copy(Bundle::main().resourcePath() / "colours", folder.path() / "colours");
        std::filesystem::create_directories(folder.path() / "Videos");
        Bundle::setResourcePathForTesting(folder.path());
    }
    void TearDown() override { Bundle::setResourcePathForTesting(std::nullopt); }

    void addFile(const std::string& name) {
        const auto path = folder.path() / "Videos" / (name + ".mp4");
        std::ofstream{path};
        std::ofstream(path.string() + ".json") << R"({"duration": 6})";
        QImage image(968, 768, QImage::Format_RGBA8888);
        image.fill(Qt::blue);
        ASSERT_TRUE(image.save(QString::fromStdString(path.string() + ".png"), "PNG"));
    }
    static std::string shown(const VideoPlayerView& view) {
        const auto item = view.player()->currentItem();
        return item ? item->url().filename().string() : "(none)";
    }
    void advance(double seconds) {
        runtime.advance(fromSeconds(seconds));
        runtime.runUntilIdle();
    }

    testing::TempDir folder;
    const OnboardingVideo clip{"clip", CGSize{968, 768}, std::nullopt};
};

TEST_F(OnboardingVideoTest, ALoopCallsBackOncePerLoadedFileAndAnAppearanceSwitchSwapsTheFileKeepingPlayback) {
    addFile("clip_light");
    addFile("clip_dark");
    const auto view = VideoPlayerView::make(clip, clip.size, 484, 384, true);
    int finished = 0;
    view->setPlaybackDidFinishCallback([&] { ++finished; });
    EXPECT_EQ(shown(*view), "clip_light.mp4");
    EXPECT_EQ(view->player()->rate(), 0) << "made paused";

    view->player()->play();
    advance(6.1);
    EXPECT_EQ(finished, 1);
    advance(12);
    EXPECT_EQ(finished, 1) << "later loops do not call back";
    EXPECT_EQ(view->player()->rate(), 1);

    view->setAppearance(NSAppearance::named(NSAppearanceNameVibrantLight));
    EXPECT_EQ(shown(*view), "clip_light.mp4");
    EXPECT_GT(view->player()->currentTime(), 0) << "between two light looks nothing reloads";

    view->setAppearance(NSAppearance::named(NSAppearanceNameDarkAqua));
    EXPECT_EQ(shown(*view), "clip_dark.mp4");
    EXPECT_EQ(view->player()->rate(), 1) << "playing goes on";
    EXPECT_EQ(view->player()->currentTime(), 0) << "from the other file's start";
    advance(6.1);
    EXPECT_EQ(finished, 2) << "once more for the new file";

    view->player()->pause();
    view->setAppearance(NSAppearance::named(NSAppearanceNameAqua));
    EXPECT_EQ(shown(*view), "clip_light.mp4");
    EXPECT_EQ(view->player()->rate(), 0) << "paused stays paused";
}

TEST_F(OnboardingVideoTest, PlayingOnceCallsBackRewindsAndPauses) {
    addFile("clip_light");
    const auto view = VideoPlayerView::make(clip, clip.size, std::nullopt, std::nullopt, false);
    int finished = 0;
    view->setPlaybackDidFinishCallback([&] { ++finished; });
    view->player()->play();
    advance(6.1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(view->player()->rate(), 0);
    EXPECT_EQ(view->player()->currentTime(), 0) << "back at the start";
    advance(10);
    EXPECT_EQ(finished, 1);

    // An end posted from another thread reaches the views on the main thread only.
    bool onMain = false;
    view->setPlaybackDidFinishCallback([&] {
        ++finished;
        onMain = isMainThread();
    });
    const void* item = view->player()->currentItem().get();
    std::thread([item] {
        NSNotificationCenter::defaultCenter().post(AVPlayerItemDidPlayToEndTimeNotification, item);
    }).join();
    EXPECT_EQ(finished, 1) << "not on the posting thread";
    runtime.runUntilIdle();
    EXPECT_EQ(finished, 2);
    EXPECT_TRUE(onMain);
}

TEST_F(OnboardingVideoTest, TheVideoShowsAtHalfSizeInItsFrameAndAMissingFilePlaysNothing) {
    addFile("clip_light");
    for (const bool present : {true, false}) {
        const OnboardingVideo video{present ? "clip" : "absent", CGSize{968, 768}, std::nullopt};
        const auto player = VideoPlayerView::make(video, video.size, 484, 384, true);
        const auto frame = MediaContainerView::make(player);
        NSWindow window(CGRect(0, 0, 600, 500), NSWindow::borderless);
        window.contentView()->addSubview(frame);
        window.layoutIfNeeded();
        EXPECT_EQ(window.unsatisfiedConstraintCount(), 0);
        EXPECT_EQ(frame->frame().size, (CGSize{484, 384}));
        ASSERT_TRUE(player->playerLayer());
        EXPECT_TRUE(frame->mediaContainer()->layer()->borderColor()) << "bordered either way";
        if (present) {
            EXPECT_EQ(player->playerLayer()->videoRect(), CGRect(0, 0, 484, 384)) << "the poster at half size";
        } else {
            EXPECT_FALSE(player->player()->currentItem());
            EXPECT_EQ(player->playerLayer()->videoRect(), CGRect::zero()) << "an empty frame";
        }
    }
}

TEST_F(OnboardingVideoTest, ThumbnailsShowTheirStillTheirVideoOrAnEmptyFrameAt144By96) {
    addFile("clip_light");
    const NSImage picture(*CGImage::make(4, 4, 16, Bytes(64, 0xff), CGImageAlphaInfo::premultipliedLast), CGSize{4, 4});
    enum class Shows { still, video, empty };
    struct Case {
        const char* name;
        bool withVideo;
        bool withStill;
        Shows shows;
    };
    for (const Case& c : {Case{"still", true, true, Shows::still}, Case{"video", true, false, Shows::video},
                          Case{"neither", false, false, Shows::empty}}) {
        const auto player =
            c.withVideo ? VideoPlayerView::make(clip, clip.size, std::nullopt, std::nullopt, false) : nullptr;
        const auto image = c.withStill ? NSImageView::withImage(picture) : nullptr;
        const auto thumbnail = StillFramedVideoPlayerView::make(player, image, false);
        NSWindow window(CGRect(0, 0, 300, 200), NSWindow::borderless);
        window.contentView()->addSubview(thumbnail);
        window.layoutIfNeeded();
        EXPECT_EQ(thumbnail->frame().size, StillFramedVideoPlayerView::kSize) << c.name;
        const auto& shown = thumbnail->mediaContainerView()->mediaView();
        ASSERT_TRUE(shown) << c.name;
        switch (c.shows) {
            case Shows::still:
                EXPECT_EQ(shown, image) << c.name;
                break;
            case Shows::video:
                EXPECT_EQ(shown, player) << c.name;
                break;
            case Shows::empty:
                EXPECT_TRUE(shown->subviews().empty()) << c.name;
                break;
        }
        if (!player) continue;
        EXPECT_EQ(player->player()->rate(), 0) << "no autoplay";
        thumbnail->play();
        EXPECT_EQ(thumbnail->mediaContainerView()->mediaView(), player);
        EXPECT_EQ(player->player()->rate(), 1);
        advance(2);
        thumbnail->showStillFrame();
        if (image) {
            EXPECT_EQ(thumbnail->mediaContainerView()->mediaView(), image);
            EXPECT_EQ(player->player()->rate(), 0);
            EXPECT_EQ(player->player()->currentTime(), 0);
        } else {
            EXPECT_EQ(player->player()->rate(), 1) << "without a still nothing changes";
        }
    }
}

TEST_F(OnboardingVideoTest, AFullWidthElementFramesALoopingPlayerItKeepsWithoutStartingIt) {
    addFile("clip_light");
    int finished = 0;
    FullWidthVideoElement element(clip, clip.size, 484, 384,
                                  StackedElementSharedProperties{std::nullopt, 400, 0.4, 0.6}, [&] { ++finished; });
    EXPECT_EQ(element.gravity(), NSStackView::Gravity::bottom);
    EXPECT_EQ(element.sharedProperties().fixedHeight, 400);
    EXPECT_FALSE(element.currentVideoPlayerView());

    const auto first = std::dynamic_pointer_cast<MediaContainerView>(element.makeView());
    ASSERT_TRUE(first);
    const auto player = element.currentVideoPlayerView();
    ASSERT_TRUE(player);
    EXPECT_EQ(first->mediaView(), player);
    EXPECT_TRUE(player->isLooping());
    EXPECT_EQ(player->player()->rate(), 0) << "the page starts it";
    NSWindow window(CGRect(0, 0, 600, 500), NSWindow::borderless);
    window.contentView()->addSubview(first);
    window.layoutIfNeeded();
    EXPECT_EQ(first->frame().size, (CGSize{484, 384}));

    player->player()->play();
    advance(6.1);
    EXPECT_EQ(finished, 1) << "the element's callback reaches its player";

    const auto second = element.makeView();
    EXPECT_NE(element.currentVideoPlayerView(), player) << "the last one made is kept";
    int later = 0;
    element.setVideoPlaybackDidFinishCallback([&] { ++later; });
    element.currentVideoPlayerView()->player()->play();
    advance(6.1);
    EXPECT_EQ(later, 1) << "a callback set after the view was made still reaches its player";
}

// The bundle's own placeholders, drawn at build time.
TEST(OnboardingAccessibilityVideoTest, PlaysInItsFrameLoopsAndSwapsFilesWithTheAppearance) {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    const OnboardingVideo& video = OnboardingVideo::accessibilityVentura();
    ASSERT_TRUE(video.url(false) && video.url(true));
    ASSERT_TRUE(video.stillFrame);
    EXPECT_EQ(video.stillFrame->size(), (CGSize{968, 768}));
    const auto player = VideoPlayerView::make(video, video.size, 484, 384, true);
    int passes = 0;
    player->setPlaybackDidFinishCallback([&] { ++passes; });
    const auto frame = MediaContainerView::make(player);
    NSWindow window(CGRect(0, 0, 600, 500), NSWindow::borderless);
    window.contentView()->addSubview(frame);
    window.layoutIfNeeded();
    EXPECT_EQ(player->playerLayer()->videoRect(), CGRect(0, 0, 484, 384));
    player->player()->seekToZero();
    player->player()->play();
    runtime.advance(fromSeconds(6.5));
    runtime.runUntilIdle();
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(player->player()->rate(), 1) << "looping";
    sim.desktop().setDarkMode(true);
    runtime.runUntilIdle();
    EXPECT_EQ(player->player()->currentItem()->url(), *video.url(true));
    EXPECT_EQ(player->player()->rate(), 1);
}

}  // namespace
}  // namespace quillet
