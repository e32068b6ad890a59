// The windows beside the field on the simulated desktop: the document editor's prompt with its
// three buttons and the manual alert, and the accessory button with its Tab, its menu and its
// icon in both looks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accessibility/accessibility_constants.h"
#include "accessibility/focus_tracking_settings.h"
#include "analytics/analytics_test_support.h"
#include "overlays/accessory_buttons_view_controller.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/google_docs_enable_accessibility_view_controller.h"
#include "overlays/overlay_alerts.h"
#include "overlays/overlay_constants.h"
#include "overlays/overlay_services.h"
#include "overlays/overlays_test_support.h"
#include "overlays/single_completion_overlay.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/ca_layer.h"
#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_image.h"
#include "platform/appkit/ns_screen.h"
#include "platform/concurrency/task.h"
#include "platform/events/modifier_flags.h"
#include "platform/sim/sim_docs_page.h"
#include "platform/sim/sim_test.h"
#include "preferences/preference_observer.h"

namespace quillet {
namespace {

namespace AC = AccessibilityConstants;
namespace OC = OverlayConstants;

// The services a test fills, put back afterwards.
class ServicesScope {
public:
    // install() hands back the services that were in place, so one expression swaps in the new set
    // and saves the old one. Scopes must end in reverse order of their start, as nested blocks do,
    // or an older set would be put back over a newer one.
    explicit ServicesScope(OverlayServices services) : previous_(OverlayServices::install(std::move(services))) {}
    ~ServicesScope() { OverlayServices::install(std::move(previous_)); }

private:
    OverlayServices previous_;
};

class FloatingWindowsTest : public sim::SimTest {
protected:
    FloatingWindowsTest() {
        // The screen is 900 points high, the number clickButton() uses to flip y. It is set before
        // the derived fixtures launch their applications, because a base constructor runs before
        // the members of the derived class are initialised.
        sim.desktop().setScreens({{.frame = {0, 0, 1440, 900}, .backingScaleFactor = 2}});
        NSApplication::shared().setActivationPolicy(NSApplication::ActivationPolicy::accessory);
    }
    // The settings and the activation policy are shared by the whole process, so what a test
    // leaves in them would reach the next one.
    ~FloatingWindowsTest() override {
        testing::resetOverlaySettings();
        googleDocsPromptDisabledSetting().reset();
        NSApplication::shared().setActivationPolicy(NSApplication::ActivationPolicy::accessory);
    }

    std::shared_ptr<CompletionOverlayManager> manager = std::make_shared<CompletionOverlayManager>();
};

// ---- The document editor's prompt ----

class DocsPromptTest : public FloatingWindowsTest {
protected:
    // A browser showing a document whose screen reader support is off, its text target focused.
    sim::DocsPage openDocument(bool withSwitch = true) {
        sim::DocsPageNames names{.grandparentSubrole = AC::kDocumentEditorSubrole,
                                 .textTargetFrameSubrole = AC::kDocsTextTargetFrameSubrole,
                                 .textTargetFrameClasses = {"docs-texteventtarget-iframe"}};
        if (withSwitch) names.accessibilitySwitchIdentifier = AC::kDocsAccessibilitySwitchIdentifier;
        sim::DocsPageSpec shape;
        shape.names = names;
        shape.accessibilitySupportOff = true;
        auto page = sim::addDocsPage(browserWindow, shape);
        // enable() starts its search from the application's focused element, so the focus must be
        // on the text target. Activating the browser then makes it the frontmost application,
        // which the prompt gets as its target.
        browser.focus(*page.textTarget);
        sim.desktop().activate(browser);
        return page;
    }
    GoogleDocsEnableAccessibilityViewController& prompt() {
        return *manager->googleDocsEnableAccessibilityWindow->viewController;
    }
    void show() { manager->showGoogleDocsEnableAccessibilityPrompt({200, 400, 500, 30}, std::nullopt); }

