/*
 * Runs the page in a real window on simulated time and checks rows, plates and players at chosen
 * moments. The fixture points the bundle at a temporary folder with two short videos, show() lays
 * a page out, and advance() moves the clock and runs what came due. The steps are placed just
 * before or after a limit: activation at 0.3 s, plates settled 0.6 s later, then 2 s of video or 3
 * s of still.
 */
#include "onboarding/pages/video_list_onboarding_controller.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/appkit/ns_window.h"
#include "platform/concurrency/clock.h"
#include "platform/sim/sim_test.h"
#include "platform/system/bundle.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using Row = StackedMediaElementsViewController::Row;
using Video = LabeledMediaRowElement::Video;

// A bundle of the real colours and two videos of 2 s, "first" and "second", each with a still;
// the page under test is shown in a window of the onboarding's page size.
class VideoListTest : public sim::SimTest {
protected:
    void SetUp() override {
        // The colours are copied while Bundle::main() still points at the real resources; the
        // redirect has to come last.
        std::filesystem::copy(Bundle::main().resourcePath() / "colours", folder.path() / "colours");
        std::filesystem::create_directories(folder.path() / "Videos");
        for (const char* name : {"first", "second"}) {
            const auto file = folder.path() / "Videos" / (std::string(name) + "_light.mp4");
            // The video file itself stays empty; the JSON file beside it supplies the duration.
            std::ofstream{file};
            std::ofstream(file.string() + ".json") << R"({"duration": 2})";
        }
        Bundle::setResourcePathForTesting(folder.path());
    }
    // The override is static and would otherwise carry over into later tests, pointing at a
    // deleted folder.
    void TearDown() override { Bundle::setResourcePathForTesting(std::nullopt); }

    static NSImage still() {
        // Four pixels of 4 bytes make a row of 16 bytes, and four rows make the 64 bytes given.
        return NSImage(*CGImage::make(4, 4, 16, Bytes(64, 0x80), CGImageAlphaInfo::premultipliedLast), CGSize{4, 4});
    }
    static Row videoRow(const char* name) {
        return Row{Video{OnboardingVideo{name, CGSize{968, 768}, still()}, false}, std::string("Watch ") + name};
    }
    std::shared_ptr<VideoListOnboardingController> show(const std::vector<Row>& rows) {
        auto page = std::make_shared<VideoListOnboardingController>("Title", "Subtitle", rows);
        page->view()->setFrame(CGRect(0, 0, 880, 580));
        window.setContentView(page->view());
        window.orderFront(nullptr);
        // Layout has to be done before a row is activated, because the plates take their frames
        // from the rows' positions.
        window.layoutIfNeeded();
        runtime.runUntilIdle();
        return page;
    }
    void advance(double seconds) {
        runtime.advance(fromSeconds(seconds));
        // Tasks that came due, and those they enqueue for now, run before the test looks at the
        // result.
        runtime.runUntilIdle();
    }
    // The expected plate frame: the view's bounds in the root view's coordinates, grown by `grow`
    // on each side, 12 for a row and 2 for a thumbnail. The const_cast is there because view() is
    // not const.
    static CGRect inRoot(const VideoListOnboardingController& page, NSView& view, CGFloat grow) {
        return view.convertTo(view.bounds(), const_cast<VideoListOnboardingController&>(page).view().get())
            .insetBy(-grow, -grow);
    }
    // For rows with a video only, as the player is dereferenced unchecked. 1 means playing and 0
    // stopped.
    static double rateOf(const LabeledMediaRowElement& row) {
        return row.mediaView()->videoPlayerView()->player()->rate();
    }

    testing::TempDir folder;
    NSWindow window{CGRect(100, 100, 880, 580), NSWindow::titled};
};

