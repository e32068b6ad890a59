/*
 * Drives the page through a simulated Mac, model repository and download server, mostly inside a
 * real onboarding window controller. The fixture stores a model other than the recommended one, so
 * the page is offered by default. Tests then vary the files on disk, the hardware or the server's
 * answer and check the page's state, texts and stored selection. A recurring check is which button
 * answers Return, on this page and on the one after it. Queued work and page transitions advance
 * only when a test runs them, so settle() or waitForDownload() has to come before checks that
 * depend on them.
 */
#include "onboarding/pages/recommended_model_update_controller.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "onboarding/elements/stacked_element_kinds.h"
#include "onboarding/onboarding_services_test_support.h"
#include "onboarding/pages/inline_prediction_disable_controller.h"
#include "onboarding/pages/model_page_test_support.h"
#include "onboarding/pages/model_setup_onboarding_controller.h"
#include "onboarding/window/onboarding_test_pages.h"
#include "onboarding/window/onboarding_window_controller_v2.h"
#include "onboarding/window/onboarding_window_test_support.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_page_controller.h"
#include "platform/appkit/ns_progress_indicator.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/events/key_codes.h"
#include "platform/system/user_defaults.h"
#include "preferences/system/inline_prediction_setting.h"

namespace quillet {
namespace {

using State = RecommendedModelUpdateController::State;
using testing::kGiB;

// The recommended model of the fixture's Mac (an M1 with 8 GiB) is the smallest candidate, while
// the person uses another.
class RecommendedModelPageTest : public testing::ModelPageTest {
protected:
    void SetUp() override {
        ModelPageTest::SetUp();
        // Comes after the base set-up and differs from candidate(4), the recommended one. With
        // equal keys makeIfNeeded() would return no page.
        ModelRepository::setStoredSelectedModel(candidate(3).key());
    }
    // The page in the onboarding window, as What's New shows it.
    std::shared_ptr<RecommendedModelUpdateController> open() {
        NSApplication::shared().activate(true);
        auto page = RecommendedModelUpdateController::makeIfNeeded(testing::onboardingServices());
        // Passed on as null, so that the calling test fails at its own assertion instead of
        // opening an empty window.
        if (!page) return nullptr;
        controller = std::make_shared<OnboardingWindowControllerV2>(testing::onboardingServices());
        controller->setViewControllers({page});
        controller->showWindow(nullptr);
        settle();
        return page;
    }
    // Lets a page transition run its full length and then drains the queued work. Until then the
    // shown page may not have become current, and Return may still be with the other button.
    void settle() {
        runtime.advance(fromSeconds(NSPageController::kTransitionDuration));
        runtime.runUntilIdle();
    }
    // Which visible buttons carry Return: "main", "forward", both or none.
    std::string returnOwners(const RecommendedModelUpdateController& page) const {
        // Looks only at buttons that could answer, so a key equivalent left on a hidden or
        // disabled button does not count. If both carried Return the result would be
        // "main+forward", which no test accepts.
        std::string owners;
        const auto carries = [](const NSButton& button) {
            return !button.isHidden() && button.isEnabled() && button.keyEquivalent() == "\r";
        };
        if (carries(*page.mainButton())) owners += "main";
        if (carries(*controller->forwardButton)) owners += owners.empty() ? "forward" : "+forward";
        return owners;
    }
    void TearDown() override {
        // The window closes and its pending work runs while the base fixture still stands. Some
        // tests never open a window, hence the check.
        if (controller) controller->close();
        runtime.runUntilIdle();
        ModelPageTest::TearDown();
    }
    // Kept in the fixture so that TearDown() can close the window even after a failed assertion.
    // returnOwners() dereferences it and needs an open window.
    std::shared_ptr<OnboardingWindowControllerV2> controller;
};

TEST_F(RecommendedModelPageTest, OfferedOnlyWhileTheModelInUseIsNotTheRecommendedOne) {
    EXPECT_TRUE(RecommendedModelUpdateController::makeIfNeeded(testing::onboardingServices()));
    // Storing the recommended key is enough to withdraw the offer, although no model file was
    // written.
    ModelRepository::setStoredSelectedModel(candidate(4).key());
    EXPECT_FALSE(RecommendedModelUpdateController::makeIfNeeded(testing::onboardingServices()));
}

TEST_F(RecommendedModelPageTest, AModelOnDiskIsSelectedAtOnce) {
    // A small file at the model's path makes it count as downloaded. It was not written through
    // the repository, which is therefore told to forget its list before the page opens.
    std::ofstream(candidate(4).filePath()) << "gguf";
    repository.forgetAvailableModels();
    const auto page = open();
    ASSERT_TRUE(page);
    EXPECT_EQ(page->mainButton()->title(), "Select Recommended Model");
    EXPECT_EQ(controller->forwardButton->title(), "Skip");
    EXPECT_EQ(returnOwners(*page), "main");
    // No queued work is run between the click and the checks: selecting a model already on disk
    // completes within the action itself.
    page->mainButton()->performClick();
    EXPECT_EQ(page->state(), State::actionCompleted);
    EXPECT_EQ(ModelRepository::storedSelectedModel(), candidate(4).key());
    EXPECT_EQ(page->introTextField()->stringValue(), "Great choice! Quillet is now ready to use the new model.");
    EXPECT_TRUE(page->progressIndicator()->isHidden());
    // The page gives no title once it is completed, so the text must come from the window.
    EXPECT_NE(controller->forwardButton->title(), "Skip") << "the window's own title";
    EXPECT_EQ(returnOwners(*page), "forward");
}

// The two rows separate the two kinds of shortage. With 4 GiB of memory and 100 GiB free the
// download is still offered with a note; with 8 GiB of memory and 1 GiB free the button goes and
// the intro explains why.
TEST_F(RecommendedModelPageTest, AMemoryWarningKeepsTheButtonAndADiskShortfallHidesIt) {
    struct Row {
        const char* what;
        std::uint64_t memoryGiB;
        std::uint64_t free;
        bool button;
        std::string warningStart;
    };
    for (const Row& row : {
             Row{"memory below what the model needs", 4, 100 * kGiB, true,
                 "It is possible that your system does not have enough system memory for this model. You can skip"},
             Row{"no room on disk", 8, kGiB, false, ""},
         }) {
        SCOPED_TRACE(row.what);
        // Set before open(), because the page reads the hardware while it is being built.
        mac("Apple M1", row.memoryGiB, row.free);
        const auto page = open();
        ASSERT_TRUE(page);
        EXPECT_EQ(!page->mainButton()->isHidden(), row.button);
        EXPECT_EQ(page->mainButton()->isEnabled(), row.button);
        if (row.button) {
            EXPECT_EQ(page->mainButton()->title(), "Download Recommended Model");
            EXPECT_FALSE(page->validationWarningTextField()->isHidden());
            // Only the beginning is compared. It reaches into the skip hint, which shows that the
            // hint is joined to the warning with a space.
            EXPECT_TRUE(page->validationWarningTextField()->stringValue().starts_with(row.warningStart))
                << page->validationWarningTextField()->stringValue();
            EXPECT_EQ(returnOwners(*page), "main");
        } else {
            // The expected size comes from the same helper the page uses, so the test does not
            // depend on the size or its formatting.
            EXPECT_NE(
                page->introTextField()->stringValue().find(
                    "requires " + ModelSetupOnboardingController::modelSizeText(candidate(4)) + " of free disk space"),
                std::string::npos);
            EXPECT_EQ(returnOwners(*page), "forward") << "Return skips";
        }
        // Each row gets a window of its own; the old one is closed and its work drained before the
        // hardware changes again.
        controller->close();
        runtime.runUntilIdle();
        controller.reset();
    }
}

TEST_F(RecommendedModelPageTest, DownloadingThenAnErrorBringsTheButtonBackWithTheError) {
    // The answer is a 404 that waits for server.release(), which gives the test time to look at
    // the page while it is downloading.
    serve(candidate(4), true, 404);
    const auto page = open();
    ASSERT_TRUE(page);
    page->mainButton()->performClick();
    EXPECT_EQ(page->state(), State::downloading);
    EXPECT_EQ(ModelRepository::storedSelectedModel(), candidate(4).key()) << "selected before the download";
    EXPECT_FALSE(page->progressIndicator()->isHidden());
    EXPECT_TRUE(page->mainButton()->isHidden());
    EXPECT_EQ(returnOwners(*page), "forward");
    // Called without a completion function, which the page must accept. The call leaves the state
    // alone, so the error below still finds the page downloading.
    page->complete(true, nullptr);
    EXPECT_EQ(attributesOf("RecommendedModelUpdateController.goForward"),
              (AnalyticsAttributes{{"isSkipping", true}, {"currentState", "downloading"}}));

    server.release();
    ASSERT_TRUE(waitForDownload());
    ASSERT_TRUE(repository.lastDownloadErrorMessage);
    EXPECT_EQ(page->state(), State::needsAction);
    // Equality, not a prefix: the download error appears alone, without the skip hint that follows
    // a resource warning.
    EXPECT_EQ(page->validationWarningTextField()->stringValue(), *repository.lastDownloadErrorMessage);
    EXPECT_TRUE(page->progressIndicator()->isHidden());
    EXPECT_FALSE(page->mainButton()->isHidden());
    EXPECT_EQ(returnOwners(*page), "main") << "one button at a time";
    page->onboardingWillAbort();
    EXPECT_EQ(attributesOf("RecommendedModelUpdateController.willAbortOnboarding"),
              (AnalyticsAttributes{{"currentState", "needsAction"}}));
}

TEST_F(RecommendedModelPageTest, ACompletedDownloadFinishesThePageByItself) {
    serve(candidate(4), false);
    const auto page = open();
    ASSERT_TRUE(page);
    page->mainButton()->performClick();
    ASSERT_TRUE(waitForDownload());
    EXPECT_EQ(page->state(), State::actionCompleted);
    // The last progress update reached the bar before the page finished. The value stays readable
    // although the bar is hidden by then.
    EXPECT_EQ(page->progressIndicator()->doubleValue(), 1);
    EXPECT_TRUE(page->progressIndicator()->isHidden());
}

// The What's New window of an update that offers both this page and the inline-prediction page,
// walked with the desktop's mouse and keyboard: once the page that took Return is left, the
// next page's forward button answers it again.
TEST_F(RecommendedModelPageTest, TheNextPagesForwardButtonAnswersReturnAgain) {
    // With this setting on, the inline-prediction page is offered too, which gives the window a
    // second step.
    UserDefaults::global().setObject(PropertyList(true), InlinePredictionSetting::key);
    NSApplication::shared().activate(true);
    const auto page = RecommendedModelUpdateController::makeIfNeeded(testing::onboardingServices());
    const auto predictions = InlinePredictionDisableController::makeIfNeeded();
    ASSERT_TRUE(page && predictions);
    controller = std::make_shared<OnboardingWindowControllerV2>(testing::onboardingServices());
    controller->setViewControllers({page, predictions});
    controller->showWindow(nullptr);
    settle();
    const auto click = [&](NSView& view) {
        // The click must land on the view itself, so a button that is hidden or covered fails here
        // and not in a later check.
        EXPECT_EQ(testing::clickAtMiddle(sim.desktop(), view), &view);
        runtime.runUntilIdle();
    };
    EXPECT_EQ(returnOwners(*page), "main");
    EXPECT_EQ(controller->forwardButton->title(), "Skip");
    // Skipping leaves the first page while its main button still holds Return, which is the case
    // that could leave the next page without it.
    click(*controller->forwardButton);
    settle();
    ASSERT_EQ(controller->pageController->selectedIndex(), 1);
    click(*predictions->disableButton());
    EXPECT_EQ(predictions->disableButton()->keyEquivalent(), "") << "the page's button lets go of Return";
    EXPECT_EQ(controller->forwardButton->keyEquivalent(), "\r");
    // A real key press, not a call to the button, so the whole route from the keyboard to the
    // forward button is tested. This is the last page, so Return ends the onboarding.
    sim.desktop().keyboard().press(kVK_Return);
    runtime.runUntilIdle();
    EXPECT_TRUE(controller->allStepsCompleted()) << "Return finished the window";
    EXPECT_FALSE(controller->window()->isVisible());
}

// A download error that reaches the page after the person moved on brings its button back,
// but leaves the next page's Return alone.
TEST_F(RecommendedModelPageTest, AnErrorAfterThePageWasLeftLeavesTheNextPagesReturn) {
    // The held 404 lets the person leave the page first and the error arrive afterwards.
    serve(candidate(4), true, 404);
    const auto page = RecommendedModelUpdateController::makeIfNeeded(testing::onboardingServices());
    ASSERT_TRUE(page);
    NSApplication::shared().activate(true);
    controller = std::make_shared<OnboardingWindowControllerV2>(testing::onboardingServices());
    controller->setViewControllers(
        {page, std::make_shared<testing::RecordingPage>("next", std::make_shared<std::vector<std::string>>())});
    controller->showWindow(nullptr);
    settle();
    page->mainButton()->performClick();
    ASSERT_EQ(page->state(), State::downloading);
    // The download goes on. The page stays alive in the window and in this test, so it still
    // receives the error.
    controller->forward(nullptr);
    settle();
    ASSERT_EQ(controller->pageController->selectedIndex(), 1);
    ASSERT_EQ(controller->forwardButton->keyEquivalent(), "\r");
    server.release();
    ASSERT_TRUE(waitForDownload());
    EXPECT_EQ(page->state(), State::needsAction);
    // The left page gives its own button the key again, ready for a return to it. The forward
    // button keeps its key because isCurrent_ is false by now.
    EXPECT_EQ(page->mainButton()->keyEquivalent(), "\r");
    EXPECT_EQ(controller->forwardButton->keyEquivalent(), "\r") << "not the left page's to take";
}

// The same page is built on two Macs: the M1 with 8 GiB is recommended a gemma3 model and shows
// the notice, while the M3 Max with 32 GiB gets another family and does not.
TEST_F(RecommendedModelPageTest, TheGemmaNoticeOnlyForAGemma3Recommendation) {
    for (const auto& [chip, memory, notice] :
         {std::tuple{"Apple M1", std::uint64_t{8}, true}, std::tuple{"Apple M3 Max", std::uint64_t{32}, false}}) {
        SCOPED_TRACE(chip);
        mac(chip, memory, 100 * kGiB);
        // Built directly, without makeIfNeeded() or a window, because the notice is already among
        // the elements after construction whatever model is in use.
        RecommendedModelUpdateController page(testing::onboardingServices());
        bool found = false;
        for (const auto& element : page.elements()) {
            if (const auto* text = dynamic_cast<const TextElement*>(element.get())) {
                // The title is a text element too, so the notice is recognised by its words and
                // not by its type.
                found = found || text->attributedText.string().find("Gemma Terms of Use") != std::string::npos;
            }
        }
        EXPECT_EQ(found, notice);
    }
}

}  // namespace
}  // namespace quillet
