/*
 * Checks which model the page settles on, what it shows in each state and what it reports when it
 * ends. The fixture prepares the machine, the model repository and the server first, because the
 * page makes its choice in its constructor. Page and test share one repository, so a result can be
 * read from either side. The download tests start a download, look at the page while it is
 * pending, then wait and look again. Completing a page sends the analytics event whose attributes
 * are read back.
 */
#include "onboarding/pages/model_setup_onboarding_controller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "models/model_repository.h"
#include "onboarding/completed_onboarding_steps.h"
#include "onboarding/elements/stacked_element_kinds.h"
#include "onboarding/onboarding_services_test_support.h"
#include "onboarding/pages/model_page_test_support.h"
#include "onboarding/window/onboarding_window_controller_v2.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_progress_indicator.h"
#include "platform/appkit/ns_text_field.h"
#include "preferences/preferences_holder.h"

namespace quillet {
namespace {

using State = ModelSetupOnboardingController::State;

using testing::kGiB;

class ModelSetupPageTest : public testing::ModelPageTest {
protected:
    // Empty when no such event was recorded, so a test can assert it before reading an attribute.
    std::optional<AnalyticsAttributes> completedAttributes() {
        return attributesOf("ModelSetupOnboardingController.goForward");
    }
};

TEST_F(ModelSetupPageTest, SizesReadInGibibytesOrAsAFewGB) {
    struct Case {
        std::optional<std::int64_t> size;
        const char* text;
    };
    // 1610612736 is 1.5 times 1073741824, so the sizes count in binary gibibytes although the text
    // says GB; in decimal gigabytes it would read 1.6. The cast cuts 4509715660.8 bytes to a whole
    // number, too small a change to move the one decimal.
    for (const Case& c : {Case{1610612736, "1.5 GB"}, Case{static_cast<std::int64_t>(4.2 * kGiB), "4.2 GB"},
                          Case{std::nullopt, "a few GB"}}) {
        ModelSpec model;
        model.size = c.size;
        EXPECT_EQ(ModelSetupOnboardingController::modelSizeText(model), c.text);
    }
}

TEST_F(ModelSetupPageTest, TheModelThatFitsTheFreeSpaceWithTwoGibibytesToSpare) {
    const ModelSpec& ideal = candidate(0);
    const ModelSpec& smaller = candidate(1);
    ASSERT_TRUE(ideal.size && smaller.size);
    // The least free space at which the ideal model is still offered. The first two rows stand on
    // either side of this limit, so the page's comparison has to accept equality.
    const auto fits = static_cast<std::uint64_t>(*ideal.size) + 2 * kGiB;
    struct Row {
        const char* what;
        std::optional<std::uint64_t> free;
        const ModelSpec& offered;
    };
    for (const Row& row : {Row{"exactly the size and 2 GiB", fits, ideal}, Row{"one byte less", fits - 1, smaller},
                           Row{"free space unknown", std::nullopt, ideal}}) {
        SCOPED_TRACE(row.what);
        // Each row completes a page of its own; without the clearing, the attributes read below
        // could come from the row before.
        analytics.recorder().clear();
        mac("Apple M3 Max", 32, row.free);
        ModelSetupOnboardingController page(testing::onboardingServices());
        EXPECT_EQ(repository.defaultModel().key(), row.offered.key()) << "selected in the repository";
        EXPECT_EQ(page.downloadButton()->title(),
                  "Download AI Model (" + ModelSetupOnboardingController::modelSizeText(row.offered) + ")");
        const bool fellBack = row.offered.key() != ideal.key();
        // The notice exists only after a fallback. This has to be an ASSERT, since the next step
        // dereferences the element.
        ASSERT_EQ(page.suboptimalNoticeElement() != nullptr, fellBack);
        // The notice names the ideal model's own size, without the 2 GiB margin that the choice
        // adds to it.
        if (fellBack) {
            EXPECT_NE(page.suboptimalNoticeElement()->attributedText.string().find(
                          "requires " + ModelSetupOnboardingController::modelSizeText(ideal) + " of free disk space"),
                      std::string::npos);
        }
        // Skipping sends the event too, and a null completion is accepted.
        page.complete(true, nullptr);
        ASSERT_TRUE(completedAttributes());
        EXPECT_EQ(completedAttributes()->at("fellBackFromIdealModel"), AnalyticsValue(fellBack));
        EXPECT_EQ(completedAttributes()->at("selectedModelFullyQualifiedName"), AnalyticsValue(row.offered.key()));
    }
}

TEST_F(ModelSetupPageTest, TheGemmaNoticeOnlyForAGemma3Model) {
    struct Row {
        const char* chip;
        std::uint64_t memory;
        bool notice;
    };
    // Free space is the same in both rows, so only the chip and the memory can change the model
    // and with it the notice.
    for (const Row& row : {Row{"Apple M1", 8, true}, Row{"Apple M3 Max", 32, false}}) {
        SCOPED_TRACE(row.chip);
        mac(row.chip, row.memory, 100 * kGiB);
        ModelSetupOnboardingController page(testing::onboardingServices());
        bool found = false;
        // The page has no accessor for this notice, so it is looked for by its words among the
        // text elements.
        for (const auto& element : page.elements()) {
            if (const auto* text = dynamic_cast<const TextElement*>(element.get())) {
                found = found || text->attributedText.string().find("Gemma Terms of Use") != std::string::npos;
            }
        }
        EXPECT_EQ(found, row.notice) << repository.defaultModel().key();
    }
}

// The terms notice of a gemma3 model reads as a link and sits at the bottom of the page, under
// the download button, as on the update page; shown in the onboarding window.
TEST_F(ModelSetupPageTest, TheGemmaNoticeSitsAtTheBottomWithItsLinkInTheLinkColour) {
    // Shared ownership is needed here because the page is also handed to the window below.
    const auto page = std::make_shared<ModelSetupOnboardingController>(testing::onboardingServices());
    const TextElement* notice = nullptr;
    for (const auto& element : page->elements()) {
        const auto* text = dynamic_cast<const TextElement*>(element.get());
        if (text && text->attributedText.string().find("Gemma Terms of Use") != std::string::npos) notice = text;
    }
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->gravity(), NSStackView::Gravity::bottom);
    const auto& runs = notice->attributedText.runs();
    // The words before the link, the link itself and the words after it; the assertion guards the
    // indexing that follows.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[1].attributes.at(NSAttributedString::NSForegroundColorAttributeName),
              NSAttributedString::Value(*NSColor::system("link")));
    EXPECT_EQ(runs[0].attributes.at(NSAttributedString::NSForegroundColorAttributeName),
              NSAttributedString::Value(NSColor::secondaryLabelColor()))
        << "the rest in the secondary colour";

