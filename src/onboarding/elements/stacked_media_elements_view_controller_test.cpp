/*
 * Builds pages of media rows and checks the elements they consist of, then plays a simulated video
 * through one row and counts its callbacks. describe turns a page into short words, so a whole
 * expected stack fits on one line of the case table. The playback test swaps the bundle's resource
 * folder for a temporary one and moves time by hand through runtime.
 */
#include "onboarding/elements/stacked_media_elements_view_controller.h"

#include <gtest/gtest.h>

#include <fstream>

#include "onboarding/elements/stacked_element_kinds.h"
#include "platform/concurrency/clock.h"
#include "platform/sim/sim_test.h"
#include "platform/system/bundle.h"
#include "support/test_env.h"

namespace quillet {
namespace {

using Row = StackedMediaElementsViewController::Row;

// The page's elements in words: "title", "subtitle", "spacer N" or "row".
std::vector<std::string> describe(const StackedElementsViewController& page) {
    std::vector<std::string> out;
    for (const auto& element : page.elements()) {
        if (const auto* spacer = dynamic_cast<const SpacerElement*>(element.get())) {
            out.push_back("spacer " + std::to_string(int(spacer->height)));
        } else if (dynamic_cast<const LabeledMediaRowElement*>(element.get())) {
            out.push_back("row");
        } else if (const auto* text = dynamic_cast<const TextElement*>(element.get())) {
            // Only the literal Title is told apart, so a page described here needs that title and
            // a different subtitle.
            out.push_back(text->attributedText.string() == "Title" ? "title" : "subtitle");
        } else {
            out.push_back("?");
        }
    }
    return out;
}

class StackedMediaTest : public sim::SimTest {};

TEST_F(StackedMediaTest, TheElementsAreTheTitleTheOptionalSubtitleAndTheRowsWithSpacers) {
    struct Case {
        std::optional<std::string> subtitle;
        std::size_t rows;
        std::vector<std::string> elements;
    };
    // A spacer of 40 closes the heading part even when no row follows; 24 separates title from
    // subtitle and row from row, so three rows need two spacers of 24.
    const Case cases[] = {
        {std::nullopt, 3, {"title", "spacer 40", "row", "spacer 24", "row", "spacer 24", "row"}},
        {"Sub", 1, {"title", "spacer 24", "subtitle", "spacer 40", "row"}},
        {std::nullopt, 0, {"title", "spacer 40"}},
    };
    for (const Case& c : cases) {
        const std::vector<Row> rows(c.rows, Row{LabeledMediaRowElement::Empty{}, "Some **text**"});
        StackedMediaElementsViewController page("Title", c.subtitle, rows);
        EXPECT_EQ(describe(page), c.elements);
        ASSERT_EQ(page.allMediaRowElements().size(), c.rows);
        EXPECT_FALSE(page.animationsEnabled());
        for (const auto& row : page.allMediaRowElements()) {
            EXPECT_EQ(row->sharedProperties(), kTextElementProperties);
            EXPECT_FALSE(row->gravity()) << "rows join the area before them";
        }
    }
}

TEST_F(StackedMediaTest, ARowCallsBackOncePerPlaybackUntilItsMediaViewIsDropped) {
    testing::TempDir folder;
    // The test folder replaces the whole resource path, so the colours have to come along with the
    // video.
    std::filesystem::copy(Bundle::main().resourcePath() / "colours", folder.path() / "colours");
    std::filesystem::create_directories(folder.path() / "Videos");
    const auto file = folder.path() / "Videos" / "row_light.mp4";
    // The video file is empty; its length of 3 seconds stands in the JSON beside it.
    std::ofstream{file};
    std::ofstream(file.string() + ".json") << R"({"duration": 3})";
    Bundle::setResourcePathForTesting(folder.path());

    {
        const auto element = std::make_shared<LabeledMediaRowElement>(
            LabeledMediaRowElement::Video{OnboardingVideo{"row", CGSize{968, 768}, std::nullopt}, false}, "Watch",
            kTextElementProperties);
        int finished = 0;
        element->setVideoPlaybackDidFinishCallback([&] { ++finished; });
        const auto row = element->makeView();
        ASSERT_TRUE(row);
        EXPECT_EQ(element->currentlyUsedView(), row);
        const auto media = element->mediaView();
        ASSERT_TRUE(media && media->videoPlayerView());

        // Each step of 3.1 seconds runs just past the 3 second end. The second pass shows that the
        // callback survives its first call.
        for (const int expected : {1, 2}) {
            media->play();
            runtime.advance(fromSeconds(3.1));
            runtime.runUntilIdle();
            EXPECT_EQ(finished, expected);
        }
        // The local media keeps the view alive, so it can still play after the element has let go
        // of it.
        element->setMediaView(nullptr);
        media->play();
        runtime.advance(fromSeconds(3.1));
        runtime.runUntilIdle();
        EXPECT_EQ(finished, 2) << "the hook went with the media view";
    }
    Bundle::setResourcePathForTesting(std::nullopt);
}

}  // namespace
}  // namespace quillet
