/*
 * Exercises the queue player, the looper and the player layer on files written to a temporary
 * folder. Time moves only through runtime.advance, so a six-second video plays to its end without
 * real waiting. Videos come from one helper that writes an empty file with an optional sidecar and
 * poster, and the checks compare positions, posted ends and rectangles with worked numbers.
 */
#include "platform/appkit/media/av_player.h"

#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <fstream>
#include <string>
#include <vector>

#include "platform/concurrency/clock.h"
#include "platform/sim/sim_test.h"
#include "platform/system/ns_notification_center.h"
#include "support/test_env.h"

namespace quillet {
namespace {

class AVPlayerTest : public sim::SimTest {
protected:
    // An empty placeholder with an optional sidecar text and an optional poster of that size.
    std::filesystem::path video(const std::string& name, std::optional<std::string> sidecar,
                                std::optional<CGSize> poster = std::nullopt) {
        const auto path = folder.path() / (name + ".mp4");
        // Opening the stream is enough to create the file. It can stay empty because the duration
        // and the picture come from the two files beside it.
        std::ofstream{path};
        // The suffix goes after the whole file name, giving v0.mp4.json and not v0.json.
        if (sidecar) std::ofstream(path.string() + ".json") << *sidecar;
        if (poster) {
            QImage image(int(poster->width), int(poster->height), QImage::Format_RGBA8888);
            image.fill(Qt::red);
            EXPECT_TRUE(image.save(QString::fromStdString(path.string() + ".png"), "PNG"));
        }
        return path;
    }
    // The items whose end was posted, in order.
    ObserverToken countEnds(std::vector<const void*>& ends) {
        // The callback holds a reference to `ends`, so the vector must outlive the registration.
        // Callers declare it before the token, which is therefore destroyed first.
        return NSNotificationCenter::defaultCenter().addObserver(
            std::string(AVPlayerItemDidPlayToEndTimeNotification), nullptr, nullptr,
            [&ends](const NSNotification& note) { ends.push_back(note.object); });
    }