    sim::SimApp& browser = sim.desktop().launch({.bundleIdentifier = "com.google.Chrome", .name = "Chrome"});
    sim::SimWindow& browserWindow = browser.addWindow({.title = "Doc", .frame = {0, 30, 1200, 800}});
};

// The success path: enable() closes the prompt and returns as soon as the press succeeds, so the
// alert code, which would raise the activation policy, is not entered and the policy stays
// accessory.
TEST_F(DocsPromptTest, TheButtonPressesThePagesSwitchAndShowsNothingElse) {
    const auto page = openDocument();
    show();
    ASSERT_TRUE(manager->googleDocsEnableAccessibilityWindow->isVisible());
    EXPECT_EQ(prompt().targetApplication->processIdentifier(), browser.pid());
    prompt().enable();
    EXPECT_EQ(*page.switchPresses, 1);
    EXPECT_TRUE(sim.modal().presented().empty());
    EXPECT_FALSE(manager->googleDocsEnableAccessibilityWindow->isVisible());
    EXPECT_EQ(NSApplication::shared().activationPolicy(), NSApplication::ActivationPolicy::accessory);
}

// Runs three failures under two prescribed policies, six rounds on one desktop. Each failure
// leaves the normal path at a different point: no switch found, a switch whose press returns an
// error, and no target, where the search is skipped. All must end in the same single alert.
TEST_F(DocsPromptTest, WithoutAWorkingSwitchTheAlertExplainsAndThePolicyComesBack) {
    // A messaging time-out reaches us as the same error as a failed press.
    enum class Fault { noSwitch, pressFails, noTarget };
    for (const auto prescribed :
         {NSApplication::ActivationPolicy::prohibited, NSApplication::ActivationPolicy::regular}) {
        for (const Fault fault : {Fault::noSwitch, Fault::pressFails, Fault::noTarget}) {
            // What the delegate sees while the alert runs.
            std::vector<bool> flags;
            // Filled when the flag is lowered, not when the alert opens. Finding regular there
            // shows that the flag goes down before the prescribed policy is applied.
            std::vector<NSApplication::ActivationPolicy> policiesDuringAlert;
            OverlayServices services;
            services.setRegularActivationPolicyEnforced = [&](bool on) {
                flags.push_back(on);
                if (!on) policiesDuringAlert.push_back(NSApplication::shared().activationPolicy());
            };
            services.prescribedActivationPolicy = [prescribed] { return prescribed; };
            // Declared after flags and policiesDuringAlert, so it is destroyed before them and the
            // installed lambdas do not outlive the vectors they refer to.
            ServicesScope scope(std::move(services));
            // The desktop is kept across the rounds, so an alert from the round before would break
            // the count of one.
            sim.modal().clearPresented();

            const auto page = openDocument(fault != Fault::noSwitch);
            if (fault == Fault::pressFails)
                page.accessibilitySwitch->failAction(NSAccessibilityPressAction, kAXErrorCannotComplete);
            show();
            if (fault == Fault::noTarget) prompt().targetApplication = nullptr;
            prompt().enable();

            const auto presented = sim.modal().presented();
            ASSERT_EQ(presented.size(), 1u);
            EXPECT_EQ(presented[0].style, ModalPresentation::Style::informational);
            EXPECT_EQ(presented[0].buttons, std::vector<std::string>{"OK"});
            EXPECT_EQ(presented[0].messageText, OC::kDocsAlertMessage);
            EXPECT_EQ(flags, (std::vector<bool>{true, false}));
            EXPECT_EQ(policiesDuringAlert, std::vector{NSApplication::ActivationPolicy::regular});
            // The first round starts from accessory and must end in prohibited, so the policy
            // comes from prescribedActivationPolicy and is not simply the one in force before the
            // alert.
            EXPECT_EQ(NSApplication::shared().activationPolicy(), prescribed);
            EXPECT_EQ(*page.switchPresses, 0);
        }
    }
}

// Sees the application's state while an alert runs.
class WatchingPresenter final : public ModalPresenter {
public:
    // Records the state first, while the alert is still up, then answers in the same call with the
    // first button, so the test needs no click. The presentation must have at least one button, as
    // front() on an empty vector is undefined.
    void present(ModalPresentation& presentation) override {
        enforced = OverlayAlerts::regularActivationPolicyEnforced();
        policy = NSApplication::shared().activationPolicy();
        presentation.chosenButton = presentation.buttons.front();
        presentation.answered = true;
    }
    bool enforced = false;
    NSApplication::ActivationPolicy policy = NSApplication::ActivationPolicy::accessory;
};

// No services are installed, so there is neither a delegate callback nor a prescribed policy.
// OverlayAlerts then keeps the flag itself, true during the alert and false after it, and the
// policy falls to prohibited instead of returning to accessory.
TEST_F(DocsPromptTest, WithoutTheDelegateTheFlagIsKeptHereAndThePolicyProhibited) {
    openDocument(false);
    const auto watching = std::make_shared<WatchingPresenter>();
    const auto previous = ModalPresenter::install(watching);
    show();
    prompt().enable();
    ModalPresenter::install(previous);
    EXPECT_TRUE(watching->enforced);
    EXPECT_EQ(watching->policy, NSApplication::ActivationPolicy::regular);
    EXPECT_FALSE(OverlayAlerts::regularActivationPolicyEnforced());
    EXPECT_EQ(NSApplication::shared().activationPolicy(), NSApplication::ActivationPolicy::prohibited);
}

TEST_F(DocsPromptTest, DismissSuppressesForTheSessionAndDontShowAgainOnlyWritesTheSetting) {
    openDocument();
    show();
    const auto window = manager->googleDocsEnableAccessibilityWindow;
    prompt().dontShowAgain();
    EXPECT_TRUE(googleDocsPromptDisabledSetting().value());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(manager->googleDocsMessageSuppressedForSession);
    show();  // the caller decides on the setting; the manager shows it again
    EXPECT_TRUE(window->isVisible());

    prompt().dismiss();
    EXPECT_TRUE(manager->googleDocsMessageSuppressedForSession);
    EXPECT_FALSE(window->isVisible());
    // Now the manager itself refuses: after a dismissal show() leaves the window hidden, whereas
    // after the setting was written it still showed it.
    show();
    EXPECT_FALSE(window->isVisible());

    // A prompt that outlives its manager does nothing when dismissed.
    const auto controller = window->viewController;
    manager.reset();
    controller->dismiss();
}

TEST_F(DocsPromptTest, ShowingIsReportedWithTheFrontmostApplication) {
    testing::RecordedAnalytics analytics;
    openDocument();
    show();
    // Launched without a bundle identifier to reach the fallback: the second event carries
    // kNoBundleIdentifier instead of leaving the attribute out.
    auto& noBundle = sim.desktop().launch({.name = "Unbundled"});
    noBundle.addWindow({.title = "x", .frame = {0, 30, 100, 100}});
    sim.desktop().activate(noBundle);
    manager->googleDocsEnableAccessibilityWindow->orderOut(nullptr);
    show();
    const auto events = analytics.recorder().events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, OC::kDocsPromptShownEvent);
    EXPECT_EQ(events[0].attributes, (AnalyticsAttributes{{OC::kBundleIdentifierAttribute, "com.google.Chrome"}}));
    EXPECT_EQ(events[1].attributes, (AnalyticsAttributes{{OC::kBundleIdentifierAttribute, OC::kNoBundleIdentifier}}));
}

TEST_F(DocsPromptTest, TheButtonsAreTheEnableDismissAndDontShowAgainPushButtons) {
    show();
    const auto& buttons = prompt().messageOverlayViewController->buttonStackView()->arrangedSubviews();
    std::vector<std::string> titles;
    for (const auto& view : buttons) {
        const auto* button = dynamic_cast<const NSButton*>(view.get());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->bezelStyle(), NSButton::BezelStyle::push);
        titles.push_back(button->title());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{OC::kDocsPromptEnableButton, "Dismiss", "Don't Show Again"}));
    const auto& window = *manager->googleDocsEnableAccessibilityWindow;
    EXPECT_EQ(window.styleMask(), NSWindow::fullSizeContentView);
    // The manager shows the same window again after a close, so closing must not release it.
    EXPECT_FALSE(window.isReleasedWhenClosed());
    EXPECT_FALSE(window.isAccessibilityElement());
    EXPECT_EQ(window.titleVisibility(), NSWindow::TitleVisibility::hidden);
    EXPECT_FALSE(window.isOpaque());
}

