// The smart-insert warning on simulated applications: the menu search (titles, identifiers,
// nesting, loops), the one "Disable Automatically" button shown per target, the automatic fix
// and its two failure paths with the manual-instructions alert, the analytics event, and
// "Don't Show Again".
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "analytics/analytics_test_support.h"
#include "overlays/overlay_window_texts.h"
#include "overlays/overlays_test_support.h"
#include "overlays/smart_insert_warning_view_controller.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/accessibility/ax_names.h"
#include "platform/appkit/ns_application.h"
#include "platform/sim/sim_test.h"
#include "preferences/preference_observer.h"

namespace quillet {
namespace {

using Texts = OverlayWindowTexts;

// A test builds a menu tree in a simulated application, makes that application the controller's
// target and reads the outcome from the button stack, the recorded alerts and the analytics
// recorder. The menus are searched when the target is set, which decides whether the button shows,
// and again when the fix runs, so a test can change them in between.
class SmartInsertWarningTest : public sim::SimTest {
protected:
    // "Don't Show Again" writes a setting that outlives the fixture, and the last test expects
    // that setting to be off.
    ~SmartInsertWarningTest() override { testing::resetOverlaySettings(); }

    // The bundle identifier may be absent, a case the analytics event has to cope with.
    sim::SimApp& launch(std::optional<std::string> bundle, std::string name = "Editor") {
        return sim.desktop().launch({.bundleIdentifier = std::move(bundle), .name = std::move(name)});
    }
    static std::shared_ptr<NSRunningApplication> running(const sim::SimApp& app) {
        // The controller takes a running application and not the simulated one, so it is looked up
        // by process identifier; the application must have been launched first.
        return NSRunningApplication::runningApplication(app.pid());
    }
    // An Edit menu with a Substitutions submenu holding the item, and a plain item beside it.
    static sim::SimElement& addSmartItem(sim::SimApp& app, const sim::MenuItemSpec& item) {
        // Asking for the menu bar again gives the one already there. That lets tests add a Format
        // menu beside Edit, and lets the loop test name the bar as a child.
        sim::SimElement& edit = app.addMenuBar().addMenu("Edit");
        edit.addMenuItem({.title = "Copy"});
        // The innermost item is returned so that the caller can nest a menu in it, rename it or
        // make its press fail.
        return edit.addMenuItem({.title = "Substitutions"}).addMenu("Substitutions").addMenuItem(item);
    }
    static std::vector<std::string> titles(const std::vector<AXUIElement>& items) {
        std::vector<std::string> out;
        for (const auto& item : items) {
            CFType value;
            AXUIElementCopyAttributeValue(item, NSAccessibilityTitleAttribute, value);
            // An item whose title cannot be read becomes "?", so it still shows up in a compared
            // list instead of vanishing.
            out.push_back(value.string().value_or("?"));
        }
        return out;
    }
    // Lists what a user would see, in stack order: hidden buttons and views that are not buttons
    // are left out.
    std::vector<std::string> buttonTitles() const {
        std::vector<std::string> out;
        for (const auto& view : controller->messageOverlayViewController()->buttonStackView()->arrangedSubviews()) {
            if (const auto button = std::dynamic_pointer_cast<NSButton>(view); button && !button->isHidden()) {
                out.push_back(button->title());
            }
        }
        return out;
    }
    AnalyticsAttributes lastEvent() {
        const auto events = analytics.recorder().events();
        EXPECT_FALSE(events.empty());
        // A fatal assertion cannot be used in a function that returns a value, so the empty case
        // is reported above and left by hand here, before back() is called on an empty list.
        if (events.empty()) return {};
        EXPECT_EQ(events.back().name, Texts::smartInsertWarningEvent);
        return events.back().attributes.value_or(AnalyticsAttributes{});
    }

