/*
 * Runs the manager against a simulated desktop: a test stores settings, registers shortcuts,
 * presses keys, lets the runtime go idle and compares which actions ran and what reached the text
 * field. Registrations live in the shared monitor and their actions point into the test, so each
 * test that registers also takes its shortcuts away again. The parse cache and the cancel shortcut
 * are shared by the process as well, which is why some checks call the uncached parser or reset
 * that state first.
 */
#include "completion/manager/shortcut_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/manager/keyboard_test_support.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "overlays/completion_overlay_manager.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {
namespace {

using Keys = ShortcutPreferenceKeys;
constexpr auto kOption = ModifierFlags::option;
constexpr auto kControl = ModifierFlags::control;
constexpr auto kCommand = ModifierFlags::command;
constexpr auto kShift = ModifierFlags::shift;

// Writes the archived bytes that the main shortcut settings hold; the alternates are read as text
// and need storeText instead.
void storeShortcut(std::string_view key, const Shortcut& shortcut) {
    UserDefaults::standard().setObject(PropertyList(shortcut.archive()), key);
}
void storeText(std::string_view key, const std::string& text) {
    UserDefaults::standard().setObject(PropertyList(text), key);
}

class ShortcutManagerTest : public testing_support::KeyboardTest {
protected:
    // Runs even when a failed ASSERT ends a test early, so the mode and the application's override
    // do not reach the next test.
    void TearDown() override {
        wordAlternativesModeSetting().reset();
        AppOverridesStore::shared().deleteOverrides("app:com.example.terminal");
        testing_support::KeyboardTest::TearDown();
    }

    // Registers with actions that record which one ran.
    void registerAccept(ShortcutManager& manager, std::string_view bundle = "com.apple.TextEdit") {
        // The actions capture the fixture, so they must be unregistered before the test ends. Each
        // adds a name of its own, which tells apart two shortcuts that would otherwise look alike.
        manager.registerAcceptShortcuts(
            bundle, [this] { ran.push_back("full"); }, [this] { ran.push_back("word"); },
            [this] { ran.push_back("tab"); }, [this] { ran.push_back("reveal"); });
    }

