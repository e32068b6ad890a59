/*
 * Drives the page against simulated system services and checks the three places where its
 * decisions show: the preferences store, the system-wide inline-prediction default and the
 * recorded analytics event. Most tests set the stored state first and then create the page,
 * because the page takes its snapshots at construction; they edit its views directly and complete
 * it through the fixture's helper. The last two put the page in a window and type with the
 * simulated keyboard, to cover focus, layout and the Return key.
 */
#include "onboarding/pages/custom_prompt_onboarding_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/analytics_test_support.h"
#include "foundation/text/unicode.h"
#include "history/history_settings.h"
#include "onboarding/completed_onboarding_steps.h"
#include "onboarding/elements/stacked_element_kinds.h"
#include "onboarding/onboarding_preference_keys.h"
#include "onboarding/onboarding_services_test_support.h"
#include "onboarding/window/onboarding_window_controller_v2.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_scroll_view.h"
#include "platform/appkit/ns_text_view.h"
#include "platform/appkit/ns_window.h"
#include "platform/events/key_codes.h"
#include "platform/sim/sim_test.h"
#include "platform/system/user_defaults.h"
#include "preferences/preference_keys.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "preferences/system/inline_prediction_setting.h"
#include "preferences/user_prompt.h"
#include "prompt/prompt_preference_keys.h"

namespace quillet {
namespace {

using State = NSButton::StateValue;

class CustomPromptPageTest : public sim::SimTest {
protected:
    // The same shared instance the page itself uses, so values set here are what it reads at
    // construction.
    PreferencesHolder& store() { return MainAppPreferences::sharedInstance(); }
    // Three states matter: stored on, stored off, and no stored value at all, which the system
    // treats as on. Passing nullopt removes the key to get the third.
    static void setSystemPredictions(std::optional<bool> on) {
        if (on) {
            UserDefaults::global().setObject(PropertyList(*on), InlinePredictionSetting::key);
        } else {
            UserDefaults::global().removeObjectForKey(InlinePredictionSetting::key);
        }
    }
    // Returns the raw stored value, not the effective one, so nullopt proves that the page wrote
    // nothing.
    static std::optional<bool> systemPredictionsStored() {
        return UserDefaults::global().boolForKey(InlinePredictionSetting::key);
    }
    // Keeps overwriting while it walks the events, so the newest goForward event wins when a test
    // completes more than one page. It is nullopt when none was logged.
    std::optional<AnalyticsAttributes> completedAttributes() {
        std::optional<AnalyticsAttributes> last;
        for (const auto& event : analytics.recorder().events()) {
            if (event.name == "CustomPromptOnboardingController.goForward") last = event.attributes;
        }
        return last;
    }
    static std::optional<CGFloat> editorHeight(const CustomPromptOnboardingController& page) {
        for (const auto& constraint : page.scrollView()->constraints()) {
            // A height with no second item is a fixed constant, which sets the editor's own
            // constraint apart from ones that relate it to another view.
            if (constraint->firstAttribute() == NSLayoutConstraint::Attribute::height && !constraint->secondItem()) {
                EXPECT_EQ(constraint->priority(), 749) << "it gives way to a short window";
                return constraint->constant();
            }
        }
        return std::nullopt;
    }
    // Counts the elements made from ready-built views, that is the check box rows and the editor;
    // titles, texts and spacers are other element types.
    static std::size_t customViewCount(const CustomPromptOnboardingController& page) {
        std::size_t count = 0;
        for (const auto& element : page.elements())
            count += dynamic_cast<const CustomViewElement*>(element.get()) != nullptr;
        return count;
    }
    // Checks the callback's value as soon as complete() returns, so it also requires the page to
    // call back synchronously.
    void complete(CustomPromptOnboardingController& page, bool skipping = false) {
        bool went = false;
        page.complete(skipping, [&](bool go) { went = go; });
        EXPECT_TRUE(went) << "the page always lets the window on";
    }

