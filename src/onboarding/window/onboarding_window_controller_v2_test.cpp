/*
 * These tests drive the onboarding window controller from page loading to the reported close, on a
 * runtime whose clock moves only when a test advances it. The fixture opens a window over
 * recording pages, which write each call they get into one shared log, while a delegate collects
 * the closes and a recorder the analytics events. A test starts a move through the controller, a
 * button, the mouse or the keyboard, checks the state in mid-change, then calls settle() and
 * checks where the window landed. Opening clears the log, so expected logs hold only what the test
 * itself caused.
 */
#include "onboarding/window/onboarding_window_controller_v2.h"

#include <gtest/gtest.h>

#include <set>

#include "analytics/analytics_test_support.h"
#include "foundation/installed.h"
#include "onboarding/elements/stacked_element_kinds.h"
#include "onboarding/onboarding_services_test_support.h"
#include "onboarding/pages/skippable_onboarding_view_controller.h"
#include "onboarding/whats_new_screen_handler.h"
#include "onboarding/window/onboarding_test_pages.h"
#include "onboarding/window/onboarding_window_test_support.h"
#include "onboarding/window/page_indicator.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_screen.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/events/key_codes.h"
#include "platform/sim/sim_test.h"
#include "platform/sim/sim_window_render_test_support.h"
#include "ui/solid_background_view.h"

namespace quillet {
namespace {

using testing::RecordedAnalytics;
using testing::RecordingPage;
using Answer = RecordingPage::Answer;

// A bare view controller with none of the onboarding page calls. It stands for a default page and
// for a page the window cannot question.
class Page final : public NSViewController {};

// Keeps every close it hears of in order, so a test can check both the number of closes and what
// each one reported. The fixture shares one receiver between windows, so a test that opens several
// in a loop has to clear the list itself.
class Receiver final : public OnboardingWindowControllerV2Delegate {
public:
    struct Close {
        bool completed;
        AnalyticsAttributes attributes;
    };
    void onboardingWindowWillClose(OnboardingWindowControllerV2&, bool completed,
                                   AnalyticsAttributes attributes) override {
        closes.push_back({completed, std::move(attributes)});
    }
    std::vector<Close> closes;
};

TEST(OnboardingWindowControllerV2Test, AnInstalledSourceGivesTheDefaultPagesAndNothingIsNew) {
    EXPECT_FALSE(WhatsNewScreenHandler::controllerForLaunch(testing::onboardingServices()));
    // The source builds two new pages each time it is called, so the pages from initialPages()
    // below are not the ones the controller later loads for itself.
    const ScopedInstall pages(&OnboardingWindowControllerV2::installPageSource,
                              std::make_shared<OnboardingWindowControllerV2::PageSource>([] {
                                  return OnboardingPages{std::make_shared<Page>(), std::make_shared<Page>()};
                              }));
    EXPECT_EQ(OnboardingWindowControllerV2::initialPages(testing::onboardingServices()).size(), 2u);
    // Declared before the controller so that it is destroyed after it.
    ManualRuntime runtime;
    const auto controller = std::make_shared<OnboardingWindowControllerV2>(testing::onboardingServices());
    EXPECT_TRUE(controller->viewControllers().empty()) << "until its window loads";
    // Asking for the window is what loads it, and the default pages come with it. No
    // setViewControllers() call is needed first.
    controller->window();
    EXPECT_EQ(controller->viewControllers().size(), 2u) << "its own default pages";
}

TEST(OnboardingWindowControllerV2Test, AClosableWindowControllerTellsItsHandlerOnceWhenItsShownWindowCloses) {
    ManualRuntime runtime;
    int closes = 0;
    ClosableWindowController closable;
    closable.closeHandler = [&] { ++closes; };
    // A close before the first showWindow() must not reach the handler. Of the two closes after
    // showing, only the first counts, which leaves the total at 1.
    closable.close();
    EXPECT_EQ(closes, 0) << "not shown";
    closable.showWindow(nullptr);
    closable.close();
    closable.close();
    EXPECT_EQ(closes, 1);
}

// The base class supplies the simulated desktop and the manual runtime. A test may call open()
// repeatedly: each call replaces the controller and the page list, while the log, the receiver and
// the analytics recorder carry over.
class OnboardingWindowTest : public sim::SimTest {
protected:
    // A shown window over that many recording pages named p0, p1, ...
    void open(int count, const std::set<int>& skipped = {}) {
        // Without this, a second open() would leave pages[0] pointing at a page of the previous
        // window.
        pages.clear();
        OnboardingPages list;
        for (int i = 0; i < count; ++i) {
            auto page = std::make_shared<RecordingPage>("p" + std::to_string(i), log);
            page->skipMe = skipped.count(i) > 0;
            // The same page goes into both lists: the window gets one, and the test keeps the
            // other to steer the page's answers while the window runs.
            pages.push_back(page);
            list.push_back(page);
        }
        openWith(std::move(list));
    }
    void openWith(OnboardingPages list) {
        controller = std::make_shared<OnboardingWindowControllerV2>(testing::onboardingServices());
        // Pages and delegate are set before the window shows, because loading a window that has no
        // pages makes it ask the installed page source.
        controller->setViewControllers(std::move(list));
        controller->delegate = receiver;
        controller->showWindow(nullptr);
        runtime.runUntilIdle();
        // Drops the calls the pages got while the window was being shown.
        log->clear();
    }
    // A shown, active window over p0, p1 and p2, p0 wrapped with a Skip link shown at once.
    std::shared_ptr<SkippableOnboardingViewController> openWithSkippableFirstPage() {
        NSApplication::shared().activate(true);
        // Appends without clearing, so this helper expects an empty page list, as at the start of
        // a test.
        for (int i = 0; i < 3; ++i) pages.push_back(std::make_shared<RecordingPage>("p" + std::to_string(i), log));
        // The window holds the wrapper, but pages[0] is still the inner page, so tests set its
        // answers and read its log entries directly.
        auto wrapper = std::make_shared<SkippableOnboardingViewController>(pages[0], 0.0);
        openWith({wrapper, pages[1], pages[2]});
        settle();
        return wrapper;
    }
    // Lets a page transition run to its end.
    void settle() {
        // Moves the clock by exactly one transition length, then runs the work that has become
        // due. Advancing alone would not be enough for the checks that follow.
        runtime.advance(fromSeconds(NSPageController::kTransitionDuration));
        runtime.runUntilIdle();
    }
    int index() const { return controller->pageController->selectedIndex(); }
    NSButton& closeButton() { return *controller->window()->standardWindowButton(NSWindow::ButtonType::closeButton); }
    // A click at the middle of one of the window's views, through the desktop's mouse.
    void click(NSView& view) {
        // Fails when some other view lies over the target and takes the click. A disabled button
        // still has to take it, which the Skip tests rely on when they click a link that is off.
        EXPECT_EQ(testing::clickAtMiddle(sim.desktop(), view), &view);
        // Runs due work but moves no time, so a page change started by the click is still under
        // way when this returns.
        runtime.runUntilIdle();
    }