// ---- The accessory button ----

class AccessoryButtonTest : public FloatingWindowsTest {
protected:
    // Members are initialised before this body, so the editor is already launched when the button
    // appears. The button ends where the field begins: 28 points wide against a minX of 100, it
    // covers x from 72 to 100.
    AccessoryButtonTest() { manager->showAccessoryButton({100, 400, 300, 40}, std::nullopt); }
    AccessoryButtonsViewController& controller() { return *manager->accessoryButtonsWindow->viewController; }
    // The middle of the button, in top-left screen coordinates.
    void clickButton(std::uint64_t flags = 0) {
        const CGRect frame = manager->accessoryButtonsWindow->frame();
        // Window frames count y from the bottom and the mouse counts it from the top, hence the
        // subtraction from the screen height: a middle at y 420 is clicked at 900 - 420 = 480.
        sim.desktop().mouse().click({frame.midX(), 900 - frame.midY()}, flags);
    }
    static OverlayServices withManagerState() {
        OverlayServices services;
        services.accessoryMenuState = []() -> Task<std::optional<OverlayServices::AccessoryMenuState>> {
            OverlayServices::AccessoryMenuState state;
            state.domain = "example.com";
            co_return state;
        };
        return services;
    }

    sim::SimApp& editor = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
};

TEST_F(AccessoryButtonTest, AnOptionClickTypesOneTabIntoTheFrontmostEditor) {
    ServicesScope scope(withManagerState());
    sim.desktop().activate(editor);
    clickButton(ModifierFlags::option);
    runtime.runUntilIdle();
    const auto posted = sim.desktop().postedEvents();
    ASSERT_EQ(posted.size(), 2u);
    // One Tab is a key-down followed by a key-up. The flags must be 0 although Option was held for
    // the click, or the editor would receive Option-Tab.
    for (std::size_t i = 0; i < posted.size(); ++i) {
        EXPECT_EQ(posted[i].pid, editor.pid());
        EXPECT_EQ(posted[i].keyCode, 48);
        EXPECT_EQ(posted[i].flags, 0u);
        EXPECT_EQ(posted[i].keyDown(), i == 0);
    }
    EXPECT_TRUE(sim.modal().presentedMenus().empty());

    // With this program frontmost nothing is typed.
    sim.desktop().clearPostedEvents();
    sim.desktop().activate(sim.desktop().ownApplication());
    clickButton(ModifierFlags::option);
    runtime.runUntilIdle();
    EXPECT_TRUE(sim.desktop().postedEvents().empty());
}