// Follows the whole chain through video, still and video, so that both kinds of hand-over occur,
// and checks that forward opens only after the second video.
TEST_F(VideoListTest, RowsActivateOneAfterAnotherAndForwardWaitsForEveryVideo) {
    const auto page = show({videoRow("first"), Row{still(), "A still"}, videoRow("second")});
    const auto& rows = page->allMediaRowElements();
    EXPECT_FALSE(page->hasPlayedAllMandatoryVideos());
    EXPECT_EQ(page->highlighterBackgroundLayer()->opacity(), 0);
    EXPECT_EQ(page->highlighterBackgroundLayer()->frame(), CGRect::zero());

    page->didBecomeCurrent();
    const auto& sublayers = page->view()->layer()->sublayers();
    ASSERT_GE(sublayers.size(), 3u);
    // Counted from the end, since the layers of the page's own subviews may come before the
    // plates.
    EXPECT_EQ(sublayers[sublayers.size() - 3], page->highlighterBackgroundLayer());
    EXPECT_EQ(sublayers[sublayers.size() - 2], page->currentFocusLayer());
    EXPECT_EQ(sublayers.back(), page->nextFocusLayer());
    advance(0.29);
    EXPECT_FALSE(rows[0]->currentlyUsedView()->layer()->transitionForKey("fadeIn")) << "not before 0.3 s";

    // A copy of the pointer, taken before the activation, so that it keeps naming the same plate
    // after the roles swap.
    const auto movingFocus = page->nextFocusLayer();
    advance(0.02);
    const auto& active = rows[0]->currentlyUsedView()->layer();
    ASSERT_TRUE(active->transitionForKey("fadeIn"));
    EXPECT_EQ(active->transitionForKey("fadeIn")->duration, 0.8);
    EXPECT_EQ(active->opacity(), 1);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_TRUE(rows[i]->currentlyUsedView()->layer()->transitionForKey("fadeOut")) << i;
        EXPECT_EQ(rows[i]->currentlyUsedView()->layer()->opacity(), 0.5F) << i;
    }
    EXPECT_EQ(page->highlighterBackgroundLayer()->frame(), inRoot(*page, *rows[0]->currentlyUsedView(), 12))
        << "placed at the row at once, not slid in";
    EXPECT_FALSE(page->highlighterBackgroundLayer()->animationForKey("frame"));
    // The thumbnail's corner radius of 10 plus the row margin of 12; the focus plate below gets 10
    // plus 2.
    EXPECT_EQ(page->highlighterBackgroundLayer()->cornerRadius(), 22);
    EXPECT_EQ(movingFocus->frame(), inRoot(*page, *rows[0]->mediaView(), 2));
    EXPECT_FALSE(movingFocus->animationForKey("frame")) << "it fades in where it stays";
    EXPECT_EQ(movingFocus->cornerRadius(), 12);
    EXPECT_EQ(rateOf(*rows[0]), 0) << "the video waits for the plates";

    // The clock goes from 0.31 to 0.92 s, just past the end of the cross-fade at 0.9 s, when the
    // video starts.
    advance(0.61);
    EXPECT_EQ(page->currentFocusLayer(), movingFocus) << "the plates swapped";
    EXPECT_EQ(movingFocus->presentation().opacity, 0.5F);
    EXPECT_EQ(page->nextFocusLayer()->presentation().opacity, 0);
    EXPECT_EQ(rows[0]->mediaView()->mediaContainerView()->mediaView(), rows[0]->mediaView()->videoPlayerView());
    EXPECT_EQ(rateOf(*rows[0]), 1);
    EXPECT_FALSE(page->shouldGoForward()) << "no entrance runs, yet the videos were not watched";

    // The video runs from 0.9 to 2.9 s, so at 2.92 s the second row has been active for only 0.02
    // s and the plate has hardly moved.
    advance(2);
    EXPECT_TRUE(rows[1]->currentlyUsedView()->layer()->transitionForKey("fadeIn")) << "the still's row is next";
    EXPECT_EQ(page->highlighterBackgroundLayer()->frame(), inRoot(*page, *rows[1]->currentlyUsedView(), 12));
    const CGRect from = inRoot(*page, *rows[0]->currentlyUsedView(), 12);
    EXPECT_NEAR(page->highlighterBackgroundLayer()->presentation().frame.minY(), from.minY(), 10)
        << "it slides from the row before";
    advance(0.3);
    const CGRect sliding = page->highlighterBackgroundLayer()->presentation().frame;
    // The y axis points up, so a lower row has a smaller minY and the sliding plate lies between
    // the two values.
    EXPECT_LT(sliding.minY(), from.minY());
    EXPECT_GT(sliding.minY(), page->highlighterBackgroundLayer()->frame().minY());
    EXPECT_FALSE(page->hasPlayedAllMandatoryVideos());
    // The still's plates settle at 3.5 s and its 3 s count from there, so the hand-over is due at
    // 6.5 s; the clock now reads 6.53 s.
    advance(0.31 + VideoListOnboardingController::kStillRowDuration);
    EXPECT_TRUE(rows[2]->currentlyUsedView()->layer()->transitionForKey("fadeIn")) << "the still hands over";
    advance(0.61);
    EXPECT_EQ(rateOf(*rows[2]), 1);
    // The last video starts at 7.1 s and ends at 9.1 s, just before the 9.14 s reached here.
    advance(2);
    EXPECT_TRUE(page->hasPlayedAllMandatoryVideos());
    EXPECT_TRUE(page->shouldGoForward());
    EXPECT_EQ(rows[2]->currentlyUsedView()->layer()->opacity(), 1) << "the last row stays active";
}