    RecordedAnalytics analytics;
    std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
    std::vector<std::shared_ptr<RecordingPage>> pages;
    std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
    std::shared_ptr<OnboardingWindowControllerV2> controller;
    // A window given no pages finds none of its own either.
    const ScopedInstall<std::shared_ptr<OnboardingWindowControllerV2::PageSource>> noFirstRunPages{
        &OnboardingWindowControllerV2::installPageSource,
        std::make_shared<OnboardingWindowControllerV2::PageSource>([] { return OnboardingPages{}; })};
};

TEST_F(OnboardingWindowTest, TheWindowIsBuiltInCodeWithItsBarAndAHiddenTitle) {
    open(3);
    NSWindow& window = *controller->window();
    EXPECT_EQ(window.frame().size, OnboardingWindowControllerV2::kContentSize);
    EXPECT_TRUE(window.styleMask() & NSWindow::fullSizeContentView);
    EXPECT_TRUE(window.titlebarAppearsTransparent());
    EXPECT_TRUE(window.isMovableByWindowBackground());
    EXPECT_EQ(window.titleVisibility(), NSWindow::TitleVisibility::hidden);
    EXPECT_TRUE(window.standardWindowButton(NSWindow::ButtonType::miniaturizeButton)->isHidden());
    EXPECT_EQ(window.standardWindowButton(NSWindow::ButtonType::zoomButton), nullptr) << "not resizable";
    EXPECT_FALSE(closeButton().isHidden());
    EXPECT_TRUE(window.isKeyWindow());
    EXPECT_EQ(window.unsatisfiedConstraintCount(), 0);
    // Centred on the screen's frame.
    const CGRect screen = NSScreen::screens().front().frame();
    // The origin is rounded down to a whole point: a screen 1441 wide gives (1441 - 880) * 0.5 =
    // 280.5, so 280. No screen origin is added, since the first screen starts at 0,0.
    EXPECT_EQ(window.frame().origin.x, std::floor((screen.width() - 880) * 0.5));
    EXPECT_EQ(window.frame().origin.y, std::floor((screen.height() - 640) * 0.5));

    const CGRect bar = controller->bottomControlContainer->frame();
    EXPECT_EQ(bar, CGRect(0, 0, 880, 60));
    // The 60 points of the bar and the 580 of the page area add up to the full 640 of the content,
    // so no strip is left free for the title bar.
    EXPECT_EQ(controller->pageController->view()->frame(), CGRect(0, 60, 880, 580)) << "up under the title bar";
    EXPECT_EQ(pages[0]->view()->frame().size, (CGSize{880, 580}));
    // Back, dots and forward stand from left to right without overlapping, and the dots are
    // centred on the window: 880 / 2 = 440.
    EXPECT_LT(controller->backButton->frame().maxX(), controller->pageIndicator->frame().minX());
    EXPECT_LT(controller->pageIndicator->frame().maxX(), controller->forwardButton->frame().minX());
    EXPECT_EQ(controller->pageIndicator->frame().midX(), 440);
    EXPECT_EQ(controller->forwardButton->keyEquivalent(), "\r");
}

// The forward button's title on each page as the window walks forward.
TEST_F(OnboardingWindowTest, TheForwardTitleIsDoneLetsGoNextOrThePagesOwn) {
    struct Row {
        int pages;
        // Index of the page that brings its own title, or empty when none does.
        std::optional<int> ownTitleOn;
        std::vector<std::string> titles;
    };
    // A lone page is titled "Done" rather than "Let's Go!". A page's own title wins over the
    // default in the middle (third row) and also on the last page (fourth row).
    const std::vector<Row> rows = {
        {1, std::nullopt, {"Done"}},
        {3, std::nullopt, {"Next", "Next", "Let's Go!"}},
        {3, 1, {"Next", "Allow", "Let's Go!"}},
        {2, 1, {"Next", "Allow"}},
    };
    for (const Row& row : rows) {
        open(row.pages);
        // Set after the window has opened, so the button does not know of it until the change is
        // announced in the loop below.
        if (row.ownTitleOn) pages[static_cast<std::size_t>(*row.ownTitleOn)]->ownTitle = "Allow";
        for (int i = 0; i < row.pages; ++i) {
            // A page's own title reaches the button through its will/did pair.
            controller->willChangeForwardButtonTitle();
            controller->didChangeForwardButtonTitle();
            EXPECT_EQ(controller->forwardButtonTitle(), row.titles[static_cast<std::size_t>(i)])
                << row.pages << " " << i;
            EXPECT_EQ(controller->forwardButton->title(), row.titles[static_cast<std::size_t>(i)]);
            // Stops on the last page, where another forward would finish the window instead of
            // moving it.
            if (i + 1 < row.pages) {
                controller->forward(nullptr);
                settle();
            }
        }
    }
}

// Where Back and forward land when pages ask to be skipped.
TEST_F(OnboardingWindowTest, MovesStepOverSkippedPagesButNeverPastTheEnds) {
    enum class Move { forward, back };
    struct Row {
        int pages;
        std::set<int> skipped;
        int from;
        Move move;
        int lands;
    };
    // In the second row, page 1 is stepped over and the window lands on page 2 although that one
    // asks to be skipped too. At either end there is nothing beyond to land on, so the skip
    // request of the first or last page is not followed.
    const std::vector<Row> rows = {
        {4, {1}, 0, Move::forward, 2}, {4, {1, 2}, 0, Move::forward, 2},  // only one page is stepped over
        {3, {2}, 1, Move::forward, 2},  // a skipped last page is where the window lands
        {3, {0}, 1, Move::back, 0},     // and so is a skipped first page
        {4, {2}, 3, Move::back, 1},    {3, {}, 2, Move::back, 1},
    };
    for (const Row& row : rows) {
        open(row.pages, row.skipped);
        // Puts the window on the starting page directly, without asking the pages in between or
        // running a transition.
        controller->pageController->setSelectedIndex(row.from);
        row.move == Move::forward ? controller->forward(nullptr) : controller->back(nullptr);
        EXPECT_TRUE(controller->isAnimating());
        // The target is known as soon as the change starts, before the selected index is checked,
        // and it is empty again once the change has ended.
        EXPECT_EQ(controller->targetPageIndex(), row.lands);
        settle();
        EXPECT_EQ(index(), row.lands) << row.pages << " from " << row.from;
        EXPECT_FALSE(controller->isAnimating());
        EXPECT_FALSE(controller->targetPageIndex());
        EXPECT_EQ(controller->pageIndicator->selectedDotIndex(), row.lands);
    }
}

TEST_F(OnboardingWindowTest, APageThatSaysNoKeepsTheWindowWhereItIs) {
    open(3);
    pages[0]->allowForward = false;
    controller->forward(nullptr);
    // The refusal comes at the first question, so the page never hears willGoForward and has no
    // completion to answer.
    EXPECT_EQ(*log, (std::vector<std::string>{"p0.shouldGoForward"}));
    EXPECT_FALSE(controller->isAnimating());
    EXPECT_FALSE(controller->pageController->isTransitioning()) << "nothing animates";
    settle();
    EXPECT_EQ(index(), 0);
}

// What the page's completion answer does: true moves on, false stays, a late one still moves
// on, and one that arrives after the window went does nothing.
TEST_F(OnboardingWindowTest, OnlyACompletionWithTrueMovesOn) {
    open(3);
    pages[0]->answer = Answer::stay;
    controller->forward(nullptr);
    // The page is asked, then told, and then answers. An answer of stay is still logged as a
    // completion, but no willResignCurrent follows because the page remains current.
    EXPECT_EQ(*log, (std::vector<std::string>{"p0.shouldGoForward", "p0.willGoForward", "p0.complete"}));
    EXPECT_FALSE(controller->isAnimating());
    // A move by the forward button reaches the page marked as not skipping.
    EXPECT_EQ(pages[0]->lastSkipping, false);

    pages[0]->answer = Answer::later;
    controller->forward(nullptr);
    EXPECT_FALSE(controller->isAnimating()) << "waiting for the page";
    // The change starts inside this call: the page's answer sets it off, not the earlier forward
    // request.
    pages[0]->heldCompletion(true);
    EXPECT_TRUE(controller->isAnimating());
    settle();
    EXPECT_EQ(index(), 1);

    // On the last page the completion closes the window; after the window is gone it does nothing.
    controller->pageController->setSelectedIndex(2);
    pages[2]->answer = Answer::later;
    controller->forward(nullptr);
    // A copy, so that it can still be called once the controller is gone.
    const auto late = pages[2]->heldCompletion;
    const std::weak_ptr<OnboardingWindowControllerV2> gone = controller;
    controller->setViewControllers({});
    controller.reset();
    // The page and the copy still hold the completion here, so this also shows that the completion
    // does not keep the controller alive. A strong reference in it would make this fail.
    EXPECT_TRUE(gone.expired());
    late(true);
    // Letting go of the controller reports no close, and neither does the late answer.
    EXPECT_TRUE(receiver->closes.empty());
}

TEST_F(OnboardingWindowTest, APageThatIsNoOnboardingPageLetsTheWindowMoveOnAndFinish) {
    auto first = std::make_shared<RecordingPage>("p0", log);
    openWith({first, std::make_shared<Page>()});
    controller->forward(nullptr);
    settle();
    EXPECT_EQ(index(), 1);
    // With no page state to ask for, both buttons count as enabled and the title falls back to the
    // default for the position.
    EXPECT_TRUE(controller->backButtonEnabled());
    EXPECT_TRUE(controller->forwardButtonEnabled());
    EXPECT_EQ(controller->forwardButtonTitle(), "Let's Go!");
    // Nobody can answer a completion for this page, so the window finishes within this call,
    // without a settle().
    controller->forward(nullptr);
    EXPECT_TRUE(controller->allStepsCompleted());
    EXPECT_FALSE(controller->window()->isVisible());
    ASSERT_EQ(receiver->closes.size(), 1u);
    EXPECT_TRUE(receiver->closes[0].completed);
    // A page without a name of its own is reported under this fixed text rather than being left
    // out of the attributes.
    EXPECT_EQ(receiver->closes[0].attributes.at("selectedOnboardingElement"), AnalyticsValue("(nil)"));
}

TEST_F(OnboardingWindowTest, TheButtonsFollowThePageAndTheTransition) {
    open(3);
    EXPECT_TRUE(controller->backButton->isHidden()) << "on the first page";
    EXPECT_TRUE(controller->forwardButton->isEnabled());
    controller->forward(nullptr);
    // Both buttons go off for the length of the change, whatever the pages say about them.
    EXPECT_FALSE(controller->backButton->isEnabled()) << "while animating";
    EXPECT_FALSE(controller->forwardButton->isEnabled());
    settle();
    EXPECT_FALSE(controller->backButton->isHidden());
    EXPECT_TRUE(controller->backButton->isEnabled());
    EXPECT_TRUE(controller->forwardButton->isEnabled());
    // The order of one complete change: the old page is asked, told, answers and resigns before
    // the new page becomes current.
    EXPECT_EQ(*log, (std::vector<std::string>{"p0.shouldGoForward", "p0.willGoForward", "p0.complete",
                                              "p0.willResignCurrent", "p1.didBecomeCurrent"}));
    pages[1]->changeBackButtonEnabled(false);
    EXPECT_FALSE(controller->backButton->isEnabled()) << "the page's own state, through its will/did pair";
    // Zero means that each announced change was also finished. A will call without its did call
    // would leave the count above it.
    EXPECT_EQ(controller->pendingChangeCount(), 0);
}

TEST_F(OnboardingWindowTest, TheDotsShowFromTwoPagesOn) {
    // Covers both sides of the threshold at two. With 0 pages the window falls back on the page
    // source, which the fixture has made empty.
    for (const int count : {0, 1, 2, 5}) {
        open(count);
        EXPECT_EQ(controller->pageIndicator->dotCount(), count);
        EXPECT_EQ(controller->pageIndicator->isHidden(), count < 2) << count;
    }
}

// The close through the close button on page 2 of 5, some seconds after the window was made.
TEST_F(OnboardingWindowTest, TheCloseReportsWhereTheUserStopped) {
    struct Row {
        double seconds;
        double logged;
    };
    // The logged time is a power of two. The rows fit rounding the base-2 logarithm to the nearest
    // whole number: 3 gives 1.58 and 5 gives 2.32, both 2 and so 4, while 6 gives 2.58, so 3 and
    // 8.
    for (const Row row : {Row{3, 4}, Row{5, 4}, Row{6, 8}}) {
        // The recorder and the receiver outlive each window, so they are emptied to let the counts
        // of 1 below speak for this row alone.
        analytics.recorder().clear();
        receiver->closes.clear();
        open(5);
        controller->pageController->setSelectedIndex(2);
        runtime.advance(fromSeconds(row.seconds));
        runtime.runUntilIdle();
        // Drops what the jump to page 2 logged, leaving only the calls made by the close.
        log->clear();
        controller->window()->performClose(nullptr);
        EXPECT_FALSE(controller->window()->isVisible());
        const AnalyticsAttributes expected{
            {"allStepsCompleted", false},
            {"selectedOnboardingElement", "p2"},
            {"selectedOnboardingElementIndex", 2},
            {"viewControllersCount", 5},
            {"timeSinceInitializationLog", row.logged},
        };
        const auto events = analytics.recorder().events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].name, "OnboardingWindowControllerV2.windowWillClose");
        EXPECT_EQ(events[0].attributes, expected) << row.seconds;
        EXPECT_EQ(events[0].flags, AnalyticsWrapper::Flags::uploadImmediately());
        // The current page hears of the abort while it is still current, and resigns afterwards.
        // The other four pages hear nothing.
        EXPECT_EQ(*log, (std::vector<std::string>{"p2.onboardingWillAbort", "p2.willResignCurrent"}));
        ASSERT_EQ(receiver->closes.size(), 1u);
        EXPECT_FALSE(receiver->closes[0].completed);
        // The delegate and the analytics event carry the same attributes.
        EXPECT_EQ(receiver->closes[0].attributes, expected);
        // A second close of a window that is already closed must not report again.
        controller->window()->close();
        EXPECT_EQ(receiver->closes.size(), 1u) << "once";
    }
}