    testing::RecordedAnalytics analytics;
};

// Covers both sources of the editor's text, and that the snapshot stays empty when the text is
// only the sample.
TEST_F(CustomPromptPageTest, TheEditorStartsFromTheStoredInstructionsOrTheSample) {
    CustomPromptOnboardingController fresh;
    EXPECT_EQ(fresh.promptTextView()->string(), defaultUserPrompt());
    EXPECT_EQ(fresh.userPromptAtPresentation(), std::nullopt);
    EXPECT_FALSE(fresh.animationsEnabled());
    EXPECT_TRUE(fresh.promptTextView()->isEditable());
    EXPECT_TRUE(fresh.promptTextView()->allowsUndo());
    EXPECT_FALSE(fresh.promptTextView()->isRichText());
    EXPECT_EQ(fresh.promptTextView()->textContainerInset().width, 8);
    EXPECT_EQ(fresh.scrollView()->documentView(), fresh.promptTextView().get());
    EXPECT_EQ(fresh.personalizationCheckbox()->state(), State::on);

    // Stored with surrounding white space on purpose: both the editor and the snapshot must hold
    // the trimmed form, or an untouched page would count as edited.
    store().setString("  Write like a pirate.\n", PreferenceKeys::userPrompt);
    CustomPromptOnboardingController stored;
    EXPECT_EQ(stored.promptTextView()->string(), "Write like a pirate.") << "as every reader takes it: trimmed";
    EXPECT_EQ(stored.userPromptAtPresentation(), "Write like a pirate.");
}

// Runs the three stored states through construction and checks the row, the element count and the
// editor's height together, since all follow from the same snapshot.
TEST_F(CustomPromptPageTest, TheInlinePredictionRowShowsOnlyWhileTheSystemsPredictionsAreOn) {
    struct Row {
        std::optional<bool> stored;
        bool rowShown;
        CGFloat editorHeight;
    };
    // The unset state expects the same page as stored on.
    for (const Row& row : {Row{std::nullopt, true, 160}, Row{true, true, 160}, Row{false, false, 250}}) {
        SCOPED_TRACE(row.stored ? (*row.stored ? "stored on" : "stored off") : "unset");
        setSystemPredictions(row.stored);
        CustomPromptOnboardingController page;
        EXPECT_EQ(page.inlinePredictionEnabledAtPresentation(), row.rowShown);
        EXPECT_EQ(customViewCount(page), row.rowShown ? 3u : 2u) << "the rows and the editor";
        // Nine elements are the title, the instructions, the personalization row, the editor, the
        // small print and four spacers; the optional row and its spacer make eleven.
        EXPECT_EQ(page.elements().size(), row.rowShown ? 11u : 9u) << "the row and its spacer";
        EXPECT_EQ(editorHeight(page), row.editorHeight);
    }
}

// The full path with both boxes left checked: text, recording, system predictions, the completed
// step and the finished version are all written.
TEST_F(CustomPromptPageTest, CompletingStoresTheTrimmedTextTheChoicesAndTheFinishedOnboarding) {
    EXPECT_FALSE(HistorySettings::trainingDataEnabled().value());
    CustomPromptOnboardingController page;
    page.promptTextView()->setString("\n  Be brief.  \n\n");
    complete(page);
    EXPECT_EQ(store().storedString(PreferenceKeys::userPrompt), "Be brief.");
    EXPECT_TRUE(HistorySettings::trainingDataEnabled().value());
    EXPECT_EQ(store().storedBool(PromptPreferenceKeys::trainingDataEnabled), true) << "written, not only held";
    EXPECT_EQ(systemPredictionsStored(), false) << "turned off in every application";
    EXPECT_TRUE(completedOnboardingSteps(store()).count(page.typeName()));
    EXPECT_EQ(store().storedInt(OnboardingPreferenceKeys::onboardingVersion),
              OnboardingPreferenceKeys::kCompletedVersion);
    // The trimmed text has 9 characters, and (9 + 50) / 100 is 0, so the length is reported as 0.
    // It counts as edited in the session because nothing was stored before.
    EXPECT_EQ(completedAttributes(), (AnalyticsAttributes{{"isSkipping", false},
                                                          {"personalizationCheckboxChecked", true},
                                                          {"inlineCheckboxChecked", true},
                                                          {"personalizationEnabled", true},
                                                          {"inlinePredictionEnabledAtPresentation", true},
                                                          {"inlinePredictionDisabled", true},
                                                          {"userPromptLength", 0},
                                                          {"userPromptEditedFromSample", true},
                                                          {"userPromptEditedInSession", true}}));
}

TEST_F(CustomPromptPageTest, UncheckedBoxesAndEmptyTextChangeOnlyWhatTheySay) {
    // Recording already on, both boxes unchecked, the earlier instructions emptied.
    HistorySettings::trainingDataEnabled().setValue(true);
    store().setString("Earlier instructions.", PreferenceKeys::userPrompt);
    CustomPromptOnboardingController page;
    page.personalizationCheckbox()->setState(State::off);
    page.inlinePredictionCheckbox()->setState(State::off);
    // White space alone trims to nothing, which must act like an emptied editor.
    page.promptTextView()->setString(" \n\t");
    complete(page);
    EXPECT_EQ(store().storedString(PreferenceKeys::userPrompt), std::nullopt)
        << "removed, so the sample is offered again and the settings show none";
    EXPECT_TRUE(HistorySettings::trainingDataEnabled().value()) << "an unchecked box never turns recording off";
    // Still unset: with the box unchecked, the page does not write the system's key at all.
    EXPECT_EQ(systemPredictionsStored(), std::nullopt);
    const auto attributes = completedAttributes();
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->at("personalizationEnabled"), AnalyticsValue(true));
    EXPECT_EQ(attributes->at("inlinePredictionDisabled"), AnalyticsValue(false));
    EXPECT_EQ(attributes->at("userPromptEditedInSession"), AnalyticsValue(true)) << "it held instructions before";