    const auto window = std::make_shared<OnboardingWindowControllerV2>(testing::onboardingServices());
    window->setViewControllers({page});
    window->showWindow(nullptr);
    // Frames can be compared only after the queued work has run and the layout has been forced.
    runtime.runUntilIdle();
    window->window()->layoutIfNeeded();
    const auto bottom = page->stackView()->views(NSStackView::Gravity::bottom);
    ASSERT_EQ(bottom.size(), 1u) << "the notice alone";
    // Converting to a null view gives window coordinates, which puts both frames on one scale.
    // There y grows upwards, so the notice lies below the button when its maxY is less than the
    // button's minY.
    const CGRect noticeFrame = bottom.front()->convertTo(bottom.front()->bounds(), nullptr);
    const CGRect buttonFrame = page->downloadButton()->convertTo(page->downloadButton()->bounds(), nullptr);
    EXPECT_LT(noticeFrame.maxY(), buttonFrame.minY() - 40) << "well under the button";
    EXPECT_LT(noticeFrame.minY(), OnboardingWindowControllerV2::kBottomBarHeight + 40) << "near the page's bottom";
    window->close();
    runtime.runUntilIdle();
}

TEST_F(ModelSetupPageTest, AModelAlreadyOnDiskOpensTheDoneStateWithNothingToPress) {
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // repository is asked about its models again.
    std::ofstream(candidate(4).filePath()) << "gguf";
    repository.forgetAvailableModels();
    ModelSetupOnboardingController page(testing::onboardingServices());
    EXPECT_EQ(page.state(), State::downloaded);
    EXPECT_EQ(page.introTextField()->stringValue(),
              "All set! The AI model is ready, and Quillet will now show completions.");
    EXPECT_TRUE(page.downloadButton()->isHidden());
    EXPECT_EQ(page.downloadButton()->keyEquivalent(), "");
    EXPECT_TRUE(page.progressIndicator()->isHidden());
    EXPECT_TRUE(page.forwardButtonEnabled());
    EXPECT_TRUE(page.shouldGoForward());
    // With the model present there is no download to follow, so the page holds no observation from
    // the start.
    EXPECT_FALSE(page.isObserving());
}