// The owner lets go of the window controller when it hears of the close, as the application
// delegate does; the window is still closing then, so both stay until the turn ends.
TEST_F(OnboardingWindowTest, AnOwnerMayLetGoOfTheControllerWhenItHearsTheClose) {
    class Owner final : public OnboardingWindowControllerV2Delegate {
    public:
        void onboardingWindowWillClose(OnboardingWindowControllerV2&, bool, AnalyticsAttributes) override {
            // Drops the owner's reference in the middle of the call that the controller itself is
            // making.
            held.reset();
        }
        std::shared_ptr<OnboardingWindowControllerV2> held;
    };
    open(2);
    const auto owner = std::make_shared<Owner>();
    // Moved rather than copied: a reference left in the fixture would keep the controller alive
    // and make the checks below meaningless.
    owner->held = std::move(controller);
    owner->held->delegate = owner;
    const std::weak_ptr<OnboardingWindowControllerV2> weak = owner->held;
    const auto window = owner->held->window();
    window->performClose(nullptr);
    EXPECT_FALSE(owner->held);
    // The owner has let go, yet the controller must last until its own closing code has returned.
    // The next run of the runtime ends the turn and releases it.
    EXPECT_FALSE(weak.expired()) << "kept while the window closes";
    EXPECT_EQ(window->closeCount(), 1);
    runtime.runUntilIdle();
    EXPECT_TRUE(weak.expired());
}