    // Predictions off at creation: the row is gone and nothing is written for it, even when
    // they were switched back on meanwhile (the person was never asked).
    setSystemPredictions(false);
    // Its hidden check box is still on, so only the snapshot taken here keeps complete() from
    // writing. Predictions are switched back on before completing, so the live check alone would
    // have let the write through.
    CustomPromptOnboardingController withoutRow;
    setSystemPredictions(std::nullopt);
    complete(withoutRow);
    EXPECT_EQ(systemPredictionsStored(), std::nullopt)
        << "the page decides at creation; a row that was not shown turns nothing off";
}

// Both ways of leaving without finishing are tried on one page: skipping first, then aborting the
// onboarding.
TEST_F(CustomPromptPageTest, SkippingOrClosingStoresNothing) {
    CustomPromptOnboardingController page;
    page.promptTextView()->setString("Not kept.");
    complete(page, true);
    EXPECT_EQ(store().storedString(PreferenceKeys::userPrompt), std::nullopt);
    EXPECT_FALSE(HistorySettings::trainingDataEnabled().value());
    EXPECT_EQ(systemPredictionsStored(), std::nullopt);
    EXPECT_FALSE(completedOnboardingSteps(store()).count(page.typeName()));
    EXPECT_EQ(store().storedInt(OnboardingPreferenceKeys::onboardingVersion), std::nullopt);
    // The event is logged on skipping too, and personalizationEnabled is false although the box is
    // checked, because it reports the setting rather than the box.
    const auto attributes = completedAttributes();
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->at("isSkipping"), AnalyticsValue(true));
    EXPECT_EQ(attributes->at("personalizationEnabled"), AnalyticsValue(false));

    page.onboardingWillAbort();
    EXPECT_EQ(store().storedString(PreferenceKeys::userPrompt), std::nullopt);
}