// Two ways of having no state: first accessoryMenuState is not set at all, then it is set but its
// task returns nullopt. Both must end the click without a menu.
TEST_F(AccessoryButtonTest, WithoutACompletionManagerNoMenuOpens) {
    sim.desktop().activate(editor);
    clickButton();
    runtime.runUntilIdle();
    EXPECT_TRUE(sim.modal().presentedMenus().empty());
    OverlayServices services;
    services.accessoryMenuState = []() -> Task<std::optional<OverlayServices::AccessoryMenuState>> {
        co_return std::nullopt;
    };
    ServicesScope scope(std::move(services));
    clickButton();
    runtime.runUntilIdle();
    EXPECT_TRUE(sim.modal().presentedMenus().empty());
}

// The menu is the repository's: with the manager's state read and no builder, nothing opens.
TEST_F(AccessoryButtonTest, WithoutAMenuBuilderNoMenuOpens) {
    // Counting the reads shows how far the click got: 1 means the state was fetched and the unset
    // buildAccessoryMenu stopped it, rather than an earlier exit.
    int reads = 0;
    OverlayServices services;
    // A coroutine lambda keeps its captures in the closure, not in the coroutine frame. The
    // closure lives in the installed services, so the runtime must go idle before the scope ends.
    services.accessoryMenuState = [&reads]() -> Task<std::optional<OverlayServices::AccessoryMenuState>> {
        ++reads;
        co_return OverlayServices::AccessoryMenuState{};
    };
    ServicesScope scope(std::move(services));
    sim.desktop().activate(editor);
    clickButton();
    runtime.runUntilIdle();
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(sim.modal().presentedMenus().empty());
    EXPECT_TRUE(manager->accessoryButtonsWindow->isVisible());
}