TEST_F(OnboardingWindowTest, TheCloseButtonClosesOnlyWhenItShows) {
    open(2);
    closeButton().setHidden(true);
    // A hidden close button makes the window refuse, so performClose() changes nothing and nobody
    // is told. Showing the button again is enough to allow the close.
    EXPECT_FALSE(controller->windowShouldClose(*controller->window()));
    controller->window()->performClose(nullptr);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(receiver->closes.empty());
    closeButton().setHidden(false);
    EXPECT_TRUE(controller->windowShouldClose(*controller->window()));
    controller->window()->performClose(nullptr);
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(receiver->closes.size(), 1u);
}

TEST_F(OnboardingWindowTest, TheFirstRunWindowWithoutACloseButtonClosesItselfAfterItsLastPage) {
    open(2);
    closeButton().setHidden(true);
    controller->forward(nullptr);
    settle();
    log->clear();
    // Finishing has to work even though windowShouldClose() refuses while the button is hidden, so
    // it cannot depend on that answer.
    controller->forward(nullptr);
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_TRUE(controller->allStepsCompleted());
    ASSERT_EQ(receiver->closes.size(), 1u);
    EXPECT_TRUE(receiver->closes[0].completed);
    EXPECT_EQ(receiver->closes[0].attributes.at("allStepsCompleted"), AnalyticsValue(true));
    // Told it aborts even though it has just completed.
    EXPECT_EQ(*log, (std::vector<std::string>{"p1.shouldGoForward", "p1.willGoForward", "p1.complete",
                                              "p1.onboardingWillAbort", "p1.willResignCurrent"}));
}