TEST_F(CustomPromptPageTest, TheReportedLengthAndWhatCountsAsEdited) {
    // The pairs sit on either side of the rounding steps: 49 and 50, 149 and 150. The last one,
    // 1250, becomes 1300 because halves go up.
    for (const auto& [characters, reported] : std::vector<std::pair<std::size_t, std::int64_t>>{
             {0, 0}, {49, 0}, {50, 100}, {149, 100}, {150, 200}, {1250, 1300}}) {
        EXPECT_EQ(CustomPromptOnboardingController::reportedLength(characters), reported) << characters;
    }

    // One case for the two edited flags and the length. The flags are independent: the first
    // compares with the sample, the second with what was stored when the page was made.
    struct Row {
        const char* what;
        std::optional<std::string> stored;
        std::optional<std::string> typed;  // none: the editor as presented
        bool fromSample;
        bool inSession;
        std::int64_t length;
    };
    // The sample depends on the Mac's settings, so its expected length is computed instead of
    // written as a number.
    const std::string sample = defaultUserPrompt();
    const std::string long1250(1250, 'a');
    const std::vector<Row> rows = {
        {"the sample as offered", std::nullopt, std::nullopt, false, true,
         CustomPromptOnboardingController::reportedLength(unicode::graphemeCount(sample))},
        {"the stored instructions unchanged", "Mine.", std::nullopt, true, false, 0},
        {"the stored instructions changed", "Mine.", "Mine, changed.", true, true, 0},
        {"the sample emptied", std::nullopt, "", true, false, 0},
        {"1,250 characters, counted as characters", std::nullopt, long1250, true, true, 1300},
        {"1,250 characters of two bytes each", std::nullopt,
         [] {
             // Each letter takes two bytes in UTF-8, so counting bytes would report 2500 instead
             // of the expected 1300.
             std::string text;
             for (int i = 0; i < 1250; ++i) text += "é";
             return text;
         }(),
         true, true, 1300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row must find its own event, not one left from the row before.
        analytics.recorder().clear();
        // A row with no stored text passes nullopt, which clears what an earlier row put there.
        store().setString(row.stored, PreferenceKeys::userPrompt);
        CustomPromptOnboardingController page;
        // An empty string differs from nullopt here: it empties the editor, while nullopt leaves
        // it as presented.
        if (row.typed) page.promptTextView()->setString(*row.typed);
        // Completes by skipping, which reports the same text attributes but leaves the store as
        // the row set it up.
        complete(page, true);
        const auto attributes = completedAttributes();
        ASSERT_TRUE(attributes);
        EXPECT_EQ(attributes->at("userPromptEditedFromSample"), AnalyticsValue(row.fromSample));
        EXPECT_EQ(attributes->at("userPromptEditedInSession"), AnalyticsValue(row.inSession));
        EXPECT_EQ(attributes->at("userPromptLength"), AnalyticsValue(row.length));
    }
}

// Accepting the sample is a real choice and gets stored. The comparison also relies on the sample
// having no outer white space, since the page trims the text before storing and comparing it.
TEST_F(CustomPromptPageTest, CompletingWithTheUnchangedSampleStoresTheSample) {
    CustomPromptOnboardingController page;
    complete(page);
    EXPECT_EQ(userPrompt(store()), defaultUserPrompt());
    EXPECT_EQ(completedAttributes()->at("userPromptEditedFromSample"), AnalyticsValue(false));
}

TEST_F(CustomPromptPageTest, ThePersonEditsTheInstructionsInTheWindow) {
    NSApplication::shared().activate(true);
    CustomPromptOnboardingController page;
    NSWindow window(CGRect(100, 100, 880, 640), NSWindow::titled);
    // The page lives on the stack, so the shared pointer gets a deleter that does nothing; a
    // normal one would try to free a local object.
    window.setContentViewController(std::shared_ptr<NSViewController>(&page, [](NSViewController*) {}));
    window.makeKeyAndOrderFront(nullptr);
    runtime.runUntilIdle();
    ASSERT_TRUE(window.makeFirstResponder(page.promptTextView().get()));
    // The keys land after the sample, so the insertion point is expected at the end of the text
    // the page put in.
    sim.desktop().keyboard().press(kVK_Return);
    sim.desktop().keyboard().typeAsOneEvent("Avoid jargon.");
    runtime.runUntilIdle();
    EXPECT_EQ(page.promptTextView()->string(), defaultUserPrompt() + "\nAvoid jargon.");
    // Only a lower bound, because the preferred height may yield to the window's size.
    EXPECT_GT(page.scrollView()->frame().height(), 100);
    EXPECT_EQ(page.promptTextView()->frame().width(), page.scrollView()->contentView()->frame().width())
        << "the editor spans its scroll view";
    complete(page);
    EXPECT_EQ(userPrompt(store()), defaultUserPrompt() + "\nAvoid jargon.");
    // Takes the page out of the window before both go out of scope, so the window does not hold on
    // to the local page.
    window.setContentViewController(nullptr);
}

// Return in the editor starts a line; it does not press the window's forward button.
TEST_F(CustomPromptPageTest, ReturnInTheEditorStartsALineInsteadOfFinishing) {
    NSApplication::shared().activate(true);
    // Owned by a real shared pointer here, because the onboarding window controller takes a list
    // of shared pages.
    const auto page = std::make_shared<CustomPromptOnboardingController>();
    const auto controller = std::make_shared<OnboardingWindowControllerV2>(testing::onboardingServices());
    controller->setViewControllers({page});
    controller->showWindow(nullptr);
    runtime.runUntilIdle();
    // Return has to be the forward button's key, or the rest of the test would prove nothing about
    // the editor taking it first.
    ASSERT_EQ(controller->forwardButton->keyEquivalent(), "\r");
    ASSERT_TRUE(controller->window()->makeFirstResponder(page->promptTextView().get()));
    sim.desktop().keyboard().press(kVK_Return);
    runtime.runUntilIdle();
    EXPECT_EQ(page->promptTextView()->string(), defaultUserPrompt() + "\n");
    EXPECT_TRUE(controller->window()->isVisible()) << "the onboarding goes on";
    EXPECT_EQ(store().storedInt(OnboardingPreferenceKeys::onboardingVersion), std::nullopt);
    // With no view in focus, the window itself becomes first responder, so the next Return is free
    // to reach the forward button.
    controller->window()->makeFirstResponder(nullptr);
    sim.desktop().keyboard().press(kVK_Return);
    runtime.runUntilIdle();
    EXPECT_EQ(store().storedInt(OnboardingPreferenceKeys::onboardingVersion),
              OnboardingPreferenceKeys::kCompletedVersion)
        << "outside the editor Return finishes the page";
}

}  // namespace
}  // namespace quillet