TEST_F(ModelSetupPageTest, TheDownloadShowsItsProgressAndTheDoneStateByItself) {
    // The reply is held back until server.release(), which gives the test time to check the
    // downloading state.
    serve(candidate(4), true);
    ModelSetupOnboardingController page(testing::onboardingServices());
    ASSERT_EQ(page.state(), State::needsDownload);
    EXPECT_EQ(page.introTextField()->stringValue(), "We need to download an AI model in order to show completions.");
    EXPECT_EQ(page.downloadButton()->keyEquivalent(), "\r") << "Return downloads";
    EXPECT_FALSE(page.forwardButtonEnabled());
    EXPECT_FALSE(page.shouldGoForward());
    // Taken before the state changes, to show later that replacing the text keeps its attributes.
    const auto styled = page.introTextField()->attributedStringValue().attributesAt(0);

    page.downloadButton()->performClick();
    EXPECT_EQ(page.state(), State::downloading);
    EXPECT_TRUE(page.downloadButton()->isHidden());
    EXPECT_EQ(page.downloadButton()->keyEquivalent(), "") << "the forward button has Return now";
    EXPECT_FALSE(page.progressIndicator()->isHidden());
    EXPECT_EQ(page.progressIndicator()->doubleValue(), 0);
    EXPECT_TRUE(page.forwardButtonEnabled()) << "the person may go on while it downloads";
    EXPECT_TRUE(page.introTextField()->stringValue().starts_with("Downloading the AI model."));
    EXPECT_EQ(page.introTextField()->attributedStringValue().attributesAt(0), styled) << "the body style kept";
    // The same task object after the second call proves that no other download took its place;
    // startModelDownload acts in needsDownload only.
    const auto running = repository.downloadTask;
    page.startModelDownload();
    EXPECT_EQ(repository.downloadTask, running) << "a second press while downloading does nothing";

    server.release();
    // The reports come from another thread through the main queue, so the page changes only while
    // this wait lets that queue run.
    ASSERT_TRUE(waitForDownload());
    EXPECT_EQ(page.progressIndicator()->doubleValue(), 1) << "reported from the network thread, set on the main queue";
    EXPECT_EQ(page.state(), State::downloaded) << "without a press";
    EXPECT_TRUE(page.progressIndicator()->isHidden());
    EXPECT_FALSE(page.isObserving());
    // Completing without skipping reports the final state and also records the page's typeName
    // among the completed steps.
    page.complete(false, nullptr);
    EXPECT_EQ(completedAttributes()->at("modelState"), AnalyticsValue("downloaded"));
    EXPECT_EQ(completedAttributes()->at("modelDownloaded"), AnalyticsValue(true));
    EXPECT_TRUE(completedOnboardingSteps(MainAppPreferences::sharedInstance()).count(page.typeName()));
}

TEST_F(ModelSetupPageTest, AnErrorBringsTheButtonBackWithTheRepositorysWordsAndASecondPressClearsThem) {
    serve(candidate(4), false, 404);
    ModelSetupOnboardingController page(testing::onboardingServices());
    page.startModelDownload();
    // Still downloading although the server answers at once with 404: the error report has to pass
    // through the main queue, which has not run yet.
    ASSERT_EQ(page.state(), State::downloading);
    ASSERT_TRUE(waitForDownload());
    ASSERT_TRUE(repository.lastDownloadErrorMessage);
    EXPECT_EQ(page.state(), State::needsDownload);
    EXPECT_EQ(page.downloadErrorMessage(), repository.lastDownloadErrorMessage);
    EXPECT_EQ(page.introTextField()->stringValue(), *repository.lastDownloadErrorMessage) << "as plain text";
    EXPECT_FALSE(page.downloadButton()->isHidden());
    EXPECT_EQ(page.downloadButton()->keyEquivalent(), "\r");
    EXPECT_FALSE(page.forwardButtonEnabled());

    // Starting again drops the old message straight away, before the second request has an
    // outcome. The server then counts two arrivals, so the retry really went out.
    page.startModelDownload();
    EXPECT_EQ(page.state(), State::downloading);
    EXPECT_EQ(page.downloadErrorMessage(), std::nullopt);
    ASSERT_TRUE(waitForDownload());
    EXPECT_EQ(server.arrivals(), 2) << "a new download";
}

TEST_F(ModelSetupPageTest, AChosenModelMissingFromTheListLeavesTheSelection) {
    const std::string before = candidate(3).key();
    // Starting from candidate(3) makes both outcomes visible: the unknown key must leave it in
    // place, and the known key must replace it with candidate(4).
    ModelRepository::setStoredSelectedModel(before);
    EXPECT_FALSE(ModelSetupOnboardingController::selectModelWithKey(ModelRepository::shared(), "no-such-model:at-all"));
    EXPECT_EQ(ModelRepository::storedSelectedModel(), before) << "not the list's first entry";
    EXPECT_TRUE(ModelSetupOnboardingController::selectModelWithKey(ModelRepository::shared(), candidate(4).key()));
    EXPECT_EQ(ModelRepository::storedSelectedModel(), candidate(4).key());
}

}  // namespace
}  // namespace quillet