TEST_F(VideoListTest, ActivatingTheSameRowAgainSwapsTheFocusPlatesAndRestartsTheVideo) {
    const auto page = show({videoRow("first"), videoRow("second")});
    const auto& row = page->allMediaRowElements()[0];
    page->didBecomeCurrent();
    // Stops at 1.91 s, about one second into a video that started at 0.9 s and would end at 2.9 s.
    advance(0.3 + 0.61 + 1);
    const CGRect plate = page->highlighterBackgroundLayer()->frame();
    const auto visible = page->currentFocusLayer();
    const auto hidden = page->nextFocusLayer();
    EXPECT_GT(row->mediaView()->videoPlayerView()->player()->currentTime(), 0.9);

    page->activateRow(row);
    EXPECT_EQ(page->highlighterBackgroundLayer()->frame(), plate) << "the plate stays";
    // The background plate has nowhere to go, but the focus plates still trade places, which shows
    // that activation does not skip a row that is already active.
    EXPECT_EQ(hidden->frame(), visible->frame()) << "the invisible plate moves to the same place";
    advance(0.61);
    EXPECT_EQ(page->currentFocusLayer(), hidden);
    EXPECT_EQ(hidden->presentation().opacity, 0.5F);
    EXPECT_EQ(visible->presentation().opacity, 0);
    // Playback restarted at about 2.51 s and the clock reads 2.52 s. Without the restart the
    // position would be near 1.6 s.
    EXPECT_LT(row->mediaView()->videoPlayerView()->player()->currentTime(), 0.1) << "from the start again";
    EXPECT_EQ(rateOf(*row), 1);
    page->activateRow(nullptr);
    EXPECT_EQ(page->currentFocusLayer(), hidden) << "none does nothing";
}