// Requests that reach the window while a page change runs, by any way, are ignored: the page
// is not asked twice, the change ends on its own clock and the new page hears of it.
TEST_F(OnboardingWindowTest, RequestsDuringAPageChangeAreIgnored) {
    open(3);
    controller->forward(nullptr);
    ASSERT_TRUE(controller->isAnimating());
    // Halfway through, so the requests below arrive while the change is running.
    runtime.advance(fromSeconds(NSPageController::kTransitionDuration / 2));
    runtime.runUntilIdle();
    controller->forward(nullptr);
    controller->skipForward(nullptr);
    controller->back(nullptr);
    // The old page has already resigned at this point, while the new one is not told until the
    // change ends. None of the three requests adds an entry.
    EXPECT_EQ(*log, (std::vector<std::string>{"p0.shouldGoForward", "p0.willGoForward", "p0.complete",
                                              "p0.willResignCurrent"}));
    EXPECT_EQ(controller->targetPageIndex(), 1);
    settle();
    EXPECT_EQ(index(), 1);
    EXPECT_FALSE(controller->isAnimating());
    EXPECT_TRUE(controller->forwardButton->isEnabled());
    EXPECT_TRUE(controller->backButton->isEnabled());
    EXPECT_EQ(log->back(), "p1.didBecomeCurrent");

    // A change that something else ends early still ends for the window.
    controller->forward(nullptr);
    ASSERT_TRUE(controller->isAnimating());
    log->clear();
    // Selecting a page directly cuts short the change from page 1 to page 2. The window must still
    // leave its animating state, or its buttons would stay off.
    controller->pageController->setSelectedIndex(0);
    EXPECT_FALSE(controller->isAnimating());
    EXPECT_FALSE(controller->targetPageIndex());
    // The call goes to p2, the target of the interrupted change, and not to p0, the page selected
    // directly.
    EXPECT_EQ(*log, std::vector<std::string>{"p2.didBecomeCurrent"});
}