    testing::TempDir folder;
};

TEST_F(AVPlayerTest, TheSidecarGivesTheDurationOnlyWhenItHoldsAPositiveFiniteNumber) {
    struct Case {
        std::optional<std::string> sidecar;
        double duration;
    };
    // The last eight rows must fall back to 10 s. 1e999 is among them because it lies beyond the
    // range of a double, about 1.8e308, and so gives no finite duration.
    const Case cases[] = {
        {R"({"duration": 6})", 6},
        {R"({"duration": 2.5})", 2.5},
        {std::nullopt, 10},
        {"not json", 10},
        {R"([6])", 10},
        {R"({"duration": 0})", 10},
        {R"({"duration": -3})", 10},
        {R"({"duration": "6"})", 10},
        {R"({"length": 6})", 10},
        {R"({"duration": 1e999})", 10},
    };
    int i = 0;
    for (const Case& c : cases) {
        // The running index gives each row its own files, so the row without a sidecar cannot pick
        // up one written for an earlier row.
        const AVPlayerItem item(video("v" + std::to_string(i++), c.sidecar));
        EXPECT_DOUBLE_EQ(item.duration(), c.duration) << c.sidecar.value_or("(none)");
        EXPECT_FALSE(item.poster()) << "no poster file";
    }
}

TEST_F(AVPlayerTest, PlayingOncePostsTheEndOnTheMediaClockAndPausesThere) {
    std::vector<const void*> ends;
    const auto token = countEnds(ends);
    const auto player = AVQueuePlayer::make();
    player->setActionAtItemEnd(AVQueuePlayer::ActionAtItemEnd::pause);
    const auto item = std::make_shared<AVPlayerItem>(video("once", R"({"duration": 6})"));
    player->replaceCurrentItem(item);
    // Seven seconds is more than the whole item, so an end would show here if the clock moved a
    // paused player.
    runtime.advance(fromSeconds(7));
    EXPECT_TRUE(ends.empty()) << "paused players do not move";
    EXPECT_EQ(player->currentTime(), 0);

    player->play();
    runtime.advance(fromSeconds(4));
    EXPECT_NEAR(player->currentTime(), 4, 1e-6);
    player->pause();
    runtime.advance(fromSeconds(10));
    EXPECT_TRUE(ends.empty()) << "the pause held the end back";
    // Four of the six seconds are played, so two remain however long the pause was: 1.9 s more
    // reaches 5.9, and the next 0.2 s crosses the end.
    player->play();
    runtime.advance(fromSeconds(1.9));
    EXPECT_TRUE(ends.empty());
    runtime.advance(fromSeconds(0.2));
    ASSERT_EQ(ends, std::vector<const void*>{item.get()});
    EXPECT_EQ(player->rate(), 0);
    // The position stops at the duration, not at the 6.1 s of play time that has passed by now.
    EXPECT_DOUBLE_EQ(player->currentTime(), 6);
    player->seekToZero();
    EXPECT_EQ(player->currentTime(), 0);
    // Seeking does not start a paused player, so no second end comes.
    runtime.advance(fromSeconds(10));
    EXPECT_EQ(ends.size(), 1u);

    // Seeking back while playing moves the end with it.
    player->play();
    runtime.advance(fromSeconds(5));
    // The end scheduled by play() was one second away. The new one lies six seconds after this
    // seek, between the checks at 5 s and 6.1 s.
    player->seekToZero();
    runtime.advance(fromSeconds(5));
    EXPECT_EQ(ends.size(), 1u);
    runtime.advance(fromSeconds(1.1));
    EXPECT_EQ(ends.size(), 2u);
}

TEST_F(AVPlayerTest, ALooperCountsEachPassAndKeepsPlayingUntilPausedOrGone) {
    std::vector<const void*> ends;
    const auto token = countEnds(ends);
    const auto player = AVQueuePlayer::make();
    player->setActionAtItemEnd(AVQueuePlayer::ActionAtItemEnd::pause);
    // The template is a temporary that is gone after this statement, so the looper has to play a
    // copy of its own.
    auto looper =
        std::make_unique<AVPlayerLooper>(player, AVPlayerItem(video("loop", R"({"duration": 2})", CGSize{8, 4})));
    std::vector<std::int64_t> counts;
    // Reading the count inside the callback also checks that it is raised before observers are
    // told; otherwise the list would start at 0.
    const auto observation =
        looper->observe("loopCount", [&](const std::string&) { counts.push_back(looper->loopCount()); });
    ASSERT_TRUE(player->currentItem());
    player->play();
    // With a 2 s item, passes finish at 2, 4 and 6 s, which leaves playback 0.5 s into the fourth.
    runtime.advance(fromSeconds(6.5));
    EXPECT_EQ(counts, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(player->rate(), 1) << "the looper overrides the pause at the end";
    EXPECT_NEAR(player->currentTime(), 0.5, 1e-6);
    EXPECT_EQ(ends.size(), 3u);

    player->pause();
    runtime.advance(fromSeconds(5));
    EXPECT_EQ(counts.size(), 3u);
    looper.reset();
    EXPECT_FALSE(player->currentItem()) << "its replica leaves the queue with it";
}

TEST_F(AVPlayerTest, ThePlayerLayerFitsThePosterAndShowsNothingWithoutOne) {
    struct Case {
        CGRect bounds;
        CGRect picture;
    };
    const auto player = AVQueuePlayer::make();
    AVPlayerLayer layer;
    layer.setFrame(CGRect(0, 0, 484, 384));
    EXPECT_EQ(layer.videoRect(), CGRect::zero()) << "no player";
    layer.setPlayer(player);
    player->replaceCurrentItem(std::make_shared<AVPlayerItem>(video("bare", std::nullopt)));
    EXPECT_EQ(layer.videoRect(), CGRect::zero()) << "no poster";

    player->replaceCurrentItem(std::make_shared<AVPlayerItem>(video("poster", std::nullopt, CGSize{968, 768})));
    ASSERT_TRUE(player->currentItem()->poster());
    // The first bounds are the poster at half size. In the second the height limits, so a width of
    // 484 is centred in 584 with 50 on either side. In the third the width limits, so a height of
    // 768 is centred in 968 with 100 above and below.
    for (const Case& c :
         {Case{CGRect(0, 0, 484, 384), CGRect(0, 0, 484, 384)}, Case{CGRect(0, 0, 584, 384), CGRect(50, 0, 484, 384)},
          Case{CGRect(0, 0, 968, 968), CGRect(0, 100, 968, 768)}}) {
        layer.setFrame(c.bounds);
        EXPECT_EQ(layer.videoRect(), c.picture) << c.bounds.width() << " x " << c.bounds.height();
    }
}

}  // namespace
}  // namespace quillet
