/*
 * Runs the hot key monitor, the defaults binder, the validator and key naming against a simulated
 * desktop. Key presses go through the simulated keyboard, so a test sees both whether an action
 * fired and whether the key reached the focused text field. Queued actions run only when the test
 * lets the runtime go idle, so counts are checked after that. The monitor and the binder are
 * shared objects, reached through shared() in each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/events/modifier_flags.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/events/shortcuts/shortcut_binder.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "platform/events/shortcuts/shortcut_validator.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

// Gives each test a focused text area holding "x", so a key that no hot key takes shows up as
// added text. The field belongs to the simulated application; the fixture only points to it.
class ShortcutPackageTest : public sim::SimTest {
protected:
    void SetUp() override {
        auto& app = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
        field = &app.addWindow({.title = "Untitled", .frame = {{100, 100}, {600, 400}}})
                     .addTextArea({.frame = CGRect{{120, 150}, {560, 300}}, .text = "x"});
        sim.desktop().activate(app);
        app.focus(*field);
        runtime.runUntilIdle();
    }
    sim::SimElement* field = nullptr;
};

// Covers the whole life of a hot key: it takes its key, refuses a second owner, lets other
// modifiers through and gives the key back once unregistered.
TEST_F(ShortcutPackageTest, ARegisteredHotKeyTakesItsKeyAndRunsOnTheMainQueue) {
    auto& monitor = ShortcutMonitor::shared();
    int fired = 0;
    const Shortcut tab(kVK_Tab, 0);
    const auto registration = monitor.registerShortcut(tab, [&] { ++fired; });
    ASSERT_TRUE(registration);
    EXPECT_FALSE(monitor.registerShortcut(tab, [] {}));  // once per process
    sim.desktop().keyboard().press(kVK_Tab);
    // The press only queues the action; it has not run until the queue is drained.
    EXPECT_EQ(fired, 0);
    runtime.runUntilIdle();
    EXPECT_EQ(fired, 1);
    // The text is still "x", so the Tab was taken out of the key stream.
    EXPECT_EQ(field->text()->text(), "x");
    // Another modifier is another combination: the key reaches the field.
    sim.desktop().keyboard().press(kVK_Tab, ModifierFlags::shift | ModifierFlags::capsLock);
    runtime.runUntilIdle();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(field->text()->text(), "x\t");

    monitor.unregisterShortcut(*registration);
    // The second call finds no entry for the combination and does nothing.
    monitor.unregisterShortcut(*registration);
    sim.desktop().keyboard().press(kVK_Tab);
    runtime.runUntilIdle();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(field->text()->text(), "x\t\t");
}

// An owner that lets go late (a replaced manager's teardown, a binding rebound in between) holds
// a token of a registration that is gone: it never removes the combination's newer owner.
TEST_F(ShortcutPackageTest, ARegistrationIsRemovedByItsTokenOnly) {
    auto& monitor = ShortcutMonitor::shared();
    const Shortcut escape(kVK_Escape, 0);
    std::vector<std::string> fired;
    const auto older = monitor.registerShortcut(escape, [&] { fired.push_back("older"); });
    ASSERT_TRUE(older);
    monitor.unregisterShortcut(*older);
    const auto newer = monitor.registerShortcut(escape, [&] { fired.push_back("newer"); });
    ASSERT_TRUE(newer);
    // Ids are never reused, even for the same combination; this is what makes the stale token
    // below harmless.
    EXPECT_NE(newer->id, older->id);
    EXPECT_EQ(newer->shortcut, escape);

    // The combination is found, but its entry carries the newer id, so nothing is erased.
    monitor.unregisterShortcut(*older);
    EXPECT_TRUE(monitor.isShortcutRegistered(escape));
    sim.desktop().keyboard().press(kVK_Escape);
    runtime.runUntilIdle();
    EXPECT_EQ(fired, std::vector<std::string>{"newer"});

    monitor.unregisterShortcut(*newer);
    EXPECT_FALSE(monitor.isShortcutRegistered(escape));
}

TEST_F(ShortcutPackageTest, ReservedCombinationsRefuse) {
    // The reservation stands for a holder outside this process, so the monitor refuses although
    // its own map has no such entry.
    sim.desktop().input().reserveHotKey(kVK_Space, ModifierFlags::command, 77);
    EXPECT_FALSE(ShortcutMonitor::shared().registerShortcut(Shortcut(kVK_Space, ModifierFlags::command), [] {}));
    // A reservation covers the exact modifiers: Space with Control stays free while Space with
    // Command is held.
    EXPECT_TRUE(ShortcutMonitor::shared().registerShortcut(Shortcut(kVK_Space, ModifierFlags::control), [] {}));
    std::string explanation;
    EXPECT_TRUE(
        ShortcutValidator().isShortcutAlreadyTakenBySystem(Shortcut(kVK_Space, ModifierFlags::command), explanation));
    EXPECT_FALSE(explanation.empty());
}

TEST_F(ShortcutPackageTest, ABinderFollowsLaterWritesOfItsKey) {
    auto& defaults = UserDefaults::standard();
    const std::string key = "ShortcutPackageTest_shortcut";
    int fired = 0;
    // Stored before the binding exists, so the bind itself has to read and register it.
    defaults.setObject(PropertyList(Shortcut(kVK_F5, 0).archive()), key);
    ShortcutBinder::shared().bindShortcut(key, [&] { ++fired; });
    EXPECT_EQ(ShortcutBinder::shared().registeredShortcut(key), Shortcut(kVK_F5, 0));

    defaults.setObject(PropertyList(Shortcut(kVK_F6, ModifierFlags::option).archive()), key);
    // No idle run is needed before this check: the write replaces the hot key before setObject
    // returns.
    EXPECT_FALSE(ShortcutMonitor::shared().isShortcutRegistered(Shortcut(kVK_F5, 0)));
    sim.desktop().keyboard().press(kVK_F6, ModifierFlags::option);
    runtime.runUntilIdle();
    EXPECT_EQ(fired, 1);

    defaults.setObject(PropertyList(std::string("not a shortcut")), key);
    EXPECT_EQ(ShortcutBinder::shared().registeredShortcut(key), std::nullopt);
    // An empty monitor shows that the F6 hot key was really unregistered, not just forgotten by
    // the binder.
    EXPECT_TRUE(ShortcutMonitor::shared().registeredShortcuts().empty());

    // Writing a shortcut again before the break puts the binding back to work after the unreadable
    // value. Breaking it must then leave no hot key, and the F8 write below must not bring one
    // back.
    defaults.setObject(PropertyList(Shortcut(kVK_F7, 0).archive()), key);
    ShortcutBinder::shared().breakBinding(key);
    EXPECT_TRUE(ShortcutMonitor::shared().registeredShortcuts().empty());
    defaults.setObject(PropertyList(Shortcut(kVK_F8, 0).archive()), key);
    EXPECT_TRUE(ShortcutMonitor::shared().registeredShortcuts().empty());
}

// Each case is asked of two validators that differ only in the Option switch. A with Option is the
// one case where the answers differ: it has neither Command nor Control, so only the switch lets
// it through. F5 passes with no modifiers at all, and Shift alone never helps a letter.
TEST_F(ShortcutPackageTest, TheBaseValidityRule) {
    struct Case {
        Shortcut shortcut;
        bool valid;
        bool validWithOption;
    };
    const Case cases[] = {
        {Shortcut(kVK_ANSI_A, 0), false, false},
        {Shortcut(kVK_ANSI_A, ModifierFlags::shift), false, false},
        {Shortcut(kVK_ANSI_A, ModifierFlags::option), false, true},
        {Shortcut(kVK_ANSI_A, ModifierFlags::command), true, true},
        {Shortcut(kVK_Tab, ModifierFlags::control), true, true},
        {Shortcut(kVK_F5, 0), true, true},
        {Shortcut(kVK_F20, ModifierFlags::shift), true, true},
    };
    ShortcutValidator plain;
    ShortcutValidator withOption;
    withOption.allowAnyShortcutWithOptionModifier = true;
    for (const auto& c : cases) {
        EXPECT_EQ(plain.isShortcutValid(c.shortcut), c.valid) << c.shortcut.description();
        EXPECT_EQ(withOption.isShortcutValid(c.shortcut), c.validWithOption) << c.shortcut.description();
    }
}

// Names come from the current keyboard layout at the time of the call, so the same shortcut
// changes its name when the layout changes.
TEST_F(ShortcutPackageTest, KeyCodeStringsThroughTheCurrentLayout) {
    EXPECT_EQ(Shortcut(kVK_ANSI_Grave, ModifierFlags::control).description(), "⌃`");
    // Modifier symbols come before the key, Option ahead of Command.
    EXPECT_EQ(Shortcut(kVK_Tab, ModifierFlags::option | ModifierFlags::command).description(), "⌥⌘⇥");
    EXPECT_EQ(Shortcut(kVK_ANSI_Z, 0).keyCodeString(), "Z");
    EXPECT_EQ(Shortcut(kVK_F12, 0).keyCodeString(), "F12");
    sim.desktop().keyboard().setLayout("com.apple.keylayout.German");
    // German keyboards swap Y and Z, so the key at the ANSI Z position is named Y.
    EXPECT_EQ(Shortcut(kVK_ANSI_Z, 0).keyCodeString(), "Y");
    EXPECT_EQ(Shortcut(kVK_ISO_Section, 0).keyCodeString(), "^");
    // A key code that gets no name yields none rather than an empty string.
    EXPECT_EQ(Shortcut(0x7F, 0).keyCodeString(), std::nullopt);
    sim.desktop().keyboard().removeLayout();
    // Letters need a layout to be named; with none current there is no answer.
    EXPECT_EQ(Shortcut(kVK_ANSI_Z, 0).keyCodeString(), std::nullopt);
}

}  // namespace
}  // namespace quillet