// A double click on a page's Skip link, through the desktop's mouse, during the 0.25 s page
// change: one page further, and the window answers on the page it lands on.
TEST_F(OnboardingWindowTest, ADoubleClickOnSkipMovesOnePage) {
    const auto wrapper = openWithSkippableFirstPage();
    NSButton& skip = *wrapper->skipButton();
    // The link sits in the window's content view and not inside the page's own view.
    ASSERT_EQ(skip.superview(), controller->window()->contentView().get());
    click(skip);
    // No time passes between the two clicks, so this one arrives while the first one's change is
    // still running.
    click(skip);
    EXPECT_FALSE(skip.isEnabled()) << "off from the start of the change";
    settle();
    EXPECT_EQ(index(), 1);
    EXPECT_FALSE(controller->isAnimating());
    // Unlike the forward button, Skip does not ask shouldGoForward: the log starts with
    // willGoForward.
    EXPECT_EQ(*log, (std::vector<std::string>{"p0.willGoForward", "p0.complete", "p0.willResignCurrent",
                                              "p1.didBecomeCurrent"}))
        << "completed once";
    EXPECT_TRUE(controller->forwardButton->isEnabled());
    EXPECT_TRUE(controller->backButton->isEnabled());
    click(*controller->forwardButton);
    settle();
    EXPECT_EQ(index(), 2);

    // Back on the wrapped page its link works again.
    click(*controller->backButton);
    settle();
    click(*controller->backButton);
    settle();
    ASSERT_EQ(index(), 0);
    EXPECT_TRUE(skip.isEnabled());
    click(skip);
    settle();
    EXPECT_EQ(index(), 1);
}

