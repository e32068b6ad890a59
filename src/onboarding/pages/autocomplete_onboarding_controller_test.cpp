/*
 * Runs the Tab demonstration page on a simulated desktop and checks what the user sees, which keys
 * the page takes and what it reports. The fixture puts the page at index 0 of an onboarding window
 * and a recording page at index 1, then sends keys and clicks through the desktop, so they pass
 * the local event monitors as real input would. Pressing a key drains queued work but leaves
 * animations where they are, so a test has to advance the clock itself before it expects the
 * closing state. Preferences and event monitors are shared by the process and outlive a test,
 * which is why the fixture's destructor cleans them up.
 */
#include "onboarding/pages/autocomplete_onboarding_controller.h"

#include <gtest/gtest.h>

#include "analytics/analytics_test_support.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "foundation/installed.h"
#include "onboarding/completed_onboarding_steps.h"
#include "onboarding/onboarding_services_test_support.h"
#include "onboarding/window/onboarding_test_pages.h"
#include "onboarding/window/onboarding_window_controller_v2.h"
#include "onboarding/window/onboarding_window_test_support.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_page_controller.h"
#include "platform/concurrency/clock.h"
#include "platform/events/event_routing.h"
#include "platform/events/key_codes.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_window_render_test_support.h"
#include "platform/system/system_log.h"

namespace quillet {
namespace {

using testing::RecordedAnalytics;
using testing::RecordingPage;

// Title of the forward button while words are left. The same text is used after the fifth Tab to
// check that the title has changed.
const char* const kPressTab = "Press ⇥ to Continue";

class TabDemoTest : public sim::SimTest {
protected:
    // The body runs before the members are destroyed, so the monitor, whose handler captures this,
    // is gone before passedOnKeys is. The stored shortcut is removed because one test writes it
    // into the shared preferences and would otherwise leave its last case there for later tests.
    ~TabDemoTest() override {
        MainAppPreferences::sharedInstance().removeValue(ShortcutPreferenceKeys::acceptFullCompletionShortcutKey);
        if (passedOn) NSEvent::removeMonitor(passedOn);
    }

    // The demonstration page followed by one other, in a shown window.
    void open() {
        NSApplication::shared().activate(true);
        page = std::make_shared<AutocompleteOnboardingController>(KeyboardView::makeRowTable("ANSI"));
        next = std::make_shared<RecordingPage>("next", log);
        controller = std::make_shared<OnboardingWindowControllerV2>(testing::onboardingServices());
        // The order gives the indexes that the tests compare with selectedIndex: 0 is the
        // demonstration, 1 the recording page.
        controller->setViewControllers({page, next});
        controller->showWindow(nullptr);
        runtime.runUntilIdle();
    }
    // Records what the page's monitor passes on to the window's key path.
    void watchPassedOnKeys() {
        // Returning the event lets it travel on unchanged, so watching does not alter the outcome.
        // Where the demonstration is still running, this is called after open(), behind the page's
        // own monitor; a Tab the page takes then never reaches passedOnKeys.
        passedOn = *NSEvent::addLocalMonitorForEvents(NSEvent::mask(NSEvent::EventType::keyDown),
                                                      [this](const NSEvent& event) -> std::optional<NSEvent> {
                                                          passedOnKeys.push_back(event.keyCode);
                                                          return event;
                                                      });
    }
    // Drains the work the key has queued but does not wait for animations: after the fifth Tab the
    // closing animation still stands at its start.
    void press(CGKeyCode key) {
        sim.desktop().keyboard().press(key);
        runtime.runUntilIdle();
    }
    // Lets one page transition run to its end, then drains what its completion queued, so that
    // selectedIndex can be read.
    void settle() {
        runtime.advance(fromSeconds(NSPageController::kTransitionDuration));
        runtime.runUntilIdle();
    }
    // A click at the middle of one of the window's views, through the desktop's mouse.
    void click(NSView& view) {
        // clickAtMiddle answers with the view that was hit. Comparing addresses catches a click
        // that landed on some other view lying over the intended one.
        EXPECT_EQ(testing::clickAtMiddle(sim.desktop(), view), &view);
        runtime.runUntilIdle();
    }
    const std::vector<std::string>& remaining() const {
        return page->singleWordCompletionTextField()->remainingSuggestionComponents();
    }
    std::vector<std::string> logged() const {
        std::vector<std::string> out;
        for (const auto& entry : logSink->entries()) out.push_back(entry.message);
        return out;
    }