TEST_F(AccessoryButtonTest, TheMenuIsBuiltFromTheClickTimeFrontmostAndTheManagersState) {
    OverlayServices services = withManagerState();
    int refreshes = 0;
    services.refreshPauseReason = [&refreshes]() -> Task<void> {
        ++refreshes;
        co_return;
    };
    std::vector<std::string> seen;
    services.buildAccessoryMenu = [&](const std::shared_ptr<NSRunningApplication>& frontmost,
                                      const OverlayServices::AccessoryMenuState& state) {
        // Records plain strings, with "none" for what is absent, so one comparison checks both the
        // application and the domain, and a second call to the builder would show up as extra
        // entries.
        seen.push_back(frontmost && frontmost->bundleIdentifier() ? *frontmost->bundleIdentifier() : "none");
        seen.push_back(state.domain.value_or("none"));
        auto menu = std::make_shared<NSMenu>();
        menu->addItem("Built", [](NSMenuItem&) {});
        return menu;
    };
    ServicesScope scope(std::move(services));
    sim.desktop().activate(editor);
    clickButton();
    runtime.runUntilIdle();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"com.apple.TextEdit", "example.com"}));
    const auto menus = sim.modal().presentedMenus();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].itemTitles, std::vector<std::string>{"Built"});
}

TEST_F(AccessoryButtonTest, TheIconFollowsTheAppearance) {
    // Walks the middle row from the left edge to the centre and takes the first nearly opaque
    // pixel, alpha above 200, passing over the faint ones at the ring's soft edge. Red alone is
    // compared, which is enough to tell a dark label from a light one.
    const auto tintAtCentre = [&] {
        const auto& image = controller().mainButton().image();
        EXPECT_TRUE(image);
        EXPECT_FALSE(image->isTemplate());
        // The ring of the icon passes through its left middle.
        const CGImage& bitmap = image->cgImage();
        for (std::size_t x = 0; x < bitmap.width() / 2; ++x) {
            const auto p = testing::pixelAt(bitmap, x, bitmap.height() / 2);
            if (p.a > 200) return p.r;
        }
        return -1;
    };
    EXPECT_LT(tintAtCentre(), 80);  // dark label on light
    // No updateIcon() call follows: the change of appearance alone must redraw the icon, while the
    // changed setting below is followed by an explicit call.
    sim.desktop().setDarkMode(true);
    EXPECT_GT(tintAtCentre(), 180);
    // The alternative icon is read at the next drawing.
    const CGImage before = controller().mainButton().image()->cgImage();
    OverlaySettings::accessoryButtonAlternativeIcon().setValue(true);
    controller().updateIcon();
    EXPECT_NE(controller().mainButton().image()->cgImage().pixelData(), before.pixelData());
}

