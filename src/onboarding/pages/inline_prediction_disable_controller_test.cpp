/*
 * Runs the page against a simulated system whose prediction setting is written straight into the
 * global user defaults. The tests follow three paths: whether the page is offered, what a click on
 * the button changes, and what is reported when the user leaves without clicking. Results are read
 * from the button, from the order of the delegate's title notifications and from the recorded
 * analytics events. The setting must be written before makeIfNeeded(), because the page remembers
 * the value it finds at construction.
 */
#include "onboarding/pages/inline_prediction_disable_controller.h"

#include <gtest/gtest.h>

#include "analytics/analytics_test_support.h"
#include "onboarding/elements/stacked_element_kinds.h"
#include "platform/appkit/ns_spell_checker.h"
#include "platform/sim/sim_test.h"
#include "platform/system/user_defaults.h"
#include "preferences/system/inline_prediction_setting.h"

namespace quillet {
namespace {

// Records the order of the title notifications, so a test can tell "will" then "did" from a
// missing or reversed pair. The button state callbacks are ignored.
class TitleChanges final : public OnboardingWindowControllerV2ElementDelegate {
public:
    void willChangeButtonStates() override {}
    void didChangeButtonStates() override {}
    void willChangeForwardButtonTitle() override { log.push_back("will"); }
    void didChangeForwardButtonTitle() override { log.push_back("did"); }
    void performForwardAction(const void*) override {}
    std::vector<std::string> log;
};

class InlinePredictionPageTest : public sim::SimTest {
protected:
    // Writes the same global key that the page's button changes, which lets a test play the part
    // of System Settings.
    static void setSystemPredictions(bool on) {
        UserDefaults::global().setObject(PropertyList(on), InlinePredictionSetting::key);
    }
    // Returns the attributes of the first event with this name. Nullopt has two meanings, no such
    // event or an event without attributes, so tests that care also check the event names.
    static std::optional<AnalyticsAttributes> attributesOf(const testing::RecordingAnalyticsAdapter& recorder,
                                                           const std::string& name) {
        for (const auto& event : recorder.events()) {
            if (event.name == name) return event.attributes;
        }
        return std::nullopt;
    }
    testing::RecordedAnalytics analytics;
};

TEST_F(InlinePredictionPageTest, OfferedOnlyWhileTheSystemPredictsInline) {
    setSystemPredictions(false);
    EXPECT_FALSE(InlinePredictionDisableController::makeIfNeeded());
    // A missing key is a different case from a stored false: the system then counts as predicting,
    // and the page is offered.
    UserDefaults::global().removeObjectForKey(InlinePredictionSetting::key);
    EXPECT_TRUE(InlinePredictionDisableController::makeIfNeeded()) << "on unless turned off";
}

TEST_F(InlinePredictionPageTest, TheButtonTurnsThePredictionsOffConfirmsAndGivesForwardItsTitleBack) {
    setSystemPredictions(true);
    const auto page = InlinePredictionDisableController::makeIfNeeded();
    ASSERT_TRUE(page);
    const auto titles = std::make_shared<TitleChanges>();
    page->setDelegate(titles);
    const auto& button = page->disableButton();
    EXPECT_EQ(button->title(), "Turn Off macOS Text Predictions");
    EXPECT_EQ(button->keyEquivalent(), "\r");
    EXPECT_EQ(page->forwardButtonTitle(), "Skip");
    EXPECT_FALSE(page->animationsEnabled());
    EXPECT_TRUE(page->stackView()->detachesHiddenViews());

    // Goes through the button's action rather than calling disableButtonAction(), so the
    // connection made in the constructor is tested too.
    EXPECT_TRUE(button->sendAction());
    EXPECT_FALSE(NSSpellChecker::isAutomaticInlinePredictionEnabled());
    // Checks the stored value as well as the spell checker's answer: the click must write an
    // explicit false, as removing the key would mean on.
    EXPECT_EQ(UserDefaults::global().objectForKey(InlinePredictionSetting::key), PropertyList(false));
    EXPECT_EQ(button->title(), "macOS Text Predictions Turned Off.");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->keyEquivalent(), "") << "Return goes to the window's button again";
    EXPECT_EQ(titles->log, (std::vector<std::string>{"will", "did"}));
    EXPECT_EQ(page->forwardButtonTitle(), std::nullopt);

    bool moved = false;
    page->complete(false, [&](bool go) { moved = go; });
    EXPECT_TRUE(moved);
    EXPECT_EQ(analytics.recorder().eventNames(),
              (std::vector<std::string>{"InlinePredictionDisableController.disableButtonAction",
                                        "InlinePredictionDisableController.goForward"}));
    // The click event carries no attributes at all, which is not the same as an empty set.
    EXPECT_EQ(analytics.recorder().events()[0].attributes, std::nullopt);
    // The first value is still true although the feature is now off, because it was captured when
    // the page was built.
    EXPECT_EQ(attributesOf(analytics.recorder(), "InlinePredictionDisableController.goForward"),
              (AnalyticsAttributes{{"isSkipping", false},
                                   {"inlinePredictionEnabledAtPresentation", true},
                                   {"inlinePredictionDisabled", true},
                                   {"userClickedDisableButton", true}}));
}

// Both ways of leaving are tried on one page, which works because neither changes the page's
// state. The events must differ by isSkipping alone.
TEST_F(InlinePredictionPageTest, SkippingOrClosingLeavesTheFeatureOnAndSaysSo) {
    setSystemPredictions(true);
    const auto page = InlinePredictionDisableController::makeIfNeeded();
    ASSERT_TRUE(page);
    page->onboardingWillAbort();
    page->complete(true, [](bool) {});
    EXPECT_TRUE(NSSpellChecker::isAutomaticInlinePredictionEnabled());
    const AnalyticsAttributes state{{"inlinePredictionEnabledAtPresentation", true},
                                    {"inlinePredictionDisabled", false},
                                    {"userClickedDisableButton", false}};
    EXPECT_EQ(attributesOf(analytics.recorder(), "InlinePredictionDisableController.willAbortOnboarding"), state);
    AnalyticsAttributes skipped = state;
    skipped.emplace("isSkipping", true);
    EXPECT_EQ(attributesOf(analytics.recorder(), "InlinePredictionDisableController.goForward"), skipped);

    // The button keeps its own width in the middle of its row.
    int aligned = 0;
    // Looks through the rows for the aligned one and checks that it holds the page's own button,
    // not another view.
    for (const auto& element : page->elements()) {
        const auto* row = dynamic_cast<const AlignedElement*>(element.get());
        if (!row) continue;
        ++aligned;
        EXPECT_EQ(row->alignment, AlignedElement::Alignment::center);
        const auto* custom = dynamic_cast<const CustomViewElement*>(row->innerStackedElement.get());
        ASSERT_TRUE(custom);
        EXPECT_EQ(custom->view, page->disableButton());
    }
    // Without this count the loop would also pass on a page that has no aligned row.
    EXPECT_EQ(aligned, 1);
    // Turned off elsewhere meanwhile: forward follows the live state.
    setSystemPredictions(false);
    EXPECT_EQ(page->forwardButtonTitle(), std::nullopt);
}

}  // namespace
}  // namespace quillet