    RecordedAnalytics analytics;
    std::shared_ptr<RecordingLogSink> logSink = std::make_shared<RecordingLogSink>();
    // Must stay below logSink: members are initialised in the order of declaration, and this one
    // installs the sink it is given.
    ScopedInstall<std::shared_ptr<SystemLogSink>> logScope{&SystemLog::install, logSink};
    // Handed to the recording page in open(). It is separate from logSink, which is what logged()
    // reads.
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<AutocompleteOnboardingController> page;
    std::shared_ptr<RecordingPage> next;
    std::shared_ptr<OnboardingWindowControllerV2> controller;
    NSEventMonitor passedOn;
    std::vector<CGKeyCode> passedOnKeys;
};

// The whole demonstration through the desktop's keyboard, with renders of its three states.
TEST_F(TabDemoTest, FiveTabsCompleteTheSentenceAndLetTheWindowMoveOn) {
    open();
    watchPassedOnKeys();
    EXPECT_TRUE(page->hasKeyPressMonitor());
    // One monitor is the page's, the other was just added by watchPassedOnKeys.
    EXPECT_EQ(EventRouting::localMonitorCount(), 2);
    EXPECT_EQ(controller->forwardButtonTitle(), kPressTab);
    EXPECT_FALSE(controller->forwardButton->isEnabled());
    EXPECT_FALSE(page->shouldGoForward()) << "refused while the demonstration runs";
    ASSERT_TRUE(page->singleWordCompletionTextField()->isActive());
    EXPECT_TRUE(page->singleWordCompletionTextField()->caretView()->superview());
    EXPECT_EQ(page->keyboardView()->keyboardView()->highlightMode(), KeyboardView::HighlightMode::tabKey);
    sim::renderInBothAppearances(sim.desktop(), *controller->window(), "onboarding", "tab-demo-start");

    // Three of the five words are taken here, which leaves two; the demonstration therefore ends
    // on the second Tab after this point.
    for (int i = 0; i < 3; ++i) press(kVK_Tab);
    EXPECT_EQ(remaining(), (std::vector<std::string>{" a", " time."}));
    sim::renderInBothAppearances(sim.desktop(), *controller->window(), "onboarding", "tab-demo-three-presses");

    // Other keys go on to the window and change nothing here.
    press(kVK_Space);
    press(kVK_Return);
    // The page's monitor passes on keys other than Tab. Return is the key that moves the window on
    // further down, so index 0 below shows that the page is refusing, not that the key got lost.
    EXPECT_EQ(passedOnKeys, (std::vector<CGKeyCode>{kVK_Space, kVK_Return}));
    EXPECT_EQ(remaining().size(), 2u);
    EXPECT_EQ(controller->pageController->selectedIndex(), 0) << "Return did not move the window on";

    // The fourth Tab leaves one word, and the done state has to wait for an empty list.
    press(kVK_Tab);
    EXPECT_EQ(remaining(), std::vector<std::string>{" time."});
    EXPECT_FALSE(page->hasTransitionedToDoneState());
    // The fifth Tab empties the list, and the same key press takes down the caret, removes the
    // monitor and switches the highlight. The animation and the forward button come later, with
    // the clock.
    press(kVK_Tab);
    EXPECT_TRUE(remaining().empty());
    // Accepting a word changes its colour, not the characters, so the full sentence reads the same
    // with or without words left. The markdown asterisks do not appear in the string.
    EXPECT_EQ(page->singleWordCompletionTextField()->textField()->attributedStringValue().string(),
              "Let’s try this. Press the ⇥ (Tab) key to complete one word at a time.");
    EXPECT_FALSE(page->singleWordCompletionTextField()->caretView()->superview());
    EXPECT_TRUE(page->hasTransitionedToDoneState());
    EXPECT_FALSE(page->hasKeyPressMonitor());
    EXPECT_EQ(page->keyboardView()->keyboardView()->highlightMode(), KeyboardView::HighlightMode::aboveTabKey);
    EXPECT_NE(controller->forwardButtonTitle(), kPressTab) << "the window's own title";
    EXPECT_FALSE(controller->forwardButton->isEnabled()) << "not before the closing animation ends";
    EXPECT_EQ(passedOnKeys.size(), 2u) << "all five Tabs were taken";

    // Half way: the texts fade and slide, the closing text fades in.
    runtime.advance(fromSeconds(0.35));
    const auto& intro = *page->introTextField();
    const auto& done = *page->doneTextField();
    // The bounds are wide so that the check holds for different timing curves: it asks that both
    // fades are under way, neither at its start nor at its end.
    EXPECT_GT(intro.presentedAlphaValue(), 0.2);
    EXPECT_LT(intro.presentedAlphaValue(), 0.8);
    EXPECT_GT(done.presentedAlphaValue(), 0.2);
    EXPECT_LT(done.presentedAlphaValue(), 0.8);
    // frame() already holds the end position, while presentedFrame() is where the animation
    // currently shows the text. With y growing upwards, a smaller minY means that it still has
    // some way to climb.
    EXPECT_GT(intro.presentedFrame().minY(), intro.frame().minY() - intro.frame().height() - 40)
        << "on its way up, not there yet";
    EXPECT_LT(intro.presentedFrame().minY(), intro.frame().minY());
    // A sixth Tab now is not the page's any more.
    press(kVK_Tab);
    EXPECT_EQ(passedOnKeys.back(), kVK_Tab);
    // The field logs an error when it is asked to accept with no words left. An empty log
    // therefore proves that the sixth Tab never got as far as the field.
    EXPECT_TRUE(logged().empty()) << "no accept was attempted";

    // With the earlier 0.35 seconds this makes 0.7, after which the closing animation is over. The
    // drain lets its completion enable the button and take the old texts out.
    runtime.advance(fromSeconds(0.35));
    runtime.runUntilIdle();
    EXPECT_TRUE(controller->forwardButton->isEnabled());
    EXPECT_TRUE(page->mayGoForward());
    EXPECT_FALSE(page->introTextField()->superview());
    EXPECT_FALSE(page->singleWordCompletionTextField()->superview());
    // The old texts have just left the view, so the closing text's frame is current only after a
    // layout pass.
    controller->window()->layoutIfNeeded();
    EXPECT_EQ(done.frame().maxY(), page->fakeStackView()->bounds().height()) << "the closing text at the top";
    EXPECT_EQ(done.alphaValue(), 1);
    sim::renderInBothAppearances(sim.desktop(), *controller->window(), "onboarding", "tab-demo-done");

    // The same key that was refused above is accepted now that the demonstration is complete.
    press(kVK_Return);
    runtime.advance(fromSeconds(NSPageController::kTransitionDuration));
    runtime.runUntilIdle();
    EXPECT_EQ(controller->pageController->selectedIndex(), 1) << "the window moved on";
    EXPECT_TRUE(
        completedOnboardingSteps(MainAppPreferences::sharedInstance()).contains("AutocompleteOnboardingController"));
    const auto& events = analytics.recorder().events();
    // Searched by name because other events may be recorded around it. The assertion below has to
    // stay ahead of the dereference, since find_if answers end() when nothing matches.
    const auto goForward = std::find_if(events.begin(), events.end(), [](const auto& e) {
        return e.name == "AutocompleteOnboardingController.goForward";
    });
    ASSERT_NE(goForward, events.end());
    EXPECT_EQ(goForward->attributes, (AnalyticsAttributes{{"isSkipping", AnalyticsValue(false)},
                                                          {"completedTabDance", AnalyticsValue(true)}}));
}

// Four states of the stored shortcut give two texts: a readable archive names the key, while a
// missing value and two byte strings that are no shortcut archive all lead to the hint about the
// settings.
TEST_F(TabDemoTest, TheClosingTextSaysWhetherAnAcceptShortcutIsStored) {
    const struct {
        std::optional<Bytes> stored;
        const char* says;  // a phrase of the text expected
    } cases[] = {
        {std::nullopt, "you can set up a shortcut for that in the settings"},
        {Shortcut(kVK_ANSI_Grave, 0).archive(), "try the key above **⇥** — or change this shortcut"},
        {Bytes{'{', '}'}, "you can set up a shortcut for that in the settings"},
        {Bytes{'n', 'o', 'p', 'e'}, "you can set up a shortcut for that in the settings"},
    };
    // The preference is written before the controller is made, because the text is read from the
    // new controller straight away, without showing it in a window.
    for (const auto& c : cases) {
        if (c.stored) {
            MainAppPreferences::sharedInstance().setValue(*c.stored,
                                                          ShortcutPreferenceKeys::acceptFullCompletionShortcutKey);
        } else {
            MainAppPreferences::sharedInstance().removeValue(ShortcutPreferenceKeys::acceptFullCompletionShortcutKey);
        }
        AutocompleteOnboardingController demo(KeyboardView::makeRowTable("ANSI"));
        EXPECT_NE(demo.doneTextField()->opaqueText().find(c.says), std::string::npos) << c.says;
        // The closing text exists from the start but is transparent; the closing animation fades
        // it in.
        EXPECT_EQ(demo.doneTextField()->alphaValue(), 0);
        EXPECT_EQ(demo.keyboardView()->keyboardView()->haloPadding(), 40);
    }
}

TEST_F(TabDemoTest, LeavingTellsWhetherTheDanceWasCompleted) {
    open();
    // Aborting is reported before any Tab and again after five. The first call does not end the
    // demonstration, as the Tabs that follow still complete it.
    page->onboardingWillAbort();
    for (int i = 0; i < 5; ++i) press(kVK_Tab);
    // No time has passed since the fifth Tab, so completion counts from the last word, not from
    // the end of the animation.
    page->onboardingWillAbort();
    std::vector<AnalyticsAttributes> aborts;
    for (const auto& e : analytics.recorder().events()) {
        if (e.name == "AutocompleteOnboardingController.aborting") aborts.push_back(*e.attributes);
    }
    EXPECT_EQ(aborts, (std::vector<AnalyticsAttributes>{{{"completedTabDance", AnalyticsValue(false)}},
                                                        {{"completedTabDance", AnalyticsValue(true)}}}));

    // Skipping completes at once and records no step.
    bool allowed = false;
    // The callback captures a local by reference and its result is read on the next line, so the
    // test relies on complete() answering before it returns.
    page->complete(true, [&](bool may) { allowed = may; });
    EXPECT_TRUE(allowed);
    EXPECT_FALSE(
        completedOnboardingSteps(MainAppPreferences::sharedInstance()).contains("AutocompleteOnboardingController"));
    EXPECT_EQ(analytics.recorder().events().back().attributes,
              (AnalyticsAttributes{{"isSkipping", AnalyticsValue(true)}, {"completedTabDance", AnalyticsValue(true)}}));
}

// Back onto the finished demonstration and forward again, with the desktop's mouse: neither
// the page shown again nor the next page loses a Tab to the demonstration's monitor.
TEST_F(TabDemoTest, BackOntoTheFinishedDemonstrationLeavesTheNextPagesTabAlone) {
    open();
    for (int i = 0; i < 5; ++i) press(kVK_Tab);
    // The forward button stays disabled until the closing animation ends, so the whole duration
    // has to pass before Return can move the window on.
    runtime.advance(fromSeconds(AutocompleteOnboardingController::kAnimationDuration));
    runtime.runUntilIdle();
    press(kVK_Return);
    settle();
    ASSERT_EQ(controller->pageController->selectedIndex(), 1);

    click(*controller->backButton);
    settle();
    ASSERT_EQ(controller->pageController->selectedIndex(), 0);
    EXPECT_FALSE(page->hasKeyPressMonitor()) << "nothing is left to demonstrate";
    EXPECT_FALSE(page->singleWordCompletionTextField()->isActive());
    // Installed only now, so passedOnKeys starts empty and the five Tabs of the demonstration
    // cannot appear in it.
    watchPassedOnKeys();
    press(kVK_Tab);
    EXPECT_EQ(passedOnKeys, std::vector<CGKeyCode>{kVK_Tab}) << "the page shown again takes no Tab";

    click(*controller->forwardButton);
    settle();
    ASSERT_EQ(controller->pageController->selectedIndex(), 1);
    press(kVK_Tab);
    // Two entries, one Tab pressed on each page. A monitor left behind by the demonstration would
    // have kept one of them from the list.
    EXPECT_EQ(passedOnKeys, (std::vector<CGKeyCode>{kVK_Tab, kVK_Tab})) << "the next page's Tab reaches it";
    EXPECT_TRUE(logged().empty()) << "no accept was attempted";
    EXPECT_EQ(EventRouting::localMonitorCount(), 1) << "only the test's own monitor";
}

// A demonstration left half done (the window closes on it) takes its monitor with it.
TEST_F(TabDemoTest, ThePageThatStopsBeingShownRemovesItsMonitor) {
    open();
    // One word of five is taken, so the demonstration is still running when the window closes.
    press(kVK_Tab);
    ASSERT_TRUE(page->hasKeyPressMonitor());
    controller->close();
    runtime.runUntilIdle();
    EXPECT_FALSE(page->hasKeyPressMonitor());
    // The fixture still holds the page, so its monitor went because the page is no longer shown,
    // not because the page was destroyed.
    EXPECT_EQ(EventRouting::localMonitorCount(), 0);

    // The monitor also goes when the view disappears without the window saying so.
    page->viewDidAppear();
    ASSERT_TRUE(page->hasKeyPressMonitor()) << "words are left";
    page->viewDidDisappear();
    EXPECT_FALSE(page->hasKeyPressMonitor());
}

// The inner block destroys the controller at its end, without it ever having been shown, so the
// count of 0 afterwards depends on its destruction alone.
TEST_F(TabDemoTest, TheMonitorGoesWithThePage) {
    {
        AutocompleteOnboardingController demo(KeyboardView::makeRowTable("ANSI"));
        demo.installKeyPressMonitor();
        // A second install without removing the first would leave a count of 2 and one monitor
        // that nobody removes.
        demo.installKeyPressMonitor();
        EXPECT_EQ(EventRouting::localMonitorCount(), 1) << "installing again replaces it";
    }
    EXPECT_EQ(EventRouting::localMonitorCount(), 0);
}

}  // namespace
}  // namespace quillet
