/*
 * Checks when Secure Event Input counts as on, whom the session dictionary names as its holder,
 * and which listeners still get keys meanwhile. The fixture launches an application with a plain
 * and a secure text field and puts the focus in the plain one; the tests then move the focus or
 * script a holder on the simulated desktop. The last test sends the same key presses past hot
 * keys, a global monitor and an event tap, first inside the secure field and then outside it, and
 * compares what each one saw.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/concurrency/run_loop.h"
#include "platform/events/cg_event_tap.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/ns_event.h"
#include "platform/events/secure_event_input.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

// The static outlives a single test, so SetUp() has to set it back to 0.
int& tapCalls() {
    static int calls = 0;
    return calls;
}

// Returns the event unchanged and leaves the context unused; the count goes to tapCalls(), as a
// plain function can capture nothing.
const CGEvent* countingCallback(CGEventTapProxy, CGEventType, const CGEvent* event, const std::weak_ptr<void>&) {
    ++tapCalls();
    return event;
}

// The holder's entry as the session dictionary has it; none when it is left out.
std::optional<PropertyList> holderEntry() {
    const auto session = CGSessionCopyCurrentDictionary();
    if (!session) return std::nullopt;
    const auto found = session->find(kCGSSessionSecureInputPID);
    if (found == session->end()) return std::nullopt;
    return found->second;
}

class SecureInputTest : public sim::SimTest {
protected:
    void SetUp() override {
        tapCalls() = 0;
        auto& app = sim.desktop().launch({.bundleIdentifier = "com.example.Vault", .name = "Vault"});
        auto& window = app.addWindow({.title = "Sign in", .frame = {{100, 100}, {400, 200}}});
        name = &window.addTextField({.frame = CGRect{{120, 130}, {300, 22}}, .text = "me"});
        password = &window.addSecureField({.frame = CGRect{{120, 160}, {300, 22}}});
        vault = &app;
        sim.desktop().activate(app);
        app.focus(*name);
        // Lets queued work from the launch and the focus change finish before a test begins.
        runtime.runUntilIdle();
    }

    // These point at objects of the simulated desktop; the fixture does not own them.
    sim::SimApp* vault = nullptr;
    sim::SimElement* name = nullptr;
    sim::SimElement* password = nullptr;
};

TEST_F(SecureInputTest, ASecureFieldHoldsSecureInputWhileItHasTheFocusInTheFrontmostApplication) {
    EXPECT_FALSE(IsSecureEventInputEnabled());
    EXPECT_EQ(holderEntry(), std::nullopt);

    vault->focus(*password);
    EXPECT_TRUE(IsSecureEventInputEnabled());
    EXPECT_EQ(holderEntry(), PropertyList(vault->pid()));

    vault->focus(*name);  // leaving the field
    EXPECT_FALSE(IsSecureEventInputEnabled());

    vault->focus(*password);
    auto& other = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    // The focus inside the first application is left alone; only the frontmost application
    // changes. That is why activating it again below turns secure input back on without another
    // focus() call.
    sim.desktop().activate(other);  // the application resigns active
    EXPECT_FALSE(IsSecureEventInputEnabled());
    sim.desktop().activate(*vault);
    EXPECT_TRUE(IsSecureEventInputEnabled());

    sim.desktop().terminate(*vault);
    EXPECT_FALSE(IsSecureEventInputEnabled());
    EXPECT_EQ(holderEntry(), std::nullopt);
}

TEST_F(SecureInputTest, TheSessionDictionaryNamesTheScriptedHolderAsItIsGiven) {
    struct Case {
        const char* name;
        std::function<void(sim::SimDesktop&)> script;
        std::optional<PropertyList> entry;
    };
    // Odd holders come back just as they were set: 0 and -7 stay numbers, and "4242" stays a text.
    // In the "missing" row secure input is on with no entry at all, so a missing holder must not
    // be read as secure input being off.
    for (const Case& c : std::vector<Case>{
             {"a process", [](sim::SimDesktop& d) { d.setSecureInput(4242); }, PropertyList(4242)},
             {"pid 0", [](sim::SimDesktop& d) { d.setSecureInput(0); }, PropertyList(0)},
             {"below 0", [](sim::SimDesktop& d) { d.setSecureInput(-7); }, PropertyList(-7)},
             {"missing", [](sim::SimDesktop& d) { d.setSecureInputHolderEntry(std::nullopt); }, std::nullopt},
             {"a text", [](sim::SimDesktop& d) { d.setSecureInputHolderEntry(PropertyList("4242")); },
              PropertyList("4242")},
         }) {
        SCOPED_TRACE(c.name);
        c.script(sim.desktop());
        EXPECT_TRUE(IsSecureEventInputEnabled());
        EXPECT_EQ(holderEntry(), c.entry);
        // Clears the holder so that the next row starts with secure input off.
        sim.desktop().setSecureInput(std::nullopt);
        EXPECT_FALSE(IsSecureEventInputEnabled());
    }
}

TEST_F(SecureInputTest, AFocusedSecureFieldIsNamedBeforeAScriptedHolder) {
    // Two holders overlap here: the application with the focused field hides the scripted text,
    // which shows again once the field loses the focus.
    sim.desktop().setSecureInputHolderEntry(PropertyList("unknown"));
    vault->focus(*password);
    EXPECT_EQ(holderEntry(), PropertyList(vault->pid()));
    vault->focus(*name);
    EXPECT_TRUE(IsSecureEventInputEnabled());  // the scripted holder still has it
    EXPECT_EQ(holderEntry(), PropertyList("unknown"));
}

// A plain printable hot key is typing and reaches the field; hot keys with modifiers and on
// keys that type nothing printable still fire. Nobody else listens.
TEST_F(SecureInputTest, UnderSecureInputOnlyHotKeysThatAreNoTypingFire) {
    struct Case {
        const char* name;
        CGKeyCode keyCode;
        std::uint64_t flags;
        bool fires;
        std::string typed;  // what the field gains
    };
    // In each row the press either fires or types, not both. Shift alone is enough to count as a
    // modifier: Shift-grave fires although it would type "~" in the US layout.
    const std::vector<Case> cases{
        {"grave", kVK_ANSI_Grave, 0, false, "`"},
        {"letter", kVK_ANSI_J, 0, false, "j"},
        {"space", kVK_Space, 0, false, " "},
        {"Tab", kVK_Tab, 0, true, ""},
        {"Shift-grave", kVK_ANSI_Grave, ModifierFlags::shift, true, ""},
        {"Option-Tab", kVK_Tab, ModifierFlags::option, true, ""},
        {"Control-Command-J", kVK_ANSI_J, ModifierFlags::control | ModifierFlags::command, true, ""},
        {"F5", kVK_F5, 0, true, ""},
    };
    int fired = 0;
    std::vector<NSEvent> monitored;
    const auto monitor = NSEvent::addGlobalMonitorForEvents(
        NSEvent::mask(NSEvent::EventType::keyDown) | NSEvent::mask(NSEvent::EventType::keyUp),
        [&](const NSEvent& event) { monitored.push_back(event); });
    ASSERT_TRUE(monitor);
    auto context = std::make_shared<int>(0);
    const auto tap = CGEventTapCreate(
        CGEventTapLocation::sessionEventTap, CGEventTapPlacement::headInsertEventTap, CGEventTapOptions::listenOnly,
        CGEventMaskBit(kCGEventKeyDown) | CGEventMaskBit(kCGEventKeyUp), countingCallback, context);
    ASSERT_TRUE(tap);
    // A tap calls back through its run loop source; without this line the count would stay 0
    // whatever secure input does.
    CFRunLoopAddSource(CFRunLoopGetMain(), CFMachPortCreateRunLoopSource(tap, 0), kCFRunLoopCommonModes);
    for (const Case& c : cases) {
        // Registered before the focus moves and kept to the end, so the grave hot key that stays
        // silent in the secure field is the same one that fires outside it.
        ASSERT_TRUE(ShortcutMonitor::shared().registerShortcut(Shortcut(c.keyCode, c.flags), [&] { ++fired; }));
    }

    vault->focus(*password);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter and the field start empty for each row, so a row is judged by its own press
        // alone.
        fired = 0;
        password->text()->setText("");
        sim.desktop().keyboard().press(c.keyCode, c.flags);
        runtime.runUntilIdle();
        EXPECT_EQ(fired, c.fires ? 1 : 0);
        EXPECT_EQ(password->text()->text(), c.typed);
    }
    // Neither count is reset inside the loop, so these two checks cover the presses of all rows
    // together.
    EXPECT_TRUE(monitored.empty());
    EXPECT_EQ(tapCalls(), 0);

    // Out of the secure field everything listens again and the grave hot key fires.
    vault->focus(*name);
    fired = 0;
    sim.desktop().keyboard().press(kVK_ANSI_Grave);
    sim.desktop().keyboard().press(kVK_ANSI_A);
    runtime.runUntilIdle();
    EXPECT_EQ(fired, 1);
    // The field started with "me" and gained only the "a"; the grave press was taken by its hot
    // key.
    EXPECT_EQ(name->text()->text(), "mea");
    EXPECT_EQ(monitored.size(), 2u);  // the "a" down and up; the hot key's pair went no further
    // Two presses with a down and an up each make 2 * 2 = 4: unlike the monitor, the tap also sees
    // the hot key's pair.
    EXPECT_EQ(tapCalls(), 4);
    NSEvent::removeMonitor(*monitor);
}

}  // namespace
}  // namespace quillet