    // Names in the order the actions ran, which happens when the runtime is drained, not at the
    // key press.
    std::vector<std::string> ran;
};

TEST_F(ShortcutManagerTest, ParsingShortcutTexts) {
    struct Case {
        const char* text;
        std::optional<Shortcut> expected;
    };
    // The first four are spellings of one shortcut: glyphs, short and long words, mixed case and
    // spaces around the plus. Those expecting nullopt fail for different reasons: no key at all,
    // two keys, a function key beyond the table, an unknown word, a lone separator, and a
    // character that the layout does not type directly.
    const Case cases[] = {
        {"⌥⇥", Shortcut(kVK_Tab, kOption)},
        {"opt+tab", Shortcut(kVK_Tab, kOption)},
        {"Option + Tab", Shortcut(kVK_Tab, kOption)},
        {"alt+⇥", Shortcut(kVK_Tab, kOption)},
        {"⌘⇧a", Shortcut(kVK_ANSI_A, kCommand | kShift)},
        {"ctrl+A", Shortcut(kVK_ANSI_A, kControl)},
        {"ctrl+v", Shortcut(kVK_ANSI_V, kControl)},
        {"F5", Shortcut(kVK_F5, 0)},
        {"cmd+f20", Shortcut(kVK_F20, kCommand)},
        {"shift+space", Shortcut(kVK_Space, kShift)},
        {"⎋", Shortcut(kVK_Escape, 0)},
        {"ctrl+`", Shortcut(kVK_ANSI_Grave, kControl)},
        {"cmd+shift", std::nullopt},
        {"ctrl+a+b", std::nullopt},
        {"ctrl+f21", std::nullopt},
        {"hyper+a", std::nullopt},
        {"+", std::nullopt},
        {"ctrl+é", std::nullopt},
    };
    // Calls the parser below the cache, so these texts leave no entries behind that could answer
    // for a later layout.
    for (const auto& c : cases) EXPECT_EQ(ShortcutManager::parseShortcutText(c.text), c.expected) << c.text;

    // The outer trim of parsedShortcut also removes line breaks, unlike the trim around each
    // piece. A text of nothing but blanks gives none.
    EXPECT_EQ(ShortcutManager::parsedShortcut("  ⌥⇥ \n"), Shortcut(kVK_Tab, kOption));
    EXPECT_EQ(ShortcutManager::parsedShortcut(" \n "), std::nullopt);
    // No key of the Russian layout types a Latin v, so "ctrl+v" has no answer, while "м" sits on
    // the key whose code is kVK_ANSI_V.
    sim.desktop().keyboard().setLayout("com.apple.keylayout.Russian");
    EXPECT_EQ(ShortcutManager::parseShortcutText("ctrl+v"), std::nullopt);
    EXPECT_EQ(ShortcutManager::parseShortcutText("ctrl+м"), Shortcut(kVK_ANSI_V, kControl));
    sim.desktop().keyboard().setLayout("com.apple.keylayout.French");
    // The code names follow the US positions: a French keyboard types "a" where the US one has Q.
    EXPECT_EQ(ShortcutManager::parseShortcutText("cmd+a"), Shortcut(kVK_ANSI_Q, kCommand));
}

TEST_F(ShortcutManagerTest, TheParseCacheKeepsItsFirstAnswerForTheProcess) {
    EXPECT_EQ(ShortcutManager::parsedShortcut("ctrl+z"), Shortcut(kVK_ANSI_Z, kControl));
    // The German layout swaps Y and Z, so parsing "ctrl+z" afresh now gives another key code than
    // the one cached above.
    sim.desktop().keyboard().setLayout("com.apple.keylayout.German");
    // The leading space is trimmed before the lookup, so this finds the first answer again; the
    // uncached call on the next line sees the new layout.
    EXPECT_EQ(ShortcutManager::parsedShortcut(" ctrl+z"), Shortcut(kVK_ANSI_Z, kControl));
    EXPECT_EQ(ShortcutManager::parseShortcutText("ctrl+z"), Shortcut(kVK_ANSI_Y, kControl));
    // Readers on other threads share it.
    std::vector<std::thread> threads;
    // Sized before the threads start and written at one index per thread, so the vector itself
    // needs no lock. The answers are read after every thread has been joined.
    std::vector<std::optional<Shortcut>> answers(4);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // The index is captured by value, since the loop variable changes while the threads run.
        // Odd ones read the cached "ctrl+z"; even ones race to parse and store "opt+f3".
        threads.emplace_back([&, i] { answers[i] = ShortcutManager::parsedShortcut(i % 2 ? "ctrl+z" : "opt+f3"); });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(answers[0], Shortcut(kVK_F3, kOption));
    EXPECT_EQ(answers[1], Shortcut(kVK_ANSI_Z, kControl));
}

TEST_F(ShortcutManagerTest, WhichMainShortcutsRegister) {
    struct Case {
        const char* name;
        std::optional<Shortcut> full, word;
        std::optional<std::string> fullAlternate, wordAlternate;
        // Picks the application to register for: the one whose override turns Tab shortcuts off,
        // or one without that override.
        bool tabDisabled = false;
        bool fallback = true;
        std::vector<Shortcut> registered;
        std::vector<std::string> actions;  // what each registered shortcut runs, in order
    };
    const Shortcut tab(kVK_Tab, 0), grave(kVK_ANSI_Grave, 0), optionTab(kVK_Tab, kOption);
    // In the first case both settings hold Tab: full accept is added first, next word is dropped
    // as a repeat, and the plain Tab brings in Option-Tab. In the second the override removes Tab
    // and with it the fallback, which leaves just the grave key.
    const Case cases[] = {
        {"both on Tab: one registration, accepting the whole",
         tab,
         tab,
         {},
         {},
         false,
         true,
         {tab, optionTab},
         {"full", "tab"}},
        {"Tab off in the application", grave, tab, {}, {}, true, true, {grave}, {"full"}},
        {"the fallback switched off", grave, tab, {}, {}, false, false, {grave, tab}, {"full", "word"}},
        {"Tab with Shift is no plain Tab",
         grave,
         Shortcut(kVK_Tab, kShift),
         {},
         {},
         false,
         true,
         {grave, Shortcut(kVK_Tab, kShift)},
         {"full", "word"}},
        {"an alternate equal to a main shortcut adds nothing",
         grave,
         tab,
         "⇥",
         {},
         false,
         true,
         {grave, tab, optionTab},
         {"full", "word", "tab"}},
        {"an alternate on Option-Tab keeps it for accepting",
         grave,
         tab,
         std::nullopt,
         "opt+tab",
         false,
         true,
         {grave, tab, optionTab},
         {"full", "word", "word"}},
        {"unparseable and blank alternates are skipped",
         grave,
         std::nullopt,
         "ctrl+a+b",
         "   ",
         false,
         true,
         {grave},
         {"full"}},
        {"nothing stored", std::nullopt, std::nullopt, {}, {}, false, true, {}, {}},
    };
    AppOverrides noTab;
    noTab.tabShortcutsDisabled = true;
    // Stored once for all cases; it has effect just in the case that registers for this
    // application.
    AppOverridesStore::shared().setOverrides("app:com.example.terminal", noTab);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the settings, so a case with fewer shortcuts does not inherit those of the case
        // before it.
        UserDefaults::standard().setPersistentDomain({}, UserDefaults::standard().domainName());
        if (c.full) storeShortcut(Keys::acceptFullCompletionShortcutKey, *c.full);
        if (c.word) storeShortcut(Keys::acceptNextWordShortcutKey, *c.word);
        if (c.fullAlternate) storeText(Keys::acceptFullCompletionAlternateKey, *c.fullAlternate);
        if (c.wordAlternate) storeText(Keys::acceptNextWordAlternateKey, *c.wordAlternate);
        // A new manager starts with an empty registered list, so the early return for an unchanged
        // set cannot hide a case's own registration.
        ShortcutManager manager(c.fallback, true);
        ran.clear();
        registerAccept(manager, c.tabDisabled ? "com.example.terminal" : "com.apple.TextEdit");
        EXPECT_EQ(manager.registeredMainShortcuts(), c.registered);
        // Presses the shortcuts in their expected order, so the recorded names show which action
        // each one was bound to, not merely that it is held.
        for (const auto& shortcut : c.registered)
            sim.desktop().keyboard().press(shortcut.keyCode(), shortcut.modifierFlags());
        runtime.runUntilIdle();
        EXPECT_EQ(ran, c.actions);
        manager.unregisterMainShortcuts();
        // Asks the monitor rather than the manager, so a token that the manager lost would show up
        // here.
        EXPECT_TRUE(ShortcutMonitor::shared().registeredShortcuts().empty());
    }
}

