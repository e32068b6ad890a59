#include "platform/appkit/ns_menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/concurrency/run_loop.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

class NSMenuTest : public sim::SimTest {
protected:
    // "Open" and "Close" act, "Inert" has no action, "More" holds "Deep".
    std::shared_ptr<NSMenu> makeMenu() {
        auto menu = std::make_shared<NSMenu>("Actions");
        menu->addItem("Open", [this](NSMenuItem& item) { ran.push_back(item.title); });
        menu->addItem(NSMenuItem::separator());
        menu->addItem("Inert", nullptr);
        auto more = menu->addItem("More", nullptr);
        auto submenu = std::make_shared<NSMenu>("More");
        submenu->addItem("Deep", [this](NSMenuItem& item) { ran.push_back(item.title); });
        more->setSubmenu(submenu);
        auto hidden = menu->addItem("Hidden", [this](NSMenuItem& item) { ran.push_back(item.title); });
        hidden->isHidden = true;
        menu->addItem("Close", [this](NSMenuItem& item) { ran.push_back(item.title); });
        return menu;
    }

    std::vector<std::string> ran;
};

TEST_F(NSMenuTest, AContextMenuClosesWithoutAChoiceUnlessTheTestChooses) {
    auto menu = makeMenu();
    NSMenu::popUpContextMenu(*menu, nullptr, nullptr);
    EXPECT_TRUE(ran.empty());
    ASSERT_EQ(sim.modal().presentedMenus().size(), 1u);
    const MenuPresentation first = sim.modal().presentedMenus()[0];
    EXPECT_EQ(first.title, "Actions");
    EXPECT_EQ(first.itemTitles, (std::vector<std::string>{"Open", "", "Inert", "More", "Close"}));
    EXPECT_FALSE(first.answered);

    struct Case {
        std::optional<std::string> choice;
        std::vector<std::string> ran;
        bool answered;
    };
    const Case cases[] = {
        {"Close", {"Close"}, true}, {"Deep", {"Deep"}, true},  // in a submenu
        {"Inert", {}, false},                                  // no action: disabled while the menu enables its items
        {"Hidden", {}, false},      {"More", {}, false},       // a submenu's item is no choice by itself
        {"Not there", {}, false},   {std::nullopt, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice.value_or("(none)"));
        ran.clear();
        sim.modal().clearPresented();
        sim.modal().onMenu([&](const NSMenu& shown) {
            EXPECT_EQ(RunLoop::main().currentMode(), NSEventTrackingRunLoopMode) << "tracking while shown";
            EXPECT_EQ(&shown, menu.get());
            return c.choice;
        });
        EXPECT_EQ(menu->popUp(nullptr, CGPoint{10, 20}, nullptr), c.answered);
        EXPECT_EQ(ran, c.ran);
        ASSERT_EQ(sim.modal().presentedMenus().size(), 1u);
        EXPECT_EQ(sim.modal().presentedMenus()[0].answered, c.answered);
        EXPECT_EQ(RunLoop::main().currentMode(), kCFRunLoopDefaultMode);
    }
}