    // Declared ahead of the controller so that recording is in place before the controller is made
    // and, as members are destroyed in reverse, is still there when it goes.
    testing::RecordedAnalytics analytics;
    std::shared_ptr<SmartInsertWarningViewController> controller = SmartInsertWarningViewController::make();
};

TEST_F(SmartInsertWarningTest, TheMenuSearchMatchesByTitleOrIdentifierAtAnyDepth) {
    // An application without a menu bar gives an empty list, not an error.
    sim::SimApp& noMenus = launch("com.example.background");
    EXPECT_TRUE(SmartInsertWarningViewController::findSmartInsertMenuItems(*running(noMenus)).empty());

    sim::SimApp& app = launch("com.example.editor");
    // The identifier is one that does not match, so the title alone must be enough. The nested
    // item below is the opposite case, with an unknown title and a matching identifier.
    sim::SimElement& byTitle = addSmartItem(app, {.title = "Smart Copy/Paste", .identifier = "somethingElse"});
    // An item nested inside a matching item is found too.
    byTitle.addMenu("More").addMenuItem({.title = "Intelligentes Einsetzen", .identifier = "smartCopyPaste"});
    sim::SimElement& format = app.addMenuBar().addMenu("Format");
    format.addMenuItem({.title = "Bold", .identifier = "bold"});
    format.addMenuItem({.title = "Smart Insert and Delete"});
    // A menu item that is not a menu-item element does not count.
    format.add({.role = NSAccessibilityStaticTextRole,
                .attributes = {{NSAccessibilityTitleAttribute, CFType(std::string("Smart Copy/Paste"))}}});

    EXPECT_EQ(titles(SmartInsertWarningViewController::findSmartInsertMenuItems(*running(app))),
              (std::vector<std::string>{"Smart Copy/Paste", "Intelligentes Einsetzen", "Smart Insert and Delete"}))
        << "depth first, in menu order";
}

TEST_F(SmartInsertWarningTest, ALoopingMenuTreeIsSearchedOnce) {
    sim::SimApp& app = launch("com.example.loop");
    sim::SimElement& item = addSmartItem(app, {.title = "Smart Copy/Paste"});
    sim::SimElement& submenu = item.addMenu("Loop");
    // The submenu claims the menu bar as a child: a cycle.
    submenu.setAttribute(NSAccessibilityChildrenAttribute, CFType(CFArray{CFType(app.addMenuBar().element())}));
    // Following children without remembering the visited ones would run from the menu bar through
    // Edit, Substitutions, the item and Loop back to the bar without end. The search must stop
    // there and list the item once.
    EXPECT_EQ(titles(SmartInsertWarningViewController::findSmartInsertMenuItems(*running(app))),
              (std::vector<std::string>{"Smart Copy/Paste"}));
}

TEST_F(SmartInsertWarningTest, OneDisableButtonIsShownExactlyForTargetsWithMatchingItems) {
    sim::SimApp& matching = launch("com.example.editor");
    addSmartItem(matching, {.title = "Smart Copy/Paste"});
    sim::SimApp& plain = launch("com.example.plain");
    plain.addMenuBar().addMenu("Edit").addMenuItem({.title = "Copy"});

    controller->view();
    // Before a target is set, only the button that needs no target is there.
    EXPECT_EQ(buttonTitles(), (std::vector<std::string>{"Don't Show Again"}));
    controller->setTargetApplication(running(plain));
    EXPECT_FALSE(controller->disableAutomaticallyButton()) << "made only when first needed";
    for (int showing = 0; showing < 3; ++showing) controller->setTargetApplication(running(matching));
    EXPECT_EQ(buttonTitles(), (std::vector<std::string>{"Don't Show Again", "Disable Automatically"}))
        << "one button however often the panel is shown";
    // The title list skips hidden buttons, so the raw count is checked as well: a hidden duplicate
    // left from an earlier showing would make it more than 2.
    EXPECT_EQ(controller->messageOverlayViewController()->buttonStackView()->arrangedSubviews().size(), 2u);
    // Moving back to an application without matching items must take the button out of sight
    // again, while the target itself is still recorded.
    controller->setTargetApplication(running(plain));
    EXPECT_EQ(buttonTitles(), (std::vector<std::string>{"Don't Show Again"}));
    EXPECT_EQ(controller->targetApplication()->processIdentifier(), plain.pid());
}

TEST_F(SmartInsertWarningTest, DisableAutomaticallyPressesEveryItemAndLogsTheOutcome) {
    sim::SimApp& app = launch("com.example.editor");
    int presses = 0;
    addSmartItem(app, {.title = "Smart Copy/Paste", .checked = true, .onPress = [&] { ++presses; }});
    // The title says nothing here, so this item can be found only by its identifier.
    app.addMenuBar().addMenu("Format").addMenuItem(
        {.title = "x", .identifier = "toggleSmartInsertDelete:", .onPress = [&] { ++presses; }});
    // The controller's view is put into a real window so that the test can see the fix close the
    // panel.
    NSWindow panel(CGRect{{0, 0}, {300, 100}}, NSWindow::fullSizeContentView);
    controller->setTargetApplication(running(app));
    panel.setContentView(controller->view());
    panel.orderFrontRegardless();

    const auto before = runtime.now();
    // Clicking the button, instead of calling the method, also covers the link from button to
    // controller. The checks follow directly, so the pause and both presses must be over when the
    // click returns.
    controller->disableAutomaticallyButton()->performClick();
    EXPECT_EQ(presses, 2);
    EXPECT_GE(runtime.now() - before, std::chrono::milliseconds(100)) << "the pause before pressing";
    EXPECT_EQ(sim.desktop().frontmost().pid(), app.pid()) << "the target came forward";
    EXPECT_TRUE(sim.modal().presented().empty()) << "no alert when every press worked";
    EXPECT_FALSE(panel.isVisible());
    // The two flags are separate: both are true here, the failed press below gives true and false,
    // and items gone by the press give false twice.
    EXPECT_EQ(lastEvent(), (AnalyticsAttributes{{"bundleIdentifier", std::string("com.example.editor")},
                                                {"foundMenuItems", true},
                                                {"performedActions", true}}));
}

TEST_F(SmartInsertWarningTest, AFailedPressStillPressesTheRestThenExplainsTheManualFix) {
    sim::SimApp& app = launch("md.obsidian", "Obsidian");
    int presses = 0;
    addSmartItem(app, {.title = "Smart Copy/Paste", .onPress = [&] { ++presses; }})
        .failAction(NSAccessibilityPressAction, kAXErrorCannotComplete);
    app.addMenuBar().addMenu("Format").addMenuItem({.title = "Smart Insert and Delete", .onPress = [&] { ++presses; }});
    controller->setTargetApplication(running(app));
    // Called directly and with no panel around the view: the fix must not depend on a window being
    // there to close.
    controller->disableAutomatically();

    EXPECT_EQ(presses, 1) << "the second item is pressed after the first failed";
    const auto presented = sim.modal().presented();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].messageText, Texts::pressFailedTitle);
    // This application's name adds an extra paragraph after the general text; the application with
    // a blank name in the next test gets none.
    EXPECT_EQ(presented[0].informativeText, Texts::pressFailedText("Obsidian") + Texts::extraParagraphText("Obsidian"));
    EXPECT_EQ(presented[0].style, NSAlert::Style::informational);
    EXPECT_EQ(presented[0].buttons, (std::vector<std::string>{"OK"}));
    // Checked once the alert is over: whatever presenting it needed, the application must be left
    // with the policy that keeps it out of the Dock.
    EXPECT_EQ(NSApplication::shared().activationPolicy(), NSApplication::ActivationPolicy::prohibited);
    // One failed press is enough to make performedActions false, even though the other item was
    // pressed.
    EXPECT_EQ(lastEvent(), (AnalyticsAttributes{{"bundleIdentifier", std::string("md.obsidian")},
                                                {"foundMenuItems", true},
                                                {"performedActions", false}}));
}