TEST_F(ShortcutManagerTest, TheRevealShortcutRegistersUnlessTheModeIsOff) {
    const Shortcut reveal(kVK_ANSI_R, kControl);
    storeShortcut(Keys::revealWordAlternativesShortcutKey, reveal);
    ShortcutManager manager(true, true);
    registerAccept(manager);
    // The mode is off at this point, so the stored shortcut is neither registered nor seen as an
    // accept key.
    EXPECT_TRUE(manager.registeredMainShortcuts().empty());
    EXPECT_FALSE(ShortcutManager::isAcceptShortcutKey(kVK_ANSI_R, false));
    wordAlternativesModeSetting().setValue(WordAlternativesMode::onShortcut);
    // The same settings with the mode turned on: the candidates grow from none to one, so the call
    // registers instead of returning early.
    registerAccept(manager);
    EXPECT_EQ(manager.registeredMainShortcuts(), std::vector<Shortcut>{reveal});
    sim.desktop().keyboard().press(kVK_ANSI_R, kControl);
    runtime.runUntilIdle();
    EXPECT_EQ(ran, std::vector<std::string>{"reveal"});
    manager.unregisterMainShortcuts();
}

// The manager judges by its own list, not by the monitor's. That is why the second registration
// below does nothing, even though Tab is gone from the monitor.
TEST_F(ShortcutManagerTest, AnUnchangedSetIsNeitherUnregisteredNorRegisteredAgain) {
    storeShortcut(Keys::acceptNextWordShortcutKey, Shortcut(kVK_Tab, 0));
    ShortcutManager manager(false, true);
    registerAccept(manager);
    // Taken away behind the manager's back: a second display with the same settings leaves it so.
    ShortcutMonitor::shared().unregisterAll();
    registerAccept(manager);
    EXPECT_FALSE(ShortcutMonitor::shared().isShortcutRegistered(Shortcut(kVK_Tab, 0)));
    // Adds a shortcut, so two candidates face one registered entry and the whole set is registered
    // again, Tab included. Full accept comes first in the list, whatever order the settings were
    // stored in.
    storeShortcut(Keys::acceptFullCompletionShortcutKey, Shortcut(kVK_F6, 0));
    registerAccept(manager);
    EXPECT_TRUE(ShortcutMonitor::shared().isShortcutRegistered(Shortcut(kVK_Tab, 0)));
    EXPECT_EQ(manager.registeredMainShortcuts(), (std::vector<Shortcut>{Shortcut(kVK_F6, 0), Shortcut(kVK_Tab, 0)}));
    manager.unregisterMainShortcuts();
}