// Covers three cases on one page: leaving during playback, leaving before the first activation,
// and a return that must not slide the plate from its old place.
TEST_F(VideoListTest, LeavingStopsEverythingAndComingBackPlacesThePlateWithoutSliding) {
    const auto page = show({videoRow("first"), videoRow("second")});
    const auto& rows = page->allMediaRowElements();
    page->didBecomeCurrent();
    advance(0.3 + 0.61 + 1);
    ASSERT_EQ(rateOf(*rows[0]), 1);

    page->willResignCurrent();
    for (const auto& row : rows) {
        // Holds for the second row too, though its video was never started.
        EXPECT_EQ(rateOf(*row), 0);
        EXPECT_EQ(row->mediaView()->videoPlayerView()->player()->currentTime(), 0);
        EXPECT_EQ(row->mediaView()->mediaContainerView()->mediaView(), row->mediaView()->stillFrameImageView());
        EXPECT_TRUE(row->currentlyUsedView()->layer()->transitionForKey("fadeOut"));
        EXPECT_EQ(row->currentlyUsedView()->layer()->opacity(), 0.5F);
    }
    EXPECT_EQ(page->currentFocusLayer()->opacity(), 0);
    EXPECT_EQ(page->nextFocusLayer()->opacity(), 0);
    EXPECT_EQ(page->highlighterBackgroundLayer()->opacity(), 0);
    // The layer's own opacity is already 0, while the presentation shows the value still
    // animating.
    EXPECT_GT(page->highlighterBackgroundLayer()->presentation().opacity, 0) << "fading out";
    EXPECT_NE(page->highlighterBackgroundLayer()->frame(), CGRect::zero());
    // Longer than Core Animation's default of 0.25 s, which applies because this fade sets no
    // duration.
    advance(0.3);
    EXPECT_EQ(page->highlighterBackgroundLayer()->frame(), CGRect::zero()) << "reset once faded";
    // Long enough for the first video to have ended and the second to have started, had the chain
    // gone on.
    advance(5);
    EXPECT_EQ(rateOf(*rows[1]), 0) << "the chain stopped with the page";

    // Left before the first activation: nothing starts.
    page->didBecomeCurrent();
    // Leaving changes the visit number, so the activation due at 0.3 s finds a mismatch and
    // returns.
    page->willResignCurrent();
    advance(1);
    EXPECT_EQ(page->highlighterBackgroundLayer()->frame(), CGRect::zero());

    page->didBecomeCurrent();
    advance(0.31);
    EXPECT_EQ(page->highlighterBackgroundLayer()->frame(), inRoot(*page, *rows[0]->currentlyUsedView(), 12));
    EXPECT_FALSE(page->highlighterBackgroundLayer()->animationForKey("frame")) << "placed at its row, not slid";
    const auto& layer = rows[0]->currentlyUsedView()->layer();
    const auto fading = layer->runningTransition();
    ASSERT_TRUE(fading && fading->before) << "fading in from its dimmed rendering";
    // The activation came at 0.3 s, so 0.01 s of the 0.8 s fade has passed, a progress of about
    // 0.0125.
    EXPECT_LT(fading->progress, 0.05);
    EXPECT_EQ(layer->opacity(), 1);
    advance(1);
    EXPECT_FALSE(layer->runningTransition());
}

TEST_F(VideoListTest, APageWithoutVideosMayGoOnAtOnceAndOneWithoutRowsOnlyShowsItsPlates) {
    // Neither a still nor an empty medium is a video, so the page counts as fully watched when it
    // is built.
    const auto stills = show({Row{still(), "One"}, Row{LabeledMediaRowElement::Empty{}, "Two"}});
    EXPECT_TRUE(stills->hasPlayedAllMandatoryVideos());
    EXPECT_TRUE(stills->shouldGoForward());

    const auto empty = show({});
    EXPECT_TRUE(empty->hasPlayedAllMandatoryVideos());
    empty->didBecomeCurrent();
    advance(1);
    EXPECT_EQ(empty->highlighterBackgroundLayer()->frame(), CGRect::zero()) << "nothing activated";
    // With no rows there are no other sublayers, so the count is exactly the background plate and
    // the two focus plates.
    EXPECT_EQ(empty->view()->layer()->sublayers().size(), 3u);
    // Leaving has to work as well when no row was ever highlighted and the plates are still
    // invisible.
    empty->willResignCurrent();
    advance(1);
    EXPECT_EQ(empty->highlighterBackgroundLayer()->opacity(), 0);
}

}  // namespace
}  // namespace quillet
