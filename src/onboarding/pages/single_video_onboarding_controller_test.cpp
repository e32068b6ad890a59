#include "onboarding/pages/single_video_onboarding_controller.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "onboarding/elements/stacked_element_kinds.h"
#include "platform/concurrency/clock.h"
#include "platform/sim/sim_test.h"
#include "platform/system/bundle.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using Criterion = SingleVideoOnboardingController::ForwardButtonEnablingCriterion;

// The window's side: records each bracket and the forward state the page shows inside it.
class ButtonStates final : public OnboardingWindowControllerV2ElementDelegate {
public:
    explicit ButtonStates(const StackedElementsViewController* page) : page_(page) {}
    void willChangeButtonStates() override { log.push_back("will"); }
    void didChangeButtonStates() override {
        log.push_back(page_->forwardButtonEnabled() ? "did enabled" : "did disabled");
    }
    void willChangeForwardButtonTitle() override {}
    void didChangeForwardButtonTitle() override {}
    void performForwardAction(const void*) override {}
    std::vector<std::string> log;

private:
    const StackedElementsViewController* page_;
};

// A bundle with the real colours and a video "clip" of 4 s in both appearances.
class SingleVideoTest : public sim::SimTest {
protected:
    void SetUp() override {
        std::filesystem::copy(Bundle::main().resourcePath() / "colours", folder.path() / "colours");
        std::filesystem::create_directories(folder.path() / "Videos");
        for (const char* name : {"clip_light", "clip_dark"}) {
            const auto file = folder.path() / "Videos" / (std::string(name) + ".mp4");
            std::ofstream{file};
            std::ofstream(file.string() + ".json") << R"({"duration": 4})";
        }
        Bundle::setResourcePathForTesting(folder.path());
    }
    void TearDown() override { Bundle::setResourcePathForTesting(std::nullopt); }

    std::shared_ptr<SingleVideoOnboardingController> make(Criterion criterion) {
        video = std::make_shared<FullWidthVideoElement>(OnboardingVideo{"clip", CGSize{968, 768}, std::nullopt},
                                                        CGSize{968, 768}, 484, 384, kTextElementProperties);
        auto page = std::make_shared<SingleVideoOnboardingController>(
            video, StackedElements{TextElement::title("Watch this", NSStackView::Gravity::top)}, criterion);
        states = std::make_shared<ButtonStates>(page.get());
        page->setDelegate(states);
        page->view();
        return page;
    }
    void advance(double seconds) {
        runtime.advance(fromSeconds(seconds));
        runtime.runUntilIdle();
    }

    testing::TempDir folder;
    std::shared_ptr<FullWidthVideoElement> video;
    std::shared_ptr<ButtonStates> states;
};

TEST_F(SingleVideoTest, ForwardOpensAtOnceAfterItsDelayOrAfterThePlayback) {
    struct Case {
        const char* name;
        Criterion criterion;
        // Seconds after becoming current at which forward is still refused, and then allowed.
        double refusedAt;
        double allowedAt;
    };
    const Case cases[] = {
        {"at once", Criterion::enableImmediately(), -1, 0},
        {"after 3 s", Criterion::enableAfterDelay(3), 2.9, 3.1},
        {"after the playback", Criterion::enableAfterPlaybackFinished(), 3.9, 4.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = make(c.criterion);
        const bool atOnce = c.refusedAt < 0;
        EXPECT_EQ(page->forwardButtonEnabled(), atOnce);
        page->didBecomeCurrent();
        ASSERT_TRUE(video->currentVideoPlayerView());
        EXPECT_EQ(video->currentVideoPlayerView()->player()->rate(), 1) << "the video starts with the page";
        if (!atOnce) {
            advance(c.refusedAt);
            EXPECT_FALSE(page->shouldGoForward());
            EXPECT_FALSE(page->forwardButtonEnabled());
            EXPECT_TRUE(states->log.empty());
        }
        advance(c.allowedAt - std::max(c.refusedAt, 0.0));
        EXPECT_TRUE(page->shouldGoForward());
        EXPECT_TRUE(page->forwardButtonEnabled());
        const std::vector<std::string> told =
            atOnce ? std::vector<std::string>() : std::vector<std::string>{"will", "did enabled"};
        EXPECT_EQ(states->log, told);
        // Once met, for the life of the page: later passes and visits tell nothing more.
        page->didBecomeCurrent();
        advance(10);
        EXPECT_EQ(states->log.size(), atOnce ? 0u : 2u);
    }
}

TEST_F(SingleVideoTest, BecomingCurrentAgainRestartsTheVideoAndALateDelayDoesNothing) {
    auto page = make(Criterion::enableAfterDelay(3));
    page->didBecomeCurrent();
    advance(2.5);
    const auto& player = video->currentVideoPlayerView()->player();
    EXPECT_NEAR(player->currentTime(), 2.5, 1e-6);
    page->didBecomeCurrent();
    EXPECT_EQ(player->currentTime(), 0);
    EXPECT_EQ(player->rate(), 1);
    page.reset();
    advance(5);  // the delay fires after the page went
    SUCCEED();

    EXPECT_EQ(Criterion::enableAfterDelay(3), Criterion::enableAfterDelay(3));
    EXPECT_NE(Criterion::enableAfterDelay(3), Criterion::enableAfterDelay(2));
    EXPECT_NE(Criterion::enableImmediately(), Criterion::enableAfterPlaybackFinished());
}

}  // namespace
}  // namespace quillet