// A wrapped page that answers later (a sign-up being sent): its Skip link is off until it
// answers, and an answer that arrives after the person left the page moves nothing.
TEST_F(OnboardingWindowTest, ALateAnswerMovesTheWindowOnlyFromItsOwnPage) {
    const auto wrapper = openWithSkippableFirstPage();
    NSButton& skip = *wrapper->skipButton();
    pages[0]->answer = Answer::later;
    click(*controller->forwardButton);
    // Makes sure the page is really holding an answer before the test calls it.
    ASSERT_TRUE(pages[0]->heldCompletion);
    EXPECT_FALSE(skip.isEnabled()) << "no Skip while the page works";
    click(skip);
    // Still the value from the forward click, so the page was not sent forward a second time as a
    // skip.
    EXPECT_EQ(pages[0]->lastSkipping, false) << "the click did nothing";
    EXPECT_FALSE(controller->isAnimating());
    pages[0]->heldCompletion(true);
    settle();
    EXPECT_EQ(index(), 1) << "one page on";

    // Failing: the page stays and Skip is back.
    click(*controller->backButton);
    settle();
    pages[0]->answer = Answer::later;
    click(*controller->forwardButton);
    // An answer of false ends the wait without a page change, and with it the lock on the Skip
    // link.
    pages[0]->heldCompletion(false);
    EXPECT_EQ(index(), 0);
    EXPECT_TRUE(skip.isEnabled());
    // Back to answering at once, so that the next skip moves without help from the test.
    pages[0]->answer = Answer::proceed;

    // p1 answers after Back took the window to p0: that answer is not p0's.
    click(skip);
    settle();
    ASSERT_EQ(index(), 1);
    pages[1]->answer = Answer::later;
    click(*controller->forwardButton);
    // Kept as a copy because it is called twice below, first on p0 and then on the last page.
    const auto late = pages[1]->heldCompletion;
    // Back stays usable while p1 is still waiting to answer.
    click(*controller->backButton);
    settle();
    ASSERT_EQ(index(), 0);
    // If this answer were taken for the current page, the window would move from p0 to p1 again.
    late(true);
    EXPECT_FALSE(controller->isAnimating());
    settle();
    EXPECT_EQ(index(), 0);
    EXPECT_TRUE(controller->forwardButton->isEnabled());

    // And one that arrives on the last page, from the page before it, neither moves nor sticks.
    pages[1]->answer = Answer::proceed;
    click(skip);
    settle();
    click(*controller->forwardButton);
    settle();
    ASSERT_EQ(index(), 2);
    // On the last page an accepted answer would finish the window, so a stale one must not count
    // here either. The real click below still completes it.
    late(true);
    EXPECT_FALSE(controller->isAnimating());
    EXPECT_TRUE(controller->forwardButton->isEnabled());
    EXPECT_EQ(controller->forwardButton->title(), "Let's Go!");
    click(*controller->forwardButton);
    EXPECT_TRUE(controller->allStepsCompleted());
    EXPECT_FALSE(controller->window()->isVisible());
}