TEST_F(ShortcutManagerTest, ARegisteredTabTakesTabFromTheFieldAndRunsOnTheMainQueue) {
    storeShortcut(Keys::acceptNextWordShortcutKey, Shortcut(kVK_Tab, 0));
    ShortcutManager manager(true, true);
    registerAccept(manager);
    sim.desktop().keyboard().type("ab\t");
    // The key press has queued the action but not run it; it runs when the main queue is drained
    // on the next line.
    EXPECT_TRUE(ran.empty());
    runtime.runUntilIdle();
    EXPECT_EQ(ran, std::vector<std::string>{"word"});
    EXPECT_EQ(fieldText(), "ab");
    manager.unregisterMainShortcuts();
    // With the registration gone, the same key press reaches the field as a typed tab character.
    sim.desktop().keyboard().type("\t");
    runtime.runUntilIdle();
    EXPECT_EQ(fieldText(), "ab\t");
}

TEST_F(ShortcutManagerTest, RefusedRegistrationsAndUnparseableAlternatesAreLogged) {
    testing_support::LogLines log;
    // Makes the registration of F6 fail, while F7 with Shift stays free.
    sim.desktop().input().reserveHotKey(kVK_F6, 0, 55);
    storeShortcut(Keys::acceptFullCompletionShortcutKey, Shortcut(kVK_F6, 0));
    storeShortcut(Keys::acceptNextWordShortcutKey, Shortcut(kVK_F7, kShift));
    storeText(Keys::acceptFullCompletionAlternateKey, "ctrl+a+b");
    ShortcutManager manager(true, true);
    registerAccept(manager);
    // One shortcut is registered but two are wanted, so the sets differ and F6 is tried again.
    // This accounts for the two equal log lines expected below.
    registerAccept(manager);  // the refused one is tried (and logged) again
    EXPECT_EQ(manager.registeredMainShortcuts(), std::vector<Shortcut>{Shortcut(kVK_F7, kShift)});
    EXPECT_EQ(log.containing("RegisterEventHotKey failed"),
              std::vector<std::string>(2,
                                       "ShortcutManager: RegisterEventHotKey failed for accept shortcut "
                                       "(keyCode=97, modifiers=0) — it will not fire."));
    // One line after two registrations, because the manager remembers the texts it has already
    // warned about.
    EXPECT_EQ(log.containing("unparseable"),
              std::vector<std::string>{"ShortcutManager: ignoring unparseable alternate accept shortcut \"ctrl+a+b\" "
                                       "for ShortcutManager_acceptFullCompletionAlternate"});
    // A different bad text is a new entry in that memory and is logged; the "ctrl+a" stored after
    // it parses, so the count stops at two.
    storeText(Keys::acceptFullCompletionAlternateKey, "ctrl+a+c");
    registerAccept(manager);
    storeText(Keys::acceptFullCompletionAlternateKey, "ctrl+a");
    registerAccept(manager);
    EXPECT_EQ(log.containing("unparseable").size(), 2u);
    EXPECT_EQ(manager.registeredMainShortcuts(),
              (std::vector<Shortcut>{Shortcut(kVK_F7, kShift), Shortcut(kVK_ANSI_A, kControl)}));
    manager.unregisterMainShortcuts();
}