TEST_F(AccessoryButtonTest, BothLooksAre28PointsSquare) {
    // Before version 26: a 16-point button inside a round blurred background.
    NSButton& legacy = controller().mainButton();
    // The 16-point button leaves 12 points in each direction to the background, whose radius of 14
    // is half of 28 and makes it a circle.
    EXPECT_EQ(manager->accessoryButtonsWindow->frame().size, (CGSize{28, 28}));
    EXPECT_EQ(legacy.frame().size, (CGSize{16, 16}));
    EXPECT_EQ(controller().legacyBackgroundView()->layer()->cornerRadius(), 14);
    EXPECT_FALSE(legacy.isBordered());

    sim.system().setOperatingSystemVersion({26, 0, 0});
    auto glassManager = std::make_shared<CompletionOverlayManager>();
    glassManager->showAccessoryButton({100, 400, 300, 40}, std::nullopt);
    NSButton& glass = glassManager->accessoryButtonsWindow->viewController->mainButton();
    EXPECT_EQ(glassManager->accessoryButtonsWindow->frame().size, (CGSize{28, 28}));
    EXPECT_EQ(glass.frame().size, (CGSize{28, 28}));
    EXPECT_EQ(glass.bezelStyle(), NSButton::BezelStyle::glass);
    // The button fills the window here, so the rounding sits on its own layer and not on a
    // background view.
    EXPECT_EQ(glass.layer()->cornerRadius(), 14);
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// The manager on the simulated desktop: it places the windows beside an editor's field, hides
// the suggestion windows by epoch, closes everything, and its button types a Tab into the
// editor.
TEST_F(AccessoryButtonTest, OnTheDesktopTheManagerPlacesHidesByEpochAndCloses) {
    sim::SimWindow& window = editor.addWindow({.title = "Notes", .frame = {60, 60, 900, 600}});
    sim::SimElement& field = window.addTextArea({.frame = CGRect(200, 300, 500, 200), .text = "Hello"});
    editor.focus(field);
    sim.desktop().activate(editor);
    // On the 900-point screen the field turns into y 400 to 600, so the prompt's bottom edge is
    // expected at 608 and the accessory button's right edge at 200.
    const CGRect fieldRect = NSScreen::flipped(CGRect(200, 300, 500, 200));
    const CGRect clip = NSScreen::flipped(CGRect(60, 60, 900, 600));

    manager->showAccessoryButton(fieldRect, clip);
    manager->showGoogleDocsEnableAccessibilityPrompt(fieldRect, clip);
    manager->singleCompletionOverlayWindow =
        std::make_shared<SingleCompletionOverlayWindow>(CGRect::zero(), NSWindow::borderless, false);
    manager->singleCompletionOverlayWindow->orderFrontRegardless();
    EXPECT_EQ(manager->accessoryButtonsWindow->frame().maxX(), fieldRect.minX());
    EXPECT_EQ(manager->googleDocsEnableAccessibilityWindow->frame().minY(), fieldRect.maxY() + 8);

    // Epoch 3 hides the window and is remembered. The window is then brought back so that the
    // older epoch 2 has something to hide; a late request must not take down a newer suggestion.
    manager->hideSuggestionWindows(3);
    EXPECT_FALSE(manager->singleCompletionOverlayWindow->isVisible());
    manager->singleCompletionOverlayWindow->orderFrontRegardless();
    manager->hideSuggestionWindows(2);  // stale
    EXPECT_TRUE(manager->singleCompletionOverlayWindow->isVisible());
    EXPECT_TRUE(manager->accessoryButtonsWindow->isVisible());  // not a suggestion window

    clickButton(ModifierFlags::option);
    // Read without running the runtime to idle: the Tab is posted within the click itself. It
    // needs no services either, as this test installs none.
    const auto posted = sim.desktop().postedEvents();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].receivedBy, editor.pid());

    manager->closeAllWindows();
    EXPECT_TRUE(NSWindow::orderedWindowsFrontToBack().empty());
}

}  // namespace
}  // namespace quillet
