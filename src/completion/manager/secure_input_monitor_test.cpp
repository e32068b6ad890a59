/*
 * Runs the monitor against a simulated desktop whose secure input holder, applications, keyboard
 * layout and stored shortcuts each test sets up. Most tests are tables that compare whole values,
 * so a field that is set by mistake fails as well as a missing one. The last test presses keys
 * through the shortcut and event monitors, to check that the shortcuts listed as affected are the
 * ones that do not fire.
 */
#include "completion/manager/secure_input_monitor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "completion/manager/shortcut_preference_keys.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/ns_event.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "platform/sim/sim_test.h"
#include "platform/system/process_info.h"
#include "preferences/preferences_holder.h"

namespace quillet {
namespace {

using Role = SecureInputMonitor::AffectedAcceptShortcut::Role;
using Keys = ShortcutPreferenceKeys;

// Stores the archived form, which the monitor unarchives, so the list tests cover that round trip
// too.
void storeShortcut(std::string_view key, const Shortcut& shortcut) {
    MainAppPreferences::sharedInstance().setData(shortcut.archive(), key);
}

// The preferences are one shared instance, so both shortcuts are cleared before and after each
// test; a leftover would show up in another test's list. The layout is set each time because
// glyphs depend on it and one test switches to another.
class SecureInputMonitorTest : public sim::SimTest {
protected:
    void SetUp() override {
        clearShortcuts();
        sim.desktop().keyboard().setLayout("com.apple.keylayout.US");
    }
    void TearDown() override { clearShortcuts(); }
    static void clearShortcuts() {
        MainAppPreferences::sharedInstance().removeValue(Keys::acceptFullCompletionShortcutKey);
        MainAppPreferences::sharedInstance().removeValue(Keys::acceptNextWordShortcutKey);
    }
};

// The rows write the raw dictionary entry, so they cover the number conversion as well as the
// lower bound of 1. The real number 4242.0 takes the floating-point branch. The Boolean row
// matters because true read as a number would be 1, a valid identifier.
TEST_F(SecureInputMonitorTest, TheHolderIsANumberOfOneOrMore) {
    struct Case {
        const char* name;
        std::optional<PropertyList> entry;
        std::optional<std::int32_t> pid;
    };
    for (const Case& c : std::vector<Case>{
             {"a process", PropertyList(4242), 4242},
             {"a real number", PropertyList(4242.0), 4242},
             {"pid 1", PropertyList(1), 1},
             {"pid 0", PropertyList(0), std::nullopt},
             {"below 0", PropertyList(-7), std::nullopt},
             {"missing", std::nullopt, std::nullopt},
             {"a text", PropertyList("4242"), std::nullopt},
             {"a Boolean", PropertyList(true), std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        // An empty entry stands for a missing one; secure input stays on, as the lock check below
        // expects.
        sim.desktop().setSecureInputHolderEntry(c.entry);
        EXPECT_EQ(SecureInputMonitor::secureInputHolderPID(), c.pid);
        // A holder without a number still locks, but names nobody.
        const auto status = SecureInputMonitor::currentStatus();
        EXPECT_TRUE(status.isLocked);
        // Comparing the whole status shows that the identifier and both names are unset, not just
        // that the lock is on.
        if (!c.pid) {
            EXPECT_EQ(status, (SecureInputMonitor::Status{.isLocked = true}));
        }
    }
}

// The rows are chosen so that single checks decide. The login window has policy 2 and is not
// frontmost, so only its bundle identifier keeps it from being named with confidence. The regular
// application is in the background, so only its policy does. The agent and the helper pass every
// check and get both names.
TEST_F(SecureInputMonitorTest, OnlyABackgroundHolderThatIsNotFrontmostIsNamedWithConfidence) {
    auto& front = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    auto& regular = sim.desktop().launch({.bundleIdentifier = "com.example.Vault", .name = "Vault"});
    auto& agent = sim.desktop().launch(
        {.bundleIdentifier = "com.example.PasswordAgent", .name = "Password Agent", .activationPolicy = 1});
    auto& login = sim.desktop().launch(
        {.bundleIdentifier = "com.apple.loginwindow", .name = "loginwindow", .activationPolicy = 2});
    auto& nameless = sim.desktop().launch({.bundleIdentifier = std::nullopt, .name = "Helper", .activationPolicy = 2});
    // The frontmost application must be settled before the table runs, since each status compares
    // the holder with it.
    sim.desktop().activate(front);
    runtime.runUntilIdle();

    using Status = SecureInputMonitor::Status;
    struct Case {
        const char* name;
        std::optional<pid_t> holder;
        Status status;
    };
    // The holder in the second row: secure input is on, but the status must equal the one for off.
    const pid_t own = ProcessInfo::processInfo().processIdentifier();
    for (const Case& c : std::vector<Case>{
             {"off", std::nullopt, Status{}},
             {"this process", own, Status{}},
             {"no such application", 31337, Status{.isLocked = true, .offendingPID = 31337}},
             {"the frontmost application", front.pid(),
              Status{.isLocked = true, .offendingPID = front.pid(), .reportedAppName = "TextEdit"}},
             {"a regular application", regular.pid(),
              Status{.isLocked = true, .offendingPID = regular.pid(), .reportedAppName = "Vault"}},
             {"the login window", login.pid(),
              Status{.isLocked = true, .offendingPID = login.pid(), .reportedAppName = "loginwindow"}},
             {"a background agent", agent.pid(),
              Status{.isLocked = true,
              .offendingPID = agent.pid(),
              .offendingAppName = "Password Agent",
              .reportedAppName = "Password Agent"}},
             {"a prohibited application without bundle identifier", nameless.pid(),
              Status{.isLocked = true,
              .offendingPID = nameless.pid(),
              .offendingAppName = "Helper",
              .reportedAppName = "Helper"}},
         }) {
        SCOPED_TRACE(c.name);
        // An empty holder turns secure input off; any other value replaces the holder of the row
        // before.
        sim.desktop().setSecureInput(c.holder);
        EXPECT_EQ(SecureInputMonitor::currentStatus(), c.status);
    }
}

// Grave appears plain, with Shift and with Option, and only the plain one has a glyph. Space
// counts as printable, while Tab, Return and Escape do not. Secure input is never turned on here,
// because the glyph depends only on the shortcut and the layout.
TEST_F(SecureInputMonitorTest, APlainKeyThatTypesAPrintableCharacterIsBlocked) {
    struct Case {
        const char* name;
        const char* layout;
        CGKeyCode keyCode;
        std::uint64_t flags;
        std::optional<std::string> glyph;
    };
    for (const Case& c : std::vector<Case>{
             {"grave", "com.apple.keylayout.US", kVK_ANSI_Grave, 0, "`"},
             {"section sign", "com.apple.keylayout.British", kVK_ISO_Section, 0, "\u00A7"},
             {"letter", "com.apple.keylayout.US", kVK_ANSI_J, 0, "j"},
             {"space", "com.apple.keylayout.US", kVK_Space, 0, " "},
             {"Tab", "com.apple.keylayout.US", kVK_Tab, 0, std::nullopt},
             {"Return", "com.apple.keylayout.US", kVK_Return, 0, std::nullopt},
             {"Escape", "com.apple.keylayout.US", kVK_Escape, 0, std::nullopt},
             {"Shift-grave", "com.apple.keylayout.US", kVK_ANSI_Grave, ModifierFlags::shift, std::nullopt},
             {"Option-grave", "com.apple.keylayout.US", kVK_ANSI_Grave, ModifierFlags::option, std::nullopt},
             {"Control-J", "com.apple.keylayout.US", kVK_ANSI_J, ModifierFlags::control, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        // Set for each row, as the section sign is looked up on the British layout and the rest on
        // the US one.
        sim.desktop().keyboard().setLayout(c.layout);
        EXPECT_EQ(SecureInputMonitor::keyGlyph(Shortcut(c.keyCode, c.flags)), c.glyph);
    }
}

TEST_F(SecureInputMonitorTest, TheAffectedListHasTheFullAcceptThenTheNextWordShortcut) {
    // Stored in the reverse of the expected order, so the result shows that the order comes from
    // the function and not from when a shortcut was saved.
    storeShortcut(Keys::acceptNextWordShortcutKey, Shortcut(kVK_ANSI_J, 0));
    storeShortcut(Keys::acceptFullCompletionShortcutKey, Shortcut(kVK_ANSI_Grave, 0));
    EXPECT_TRUE(SecureInputMonitor::allAffectedAcceptShortcuts().empty());  // secure input off

    // Held by this process: no lock, but the keys are held back all the same.
    sim.desktop().setSecureInput(ProcessInfo::processInfo().processIdentifier());
    EXPECT_FALSE(SecureInputMonitor::currentStatus().isLocked);
    const std::vector<SecureInputMonitor::AffectedAcceptShortcut> both{{Role::full, "`"}, {Role::partial, "j"}};
    EXPECT_EQ(SecureInputMonitor::allAffectedAcceptShortcuts(), both);

    // A shortcut with a modifier, one that does not decode and one never stored are left out.
    storeShortcut(Keys::acceptNextWordShortcutKey, Shortcut(kVK_ANSI_J, ModifierFlags::option));
    EXPECT_EQ(SecureInputMonitor::allAffectedAcceptShortcuts(),
              (std::vector<SecureInputMonitor::AffectedAcceptShortcut>{{Role::full, "`"}}));
    // These bytes do not unarchive as a shortcut. The next-word key still holds Option-J, so the
    // list is empty for two different reasons at once.
    MainAppPreferences::sharedInstance().setData(Bytes{'{', 'x'}, Keys::acceptFullCompletionShortcutKey);
    EXPECT_TRUE(SecureInputMonitor::allAffectedAcceptShortcuts().empty());
    clearShortcuts();
    EXPECT_TRUE(SecureInputMonitor::allAffectedAcceptShortcuts().empty());
}

// Passes the host in directly, so the result does not depend on the host the build was configured
// with.
TEST_F(SecureInputMonitorTest, TheHelpLinkNeedsAHost) {
    EXPECT_EQ(SecureInputMonitor::helpURL("quillet.example"),
              "https://quillet.example/help/troubleshooting?utm_source=app&utm_medium=link&utm_campaign=secureInput"
              "#secure-input");
    EXPECT_EQ(SecureInputMonitor::helpURL(""), std::nullopt);
}

// A password field takes secure input: the grave accept shortcut types into the field instead of
// firing, Tab still fires, and the monitors hear nothing.
TEST_F(SecureInputMonitorTest, APasswordFieldBlocksTheGraveShortcutButNotTab) {
    auto& app = sim.desktop().launch({.bundleIdentifier = "com.example.Bank", .name = "Bank"});
    auto& window = app.addWindow({.title = "Sign in", .frame = {{100, 100}, {400, 200}}});
    auto& login = window.addTextField({.frame = CGRect{{120, 130}, {300, 22}}, .text = ""});
    auto& password = window.addSecureField({.frame = CGRect{{120, 160}, {300, 22}}});
    sim.desktop().activate(app);
    // Starts in the ordinary field, so the list can be seen empty before the password field takes
    // the focus, with both shortcuts already stored.
    app.focus(login);
    runtime.runUntilIdle();

    const Shortcut grave(kVK_ANSI_Grave, 0);
    const Shortcut tab(kVK_Tab, 0);
    storeShortcut(Keys::acceptFullCompletionShortcutKey, grave);
    storeShortcut(Keys::acceptNextWordShortcutKey, tab);
    std::vector<std::string> fired;
    const auto full = ShortcutMonitor::shared().registerShortcut(grave, [&] { fired.push_back("full"); });
    const auto word = ShortcutMonitor::shared().registerShortcut(tab, [&] { fired.push_back("next word"); });
    // Both registrations and the monitor below must exist, since they are dereferenced when the
    // test removes them.
    ASSERT_TRUE(full && word);
    int monitored = 0;
    const auto monitor = NSEvent::addGlobalMonitorForEvents(NSEvent::mask(NSEvent::EventType::keyDown),
                                                            [&](const NSEvent&) { ++monitored; });
    ASSERT_TRUE(monitor);
    EXPECT_TRUE(SecureInputMonitor::allAffectedAcceptShortcuts().empty());

    // Focusing the secure field is what turns secure input on, with the application as the holder;
    // running until idle lets that happen before the list is read.
    app.focus(password);
    runtime.runUntilIdle();
    EXPECT_EQ(SecureInputMonitor::allAffectedAcceptShortcuts(),
              (std::vector<SecureInputMonitor::AffectedAcceptShortcut>{{Role::full, "`"}}));
    // The holder is also the frontmost application, so its name is reported but not given as the
    // offending one.
    EXPECT_EQ(SecureInputMonitor::currentStatus(),
              (SecureInputMonitor::Status{.isLocked = true, .offendingPID = app.pid(), .reportedAppName = "Bank"}));
    // Three presses with three outcomes: grave goes into the field, Tab fires its shortcut, and
    // the letter is ordinary typing.
    sim.desktop().keyboard().press(kVK_ANSI_Grave);
    sim.desktop().keyboard().press(kVK_Tab);
    sim.desktop().keyboard().type("a");
    runtime.runUntilIdle();
    EXPECT_EQ(fired, std::vector<std::string>{"next word"});
    // Tab left no character behind, and the grave came before the letter.
    EXPECT_EQ(password.text()->text(), "`a");
    EXPECT_EQ(monitored, 0);

    // The handlers hold references to local variables, so they are removed before those go out of
    // scope.
    NSEvent::removeMonitor(*monitor);
    ShortcutMonitor::shared().unregisterShortcut(*full);
    ShortcutMonitor::shared().unregisterShortcut(*word);
}

}  // namespace
}  // namespace quillet