TEST_F(ShortcutManagerTest, IndexedShortcutsCoverTenAlternativesOnBothDigitRows) {
    ShortcutManager manager(true, true);
    std::vector<int> accepted;
    // Asks for more than the ten alternatives there are: indexes 10 to 12 add nothing, and ten
    // indexes with two keys each make 20.
    const auto tried = manager.registerIndexedCompletionShortcuts(0, 13, [&](int index) { accepted.push_back(index); });
    // An ASSERT, since the lines below index up to tried[19] and would read past the end of a
    // shorter result.
    ASSERT_EQ(tried.size(), 20u);
    EXPECT_EQ(tried[0], (std::pair{0, Shortcut(kVK_ANSI_1, 0)}));
    EXPECT_EQ(tried[1], (std::pair{0, Shortcut(kVK_ANSI_Keypad1, 0)}));
    EXPECT_EQ(tried[19], (std::pair{9, Shortcut(kVK_ANSI_Keypad0, 0)}));
    sim.desktop().keyboard().press(kVK_ANSI_3);
    sim.desktop().keyboard().press(kVK_ANSI_Keypad0);
    runtime.runUntilIdle();
    // Digit 3 is index 2, and 0 on the keypad stands for the tenth alternative, index 9.
    EXPECT_EQ(accepted, (std::vector<int>{2, 9}));
    // The digits were taken as hot keys and not typed into the field.
    EXPECT_EQ(fieldText(), "");
    manager.unregisterIndexedCompletionShortcuts();
    EXPECT_TRUE(ShortcutMonitor::shared().registeredShortcuts().empty());
    EXPECT_TRUE(manager.shortcutsForCompletionIndex(10).empty());
    EXPECT_EQ(manager.shortcutsForCompletionIndex(4).size(), 2u);
}

TEST_F(ShortcutManagerTest, TheCancelShortcutRegistersOnceUntilUnregistered) {
    ShortcutManager manager(true, true);
    int cancelled = 0;
    manager.registerCancelShortcut([&] { ++cancelled; });
    // Dropped, because a registration is already held; were it to replace the first one, pressing
    // Escape would fail the test.
    manager.registerCancelShortcut([] { ADD_FAILURE() << "registered twice"; });
    EXPECT_TRUE(manager.cancelShortcutRegistered());
    sim.desktop().keyboard().press(kVK_Escape);
    runtime.runUntilIdle();
    EXPECT_EQ(cancelled, 1);
    manager.unregisterCancelShortcut();
    EXPECT_FALSE(manager.cancelShortcutRegistered());
    // With Escape reserved the registration is refused, and the manager must report that it holds
    // none, so that a later call can try again.
    sim.desktop().input().reserveHotKey(kVK_Escape, 0, 9);
    manager.registerCancelShortcut([] {});
    EXPECT_FALSE(manager.cancelShortcutRegistered());
}