TEST_F(SmartInsertWarningTest, ItemsGoneByThePressGiveTheNoItemsAlertAndANilBundleIsLogged) {
    // The name is two spaces, not an empty string, so the fallback name must also cover a name
    // made only of blanks.
    sim::SimApp& app = launch(std::nullopt, "  ");
    sim::SimElement& item = addSmartItem(app, {.title = "Smart Copy/Paste"});
    controller->setTargetApplication(running(app));
    // The button proves that the item was found when the target was set, so the later failure
    // comes from the rename alone.
    ASSERT_TRUE(controller->disableAutomaticallyButton());
    // The new title no longer matches. The fix searches the menus again instead of reusing the
    // earlier result, so it finds nothing to press.
    item.setAttribute(NSAccessibilityTitleAttribute, CFType(std::string("Renamed")));
    controller->disableAutomatically();

    const auto presented = sim.modal().presented();
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].messageText, Texts::noMenuItemsTitle);
    EXPECT_EQ(presented[0].informativeText, Texts::noMenuItemsText(Texts::unnamedApplication))
        << "an empty name takes the fallback; no extra paragraph";
    // A missing identifier is logged as the text "(nil)", which keeps the attribute present in the
    // event.
    EXPECT_EQ(lastEvent(),
              (AnalyticsAttributes{
                  {"bundleIdentifier", std::string("(nil)")}, {"foundMenuItems", false}, {"performedActions", false}}));
}

TEST_F(SmartInsertWarningTest, WithoutATargetNothingHappensAndDontShowAgainOnlyWritesTheSetting) {
    // Without a target the call must return before it searches, presses, alerts or logs.
    controller->disableAutomatically();
    EXPECT_TRUE(analytics.recorder().events().empty());
    EXPECT_TRUE(sim.modal().presented().empty());

    sim::SimApp& app = launch("com.example.plain");
    controller->setTargetApplication(running(app));
    NSWindow panel(CGRect{{0, 0}, {300, 100}}, NSWindow::fullSizeContentView);
    panel.setContentView(controller->view());
    panel.orderFrontRegardless();
    // The click only stores the choice and closes the panel; the event and the alerts belong to
    // the automatic fix.
    controller->dontShowAgainButton()->performClick();
    EXPECT_TRUE(OverlaySettings::smartInsertWarningOff().value());
    EXPECT_FALSE(panel.isVisible());
    EXPECT_TRUE(analytics.recorder().events().empty());
    EXPECT_TRUE(sim.modal().presented().empty());
}

TEST_F(SmartInsertWarningTest, AButtonOutlivingItsControllerDoesNothing) {
    controller->view();
    // This handle keeps the button alive after the controller is released below.
    const auto button = controller->dontShowAgainButton();
    controller.reset();
    // The click must notice that the controller is gone and neither call into it nor write the
    // setting, so the button's action may not assume that its controller still exists.
    button->performClick();
    EXPECT_FALSE(OverlaySettings::smartInsertWarningOff().value());
}

}  // namespace
}  // namespace quillet