// Return is the forward button's again on every page the window moves to, also after a page
// that took it for a button of its own.
TEST_F(OnboardingWindowTest, EachNewPageGivesReturnBackToTheForwardButton) {
    open(3);
    // An empty key equivalent imitates a page that has taken Return for itself.
    controller->forwardButton->setKeyEquivalent("");
    controller->forward(nullptr);
    settle();
    EXPECT_EQ(controller->forwardButton->keyEquivalent(), "\r");
    controller->forwardButton->setKeyEquivalent("");
    controller->back(nullptr);
    settle();
    EXPECT_EQ(controller->forwardButton->keyEquivalent(), "\r");
}

// Three pages walked with the desktop's mouse and keyboard; renders of the first, middle and
// last pages and of the cross-fade between two.
TEST_F(OnboardingWindowTest, AThreePageWindowIsWalkedWithClicksAndReturn) {
    NSApplication::shared().activate(true);
    const char* titles[] = {"Welcome to Quillet", "Suggestions as you type", "You are all set"};
    OnboardingPages list;
    for (int i = 0; i < 3; ++i) {
        // These pages carry a title, a gap and a text, so that the renders show real content.
        auto page = std::make_shared<RecordingPage>(
            "p" + std::to_string(i), log,
            StackedElements{TextElement::title(titles[i], NSStackView::Gravity::top),
                            std::make_shared<SpacerElement>(24),
                            TextElement::body("Quillet suggests how your sentence could go on, **right at the caret**.",
                                              std::nullopt)});
        pages.push_back(page);
        list.push_back(page);
    }
    openWith(std::move(list));
    sim::renderInBothAppearances(sim.desktop(), *controller->window(), "onboarding", "window-first");
    click(*controller->forwardButton);
    EXPECT_TRUE(controller->isAnimating());
    runtime.advance(fromSeconds(NSPageController::kTransitionDuration / 2));
    runtime.runUntilIdle();
    const auto fading =
        sim::renderInBothAppearances(sim.desktop(), *controller->window(), "onboarding", "window-transition");
    // The presentation layer holds the value on its way during an animation. The wide bounds ask
    // only that the fade is clearly under way at half time, not for an exact curve.
    EXPECT_GT(pages[1]->view()->layer()->presentation().opacity, 0.2);
    EXPECT_LT(pages[1]->view()->layer()->presentation().opacity, 0.8);
    settle();
    EXPECT_EQ(index(), 1);
    sim::renderInBothAppearances(sim.desktop(), *controller->window(), "onboarding", "window-middle");

    click(*controller->backButton);
    settle();
    EXPECT_EQ(index(), 0);
    click(*controller->forwardButton);
    settle();
    // Return presses the forward button through its key equivalent, which must still be in place
    // after the moves back and forth.
    sim.desktop().keyboard().press(kVK_Return);
    runtime.runUntilIdle();
    settle();
    EXPECT_EQ(index(), 2);
    EXPECT_EQ(controller->forwardButton->title(), "Let's Go!");
    const auto last = sim::renderInBothAppearances(sim.desktop(), *controller->window(), "onboarding", "window-last");
    // Either render may be missing, and both are dereferenced below.
    ASSERT_TRUE(last.light && last.dark);
    // The row 10 pixels above the lower edge lies within the 60-point bar, so the two samples
    // compare the bar's own background.
    EXPECT_NE(sim::pixelAt(*last.light, 10, last.light->height() - 10),
              sim::pixelAt(*last.dark, 10, last.dark->height() - 10))
        << "the bottom bar follows the appearance";

    sim.desktop().keyboard().press(kVK_Return);
    runtime.runUntilIdle();
    EXPECT_FALSE(controller->window()->isVisible());
    ASSERT_EQ(receiver->closes.size(), 1u);
    EXPECT_TRUE(receiver->closes[0].completed);
    // The whole walk sends one event, the one for the close.
    EXPECT_EQ(analytics.recorder().eventNames(),
              (std::vector<std::string>{"OnboardingWindowControllerV2.windowWillClose"}));
}

}  // namespace
}  // namespace quillet