TEST_F(NSMenuTest, APathOfTitlesChoosesAmongRepeatedTitles) {
    std::vector<std::string> actions;
    auto menu = std::make_shared<NSMenu>();
    for (const std::string parent : {"Pause", "Snooze"}) {
        auto submenu = std::make_shared<NSMenu>(parent);
        submenu->addItem("For 1 Hour", [&actions, parent](NSMenuItem&) { actions.push_back(parent); });
        auto more = std::make_shared<NSMenu>("More");
        more->addItem("For 1 Hour", [&actions, parent](NSMenuItem&) { actions.push_back(parent + " > More"); });
        submenu->addItem("More", nullptr)->setSubmenu(more);
        menu->addItem(parent, nullptr)->setSubmenu(submenu);
    }
    struct Case {
        sim::SimModal::MenuChoice choice;
        std::vector<std::string> ran;
    };
    const Case cases[] = {
        {{"Snooze", "For 1 Hour"}, {"Snooze"}},
        {{"Pause", "More", "For 1 Hour"}, {"Pause > More"}},
        {"For 1 Hour", {"Pause"}},              // a title alone: the first, depth first
        {{"Snooze", "More"}, {}},               // a submenu is no choice by itself
        {{"Snooze", "Missing"}, {}},            //
        {{"Missing", "For 1 Hour"}, {}},        //
        {{"Pause", "For 1 Hour", "More"}, {}},  // through an item that has no submenu
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.choice.path));
        actions.clear();
        sim.modal().clearPresented();
        sim.modal().onMenu([&](const NSMenu&) { return std::optional<sim::SimModal::MenuChoice>(c.choice); });
        EXPECT_EQ(menu->popUp(nullptr, CGPoint{}, nullptr), !c.ran.empty());
        EXPECT_EQ(actions, c.ran);
        ASSERT_EQ(sim.modal().presentedMenus().size(), 1u);
        EXPECT_EQ(sim.modal().presentedMenus()[0].chosenPath, c.choice.path);
    }
}

TEST_F(NSMenuTest, ItemsBelongToOneMenuAndKeepTheirPlaces) {
    auto menu = std::make_shared<NSMenu>();
    auto a = menu->addItem("A", nullptr);
    auto b = menu->addItem("B", nullptr);
    auto c = std::make_shared<NSMenuItem>("C");
    menu->insertItem(c, 0);
    menu->insertItem(std::make_shared<NSMenuItem>("D"), 99);
    ASSERT_EQ(menu->numberOfItems(), 4u);
    EXPECT_EQ(menu->items()[0]->title, "C");
    EXPECT_EQ(menu->items()[3]->title, "D");
    EXPECT_EQ(menu->indexOfItem(*b), 2);
    EXPECT_EQ(menu->itemWithTitle("B"), b);
    EXPECT_FALSE(menu->itemWithTitle("Z"));
    EXPECT_EQ(a->menu(), menu.get());
    EXPECT_EQ(a->keyEquivalentModifierMask, NSMenuItem::kCommandModifier);

    auto other = std::make_shared<NSMenu>();
    other->addItem(a);  // moved
    EXPECT_EQ(menu->indexOfItem(*a), -1);
    EXPECT_EQ(a->menu(), other.get());
    menu->removeItem(b);
    EXPECT_EQ(b->menu(), nullptr);
    menu->removeAllItems();
    EXPECT_EQ(menu->numberOfItems(), 0u);

    // A menu that enables nothing itself lets an item without an action be chosen.
    other->autoenablesItems = false;
    EXPECT_TRUE(a->isEffectivelyEnabled());
    a->isEnabled = false;
    EXPECT_FALSE(a->isEffectivelyEnabled());
    EXPECT_FALSE(NSMenuItem::separator()->isEffectivelyEnabled());
}

TEST_F(NSMenuTest, TheDelegateHearsTheOpeningAndTheClosingBeforeTheAction) {
    struct Delegate final : NSMenuDelegate {
        std::vector<std::string>* log;
        void menuWillOpen(NSMenu&) override { log->push_back("open"); }
        void menuDidClose(NSMenu&) override { log->push_back("close"); }
    };
    std::vector<std::string> log;
    auto delegate = std::make_shared<Delegate>();
    delegate->log = &log;
    auto menu = std::make_shared<NSMenu>();
    menu->delegate = delegate;
    menu->addItem("Go", [&](NSMenuItem&) { log.push_back("action"); });
    sim.modal().onMenu([](const NSMenu&) { return std::optional<std::string>("Go"); });
    EXPECT_TRUE(menu->popUp(nullptr, CGPoint{}, nullptr));
    EXPECT_EQ(log, (std::vector<std::string>{"open", "close", "action"}));
}

}  // namespace
}  // namespace quillet