// A replaced manager lets go of its shortcuts after its successor has taken the same keys: its
// hide step had released Escape already, and its late display found the digits taken. Its
// teardown removes nothing of the successor's.
TEST_F(ShortcutManagerTest, AReplacedManagersTeardownLeavesItsSuccessorsShortcuts) {
    storeShortcut(Keys::acceptNextWordShortcutKey, Shortcut(kVK_Tab, 0));
    ShortcutManager older(false, true);
    ShortcutManager newer(false, true);
    older.registerCancelShortcut([this] { ran.push_back("older cancel"); });
    // Frees Escape before the newer manager asks for it; otherwise the newer one would be refused.
    older.unregisterCancelShortcut();
    newer.registerCancelShortcut([this] { ran.push_back("newer cancel"); });
    newer.registerIndexedCompletionShortcuts(0, 2,
                                             [this](int index) { ran.push_back("newer " + std::to_string(index)); });
    registerAccept(newer);
    // Both digits are taken on both rows, so all four attempts are refused and the older manager
    // keeps no tokens for them.
    older.registerIndexedCompletionShortcuts(0, 2, [this](int) { ran.push_back("older alternative"); });
    registerAccept(older);
    EXPECT_TRUE(older.registeredMainShortcuts().empty()) << "Tab is the newer manager's";
    const auto held = ShortcutMonitor::shared().registeredShortcuts();
    // Escape, four digit keys for two alternatives, and Tab, which are all the newer manager's.
    ASSERT_EQ(held.size(), 1u + 4u + 1u);

    // The older manager has nothing left to remove. Removal by shortcut instead of by token would
    // take the newer manager's keys away here.
    older.unregisterMainShortcuts();
    older.unregisterIndexedCompletionShortcuts();
    older.unregisterCancelShortcut();
    EXPECT_EQ(ShortcutMonitor::shared().registeredShortcuts(), held);
    sim.desktop().keyboard().press(kVK_Escape);
    sim.desktop().keyboard().press(kVK_ANSI_2);
    sim.desktop().keyboard().press(kVK_Tab);
    runtime.runUntilIdle();
    // The main-row 2 is index 1, hence "newer 1". Just the newer manager's actions ran, and each
    // of them once.
    EXPECT_EQ(ran, (std::vector<std::string>{"newer cancel", "newer 1", "word"}));
    EXPECT_EQ(fieldText(), "");

    newer.unregisterMainShortcuts();
    newer.unregisterIndexedCompletionShortcuts();
    newer.unregisterCancelShortcut();
    EXPECT_TRUE(ShortcutMonitor::shared().registeredShortcuts().empty());
}

TEST_F(ShortcutManagerTest, TheCancelModifierSettingIsReadOnceAndANegativeOneCountsAsNone) {
    UserDefaults::standard().setObject(PropertyList(std::int64_t{-5}), Keys::cancelShortcutModifierFlags);
    EXPECT_EQ(ShortcutManager::cancelShortcut(), Shortcut(kVK_Escape, 0));
    // Needed because the first call has fixed the value for the process; without it the Shift
    // setting below would not be read.
    ShortcutManager::resetProcessWideStateForTesting();
    UserDefaults::standard().setObject(PropertyList(std::int64_t(kShift)), Keys::cancelShortcutModifierFlags);
    EXPECT_EQ(ShortcutManager::cancelShortcut(), Shortcut(kVK_Escape, kShift));
    UserDefaults::standard().setObject(PropertyList(std::int64_t(kOption)), Keys::cancelShortcutModifierFlags);
    // The setting now says Option, but the shortcut built with Shift is still returned.
    EXPECT_EQ(ShortcutManager::cancelShortcut(), Shortcut(kVK_Escape, kShift));
}

TEST_F(ShortcutManagerTest, WhichTypedKeysAreAcceptKeys) {
    storeShortcut(Keys::acceptNextWordShortcutKey, Shortcut(kVK_Tab, 0));
    storeShortcut(Keys::acceptFullCompletionShortcutKey, Shortcut(kVK_ANSI_Grave, kControl));
    // The blanks around the text show that the accept check trims alternates as registration does.
    storeText(Keys::acceptNextWordAlternateKey, " shift+f ");
    storeShortcut(Keys::revealWordAlternativesShortcutKey, Shortcut(kVK_ANSI_R, 0));
    struct Case {
        CGKeyCode key;
        bool shift;
        bool accept;
    };
    // Grave is stored with Control, so the bare key is no accept key. F matches with Shift alone,
    // Tab without it. Digits count on both rows although nothing is registered here, and R stays
    // out while the mode is off.
    const Case cases[] = {
        {kVK_Tab, false, true},         {kVK_Tab, true, false},          {kVK_ANSI_1, false, true},
        {kVK_ANSI_1, true, false},      {kVK_ANSI_Keypad7, false, true}, {kVK_ANSI_0, false, true},
        {kVK_ANSI_Grave, false, false}, {kVK_ANSI_F, true, true},        {kVK_ANSI_F, false, false},
        {kVK_ANSI_R, false, false},     {kVK_ANSI_A, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShortcutManager::isAcceptShortcutKey(c.key, c.shift), c.accept) << c.key << " " << c.shift;
    }
    // Any mode other than off brings the reveal shortcut in, so the R that was refused above is
    // accepted now.
    wordAlternativesModeSetting().setValue(WordAlternativesMode::afterPause);
    EXPECT_TRUE(ShortcutManager::isAcceptShortcutKey(kVK_ANSI_R, false));
}

TEST_F(ShortcutManagerTest, TheEightShortcutKeysAreDistinct) {
    const auto keys = ShortcutManager::shortcutKeys();
    ASSERT_EQ(keys.size(), 8u);
    // A set drops repeats, so it keeps the size 8 just when no two settings share a key.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 8u);
    EXPECT_EQ(keys[0], Keys::acceptFullCompletionShortcutKey);
    EXPECT_EQ(keys[7], Keys::revealWordAlternativesShortcutKey);
}

}  // namespace
}  // namespace quillet

#include "completion/manager/completion_manager.h"

namespace quillet {
namespace {

// Here the manager is built and torn down through its owner, a CompletionManager, so the test
// covers the one call that must release all three groups of shortcuts and hide the prompt window.
TEST_F(ShortcutManagerTest, AManagerThatGoesTakesItsWindowsAndEveryCompletionShortcutAway) {
    storeShortcut(Keys::acceptNextWordShortcutKey, Shortcut(kVK_Tab, 0));
    const auto manager = std::make_shared<CompletionManager>(ModelSpec{.identifier = "m"}, 4);
    EXPECT_TRUE(manager->shortcutManager->shouldRegisterOptionTabShortcutAsFallback());
    registerAccept(*manager->shortcutManager);
    manager->shortcutManager->registerIndexedCompletionShortcuts(0, 10, [](int) {});
    manager->shortcutManager->registerCancelShortcut([] {});
    manager->overlayManager->showGoogleDocsEnableAccessibilityPrompt({{10, 10}, {100, 20}}, std::nullopt);
    // Tab and its Option-Tab fallback, ten alternatives on two digit rows, and Escape.
    EXPECT_EQ(ShortcutMonitor::shared().registeredShortcuts().size(), 2u + 20u + 1u);
    manager->unregisterAllShortcuts();
    EXPECT_TRUE(ShortcutMonitor::shared().registeredShortcuts().empty());
    EXPECT_FALSE(manager->overlayManager->googleDocsEnableAccessibilityWindow->isVisible());
}

TEST_F(ShortcutManagerTest, TheTwoSwitchesComeFromTheSettings) {
    // One switch is stored as false and the other is left out, so the test sees both a stored
    // value and the default of true.
    UserDefaults::standard().setObject(PropertyList(false), Keys::registerOptionTabShortcutAsFallback);
    const ShortcutManager manager;
    EXPECT_FALSE(manager.shouldRegisterOptionTabShortcutAsFallback());
    EXPECT_TRUE(manager.shouldUnregisterCompletionShortcutsForMostFailures());
}

}  // namespace
}  // namespace quillet
