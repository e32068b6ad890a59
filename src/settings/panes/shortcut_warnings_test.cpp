/*
 * Checks the warning sentences and their live behaviour against a simulated desktop. Tests write
 * archived shortcuts to the standard defaults, then either call the text functions directly or
 * host the views, run the runtime until idle and read the displayed texts. Keyboard layout,
 * reserved hot keys and modal answers come from the simulation, so each has to be set before the
 * call that depends on it. The fixture clears the shortcut keys and the word-alternatives mode
 * around each test, since the defaults outlive a single one.
 */
#include "settings/panes/shortcut_warnings.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/acceptance/word_alternatives_mode.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "platform/events/events_backend.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/uc_key_translate.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_modal.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/inspector/view_inspector.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/system/user_defaults.h"
#include "preferences/preferences_holder.h"
#include "preferences/urlcommands/update_preference_from_url_command.h"

namespace quillet {
namespace {

using Keys = ShortcutPreferenceKeys;
constexpr auto kShift = ModifierFlags::shift;

// Writes the archived bytes, the form storedShortcut reads back. A hosted view picks the write up
// only after the runtime has run, so tests that inspect a view call runUntilIdle next.
void store(std::string_view key, const Shortcut& shortcut) {
    UserDefaults::standard().setObject(PropertyList(shortcut.archive()), key);
}

class ShortcutWarningsTest : public sim::SimTest {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // Runs before a test as well as after it, so values left by other code cannot leak in. The
    // list has to cover the keys ShortcutConflictWarning::programShortcuts looks at: one left
    // behind could turn up as a conflict in an unrelated test.
    static void clear() {
        for (const auto key : {Keys::acceptNextWordShortcutKey, Keys::acceptFullCompletionShortcutKey,
                               Keys::revealWordAlternativesShortcutKey, Keys::forceActivateShortcutKey,
                               Keys::temporaryToggleShortcutKey, Keys::globalToggleShortcutKey}) {
            UserDefaults::standard().removeObjectForKey(key);
        }
        // The mode decides whether the reveal shortcut takes part in conflict checks, so a
        // leftover value would change results as surely as a leftover shortcut.
        wordAlternativesModeSetting().reset();
    }
    // Gives the view a size, updates it and drains pending work, so the first assertion sees a
    // settled tree. The caller keeps the pointer and reads the same hosted view again after later
    // writes.
    std::shared_ptr<NSHostingView> host(AnyView root) {
        auto h = std::make_shared<NSHostingView>(std::move(root));
        h->setFrame(CGRect(0, 0, 520, 200));
        h->update();
        runtime.runUntilIdle();
        return h;
    }
    // Collects Text views only. The triangle of a warning line is an image and does not count, so
    // one warning gives one string and an empty vector means that no warning shows.
    static std::vector<std::string> texts(NSHostingView& h) {
        std::vector<std::string> out;
        for (const auto* r : ViewInspector(h).findAll("Text")) out.push_back(r->text);
        return out;
    }
};

// Each row pairs a layout with a shortcut, because the same key code can type different things:
// the A position is named “A” on the US layout and “Ф” on the Russian one, and the Y position is
// “Z” on the German. Shift alone does not exempt a key, and the name stays that of the key, so
// Shift-1 is reported as “1”.
TEST_F(ShortcutWarningsTest, OnlyAKeyThatTypesOneOrdinaryScalarWithoutCommandControlOrOptionWarns) {
    struct Case {
        const char* layout;  // none: the system reports no layout
        Shortcut shortcut;
        bool warns;
        const char* key;  // the key the warning names, when checked
    };
    const Case cases[] = {
        {"com.apple.keylayout.US", Shortcut(kVK_ANSI_A, 0), true, "A"},
        {"com.apple.keylayout.US", Shortcut(kVK_ANSI_A, kShift), true, "A"},
        {"com.apple.keylayout.US", Shortcut(kVK_ANSI_1, kShift), true, "1"},
        {"com.apple.keylayout.US", Shortcut(kVK_Space, 0), true, nullptr},
        {"com.apple.keylayout.US", Shortcut(kVK_ANSI_A, ModifierFlags::command), false, nullptr},
        {"com.apple.keylayout.US", Shortcut(kVK_ANSI_A, ModifierFlags::control), false, nullptr},
        {"com.apple.keylayout.US", Shortcut(kVK_ANSI_A, ModifierFlags::option), false, nullptr},
        {"com.apple.keylayout.US", Shortcut(kVK_Tab, 0), false, nullptr},
        {"com.apple.keylayout.US", Shortcut(kVK_Return, 0), false, nullptr},
        {"com.apple.keylayout.US", Shortcut(kVK_LeftArrow, 0), false, nullptr},
        {"com.apple.keylayout.US", Shortcut(kVK_F5, 0), false, nullptr},
        {"com.apple.keylayout.US", Shortcut(kVK_ANSI_Grave, 0), false, nullptr},
        {"com.apple.keylayout.US", Shortcut(kVK_ANSI_6, kShift), false, nullptr},  // "^"
        {"com.apple.keylayout.British", Shortcut(kVK_ISO_Section, 0), false, nullptr},
        {"com.apple.keylayout.German", Shortcut(kVK_ISO_Section, 0), false, nullptr},
        {"com.apple.keylayout.German", Shortcut(kVK_ANSI_Y, 0), true, "Z"},
        {"com.apple.keylayout.Russian", Shortcut(kVK_ANSI_A, 0), true, "Ф"},
        {"test", Shortcut(kVK_ANSI_W, 0), true, "W"},
        {"test", Shortcut(kVK_ANSI_E, 0), false, nullptr},  // "e" and a combining acute: one character, two scalars
        {"test", Shortcut(kVK_ANSI_E, kShift), false, nullptr},  // three characters
        {"test", Shortcut(kVK_ANSI_Q, 0), false, nullptr},       // types nothing
        {nullptr, Shortcut(kVK_ANSI_A, 0), false, nullptr},
    };
    // A layout of the test's own.
    auto own = std::make_shared<UCKeyboardLayout>();
    // Each entry holds the plain output, then the shifted one. W is the control: it warns on this
    // layout, so the silence for E and Q comes from what they type and not from the layout being
    // the test's own.
    own->keys[kVK_ANSI_W] = {u"w", u"W"};
    own->keys[kVK_ANSI_E] = {u"e\u0301", u"ffi"};
    own->keys[kVK_ANSI_Q] = {u"", u""};
    // Each pass sets or removes the layout before asking for the text, so no row inherits the
    // layout of the row before it.
    for (const auto& c : cases) {
        if (c.layout && std::string_view(c.layout) == "test") {
            sim.desktop().keyboard().setLayout(KeyboardLayoutDescription{"com.example.keylayout.Test", "Test", own});
        } else if (c.layout) {
            sim.desktop().keyboard().setLayout(c.layout);
        } else {
            sim.desktop().keyboard().removeLayout();
        }
        store(Keys::acceptNextWordShortcutKey, c.shortcut);
        const auto text =
            OrdinaryCharacterShortcutWarning::text(Keys::acceptNextWordShortcutKey, "accepts the next word");
        const std::string name = std::string(c.layout ? c.layout : "no layout") + " " + c.shortcut.description();
        // Fatal on purpose: the check below dereferences the text, which is present for the rows
        // that name a key only if this holds.
        ASSERT_EQ(text.has_value(), c.warns) << name;
        if (c.key) {
            EXPECT_TRUE(text->starts_with("“" + std::string(c.key) + "” is a key you write with."))
                << name << ": " << *text;
        }
    }
}

// The rule exempts the numeric pad; the stored shortcut keeps no numeric-pad flag
// ({"KeyCode":83,"ModifierFlags":0} for keypad 1), so the key code tells.
TEST_F(ShortcutWarningsTest, TheNumericPadIsNoKeyYouWriteWith) {
    for (const CGKeyCode key : {kVK_ANSI_Keypad1, kVK_ANSI_KeypadPlus, kVK_ANSI_KeypadDecimal, kVK_ANSI_Keypad0,
                                kVK_ANSI_KeypadMultiply, kVK_ANSI_KeypadEquals}) {
        // No modifier is stored, so nothing but the key code can set these apart from the main-row
        // keys that type the same characters.
        store(Keys::acceptNextWordShortcutKey, Shortcut(key, 0));
        EXPECT_FALSE(OrdinaryCharacterShortcutWarning::text(Keys::acceptNextWordShortcutKey, "accepts the next word"))
            << key;
    }
    const Bytes archive = Shortcut(kVK_ANSI_Keypad1, 0).archive();
    EXPECT_EQ(std::string(archive.begin(), archive.end()), "{\"KeyCode\":83,\"ModifierFlags\":0}")
        << "the stored form stays";
    // Keypad 1 and this key both type “1”. The warning here shows that the exemption goes by key
    // and not by character.
    store(Keys::acceptNextWordShortcutKey, Shortcut(kVK_ANSI_1, 0));
    EXPECT_TRUE(OrdinaryCharacterShortcutWarning::text(Keys::acceptNextWordShortcutKey, "accepts the next word"))
        << "the 1 of the main rows still warns";
}

// Full upper-casing makes "ß" two letters, "SS", which names no key of the German layout.
TEST_F(ShortcutWarningsTest, AKeyIsNamedUpperCasedOnlyWhereThatGivesOneCharacter) {
    sim.desktop().keyboard().setLayout("com.apple.keylayout.German");
    EXPECT_EQ(Shortcut(kVK_ANSI_Minus, 0).keyCodeString(), "ß");
    // The description puts the modifier symbol before the same key name, so both forms have to
    // keep the “ß”.
    EXPECT_EQ(Shortcut(kVK_ANSI_Minus, ModifierFlags::option).description(), "⌥ß");
    EXPECT_EQ(Shortcut(kVK_ANSI_Y, 0).keyCodeString(), "Z");
    store(Keys::acceptNextWordShortcutKey, Shortcut(kVK_ANSI_Minus, 0));
    const auto text = OrdinaryCharacterShortcutWarning::text(Keys::acceptNextWordShortcutKey, "accepts the next word");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with("“ß” is a key you write with.")) << *text;
    // The sentence names the key twice; the start is checked above and the second mention here.
    // The search for “SS” then rules out the doubled form anywhere in the text.
    EXPECT_NE(text->find("instead of writing “ß”"), std::string::npos) << *text;
    EXPECT_EQ(text->find("SS"), std::string::npos) << *text;
    sim.desktop().keyboard().setLayout("com.apple.keylayout.Russian");
    EXPECT_EQ(Shortcut(kVK_ANSI_A, 0).keyCodeString(), "Ф");
}

// Two of the program's shortcuts on one combination: the one registered first holds it and the
// other never fires. The recording is kept; the line under it says so.
TEST_F(ShortcutWarningsTest, ACombinationAnotherShortcutOrTheSystemHoldsIsWarnedAbout) {
    const Shortcut optionTab(kVK_Tab, ModifierFlags::option);
    store(Keys::forceActivateShortcutKey, optionTab);
    // A single holder of a combination is no conflict, which also shows that a shortcut is not
    // compared with itself.
    EXPECT_FALSE(ShortcutConflictWarning::text(Keys::forceActivateShortcutKey));
    store(Keys::acceptNextWordShortcutKey, optionTab);
    EXPECT_EQ(ShortcutConflictWarning::text(Keys::acceptNextWordShortcutKey),
              "“⌥⇥” is also the shortcut for “Force-activate completions”, so only one of the two can work. Please "
              "pick a different combination.");
    // The warning is symmetrical: each of the two rows names the other, whichever was stored last.
    EXPECT_EQ(ShortcutConflictWarning::text(Keys::forceActivateShortcutKey),
              "“⌥⇥” is also the shortcut for “Complete only the next word”, so only one of the two can work. Please "
              "pick a different combination.");
    store(Keys::acceptNextWordShortcutKey, Shortcut(kVK_Tab, 0));
    EXPECT_FALSE(ShortcutConflictWarning::text(Keys::acceptNextWordShortcutKey)) << "the modifiers count";
    EXPECT_FALSE(ShortcutConflictWarning::text(Keys::forceActivateShortcutKey));

    // The word-alternatives shortcut counts while it is registered, that is while its mode is on.
    store(Keys::revealWordAlternativesShortcutKey, optionTab);
    // The same stored values give no conflict with the mode off and a conflict with it on, so the
    // difference can come only from the mode.
    wordAlternativesModeSetting().setValue(WordAlternativesMode::off);
    EXPECT_FALSE(ShortcutConflictWarning::text(Keys::forceActivateShortcutKey));
    wordAlternativesModeSetting().setValue(WordAlternativesMode::onShortcut);
    EXPECT_EQ(ShortcutConflictWarning::text(Keys::forceActivateShortcutKey),
              "“⌥⇥” is also the shortcut for “Reveal the word alternatives”, so only one of the two can work. Please "
              "pick a different combination.");
    // The Labs pane's line under the reveal shortcut tells it too, the accept collision first.
    auto labs = host(AnyView(RevealShortcutCollisionWarning{}));
    // The next-word shortcut is plain Tab by now and full completion is unset, so the reveal
    // shortcut collides with no accept shortcut and the line falls back to the general conflict
    // sentence.
    EXPECT_EQ(texts(*labs), std::vector<std::string>{"“⌥⇥” is also the shortcut for “Force-activate completions”, so "
                                                     "only one of the two can work. Please pick a different "
                                                     "combination."});
    // The view is not rebuilt by hand: the removal has to reach it through the defaults
    // notification, and its line has to vanish.
    UserDefaults::standard().removeObjectForKey(Keys::revealWordAlternativesShortcutKey);
    runtime.runUntilIdle();
    EXPECT_TRUE(texts(*labs).empty());

    // A combination the system holds, where the platform knows it.
    const Shortcut commandSpace(kVK_Space, ModifierFlags::command);
    store(Keys::globalToggleShortcutKey, commandSpace);
    // Asked once before the reservation, so the sentence that follows can be put down to the
    // reservation alone. No other program shortcut is stored with Command-Space, which lets the
    // check get as far as the system one.
    EXPECT_FALSE(ShortcutConflictWarning::text(Keys::globalToggleShortcutKey));
    sim.desktop().input().reserveHotKey(kVK_Space, ModifierFlags::command, 77);
    EXPECT_EQ(ShortcutConflictWarning::text(Keys::globalToggleShortcutKey),
              "“⌘Space” is already used by a system-wide shortcut, so Quillet can't receive it. Please pick a "
              "different combination.");
}

TEST_F(ShortcutWarningsTest, TheSentenceNamesTheKeyTwiceAndWhatTheShortcutDoes) {
    // A letter on the US-style name “S” lets the whole sentence be compared, including both places
    // of the key and the action between them.
    store(Keys::acceptFullCompletionShortcutKey, Shortcut(kVK_ANSI_S, 0));
    EXPECT_EQ(
        OrdinaryCharacterShortcutWarning::text(Keys::acceptFullCompletionShortcutKey, acceptsTheSuggestionPhrase()),
        "“S” is a key you write with. While a suggestion is showing, pressing it accepts the suggestion instead "
        "of writing “S”. We recommend using Tab or the key above Tab.");
    // The phrase is a parameter independent of the key, so one stored shortcut serves to check the
    // other two phrases in their place in the sentence.
    for (const auto& phrase : {acceptsTheNextWordPhrase(), opensTheAlternativesPickerPhrase()}) {
        const auto text = OrdinaryCharacterShortcutWarning::text(Keys::acceptFullCompletionShortcutKey, phrase);
        ASSERT_TRUE(text);
        EXPECT_NE(text->find("pressing it " + phrase + " instead"), std::string::npos) << *text;
    }
    EXPECT_EQ(acceptsTheNextWordPhrase(), "accepts the next word");
    EXPECT_EQ(opensTheAlternativesPickerPhrase(), "opens the alternatives picker");
}

TEST_F(ShortcutWarningsTest, StoredDataThatIsNoShortcutShowsNoWarning) {
    // Four ways to be unreadable: no bytes, bytes that are not an archive, the right characters
    // stored as a string instead of data, and a number.
    const std::vector<PropertyList> junk = {
        PropertyList(Bytes{}),
        PropertyList(Bytes{'n', 'o', 'p', 'e'}),
        PropertyList(std::string("{\"KeyCode\":0,\"ModifierFlags\":0}")),
        PropertyList(std::int64_t{0}),
    };
    // The same value goes under the reveal key and both accept keys, so a comparison of raw values
    // would report a collision.
    for (const auto& value : junk) {
        UserDefaults::standard().setObject(value, Keys::acceptNextWordShortcutKey);
        UserDefaults::standard().setObject(value, Keys::revealWordAlternativesShortcutKey);
        UserDefaults::standard().setObject(value, Keys::acceptFullCompletionShortcutKey);
        EXPECT_FALSE(storedShortcut(Keys::acceptNextWordShortcutKey));
        EXPECT_FALSE(OrdinaryCharacterShortcutWarning::text(Keys::acceptNextWordShortcutKey, "x"));
        EXPECT_FALSE(RevealShortcutCollisionWarning::text()) << "two unreadable values are not equal shortcuts";
    }
}

TEST_F(ShortcutWarningsTest, TheCollisionWarningComesAndGoesWithEachDefaultsWrite) {
    // Both views watch the reveal key, as they might in one pane. Tab can bring up only the
    // collision line and a free letter only the typing-key line, so each step expects at most one
    // text.
    auto h = host(VStack(HorizontalAlignment::leading, 4,
                         {AnyView(RevealShortcutCollisionWarning{}),
                          AnyView(OrdinaryCharacterShortcutWarning{std::string(Keys::revealWordAlternativesShortcutKey),
                                                                   opensTheAlternativesPickerPhrase()})}));
    EXPECT_TRUE(texts(*h).empty());
    const std::string collision =
        "“⇥” already accepts a completion, so it can't also reveal the alternatives. Please pick a different key.";

    store(Keys::revealWordAlternativesShortcutKey, Shortcut(kVK_Tab, 0));
    runtime.runUntilIdle();
    EXPECT_TRUE(texts(*h).empty()) << "no accept shortcut is stored yet";
    store(Keys::acceptNextWordShortcutKey, Shortcut(kVK_Tab, 0));
    runtime.runUntilIdle();
    EXPECT_EQ(texts(*h), std::vector<std::string>{collision});
    store(Keys::acceptNextWordShortcutKey, Shortcut(kVK_Tab, ModifierFlags::option));
    runtime.runUntilIdle();
    EXPECT_TRUE(texts(*h).empty()) << "the modifiers count";
    // The next-word shortcut is Option-Tab at this point, so this collision can come only from the
    // full-completion key. Together with the step above, both accept keys are covered.
    store(Keys::acceptFullCompletionShortcutKey, Shortcut(kVK_Tab, 0));
    runtime.runUntilIdle();
    EXPECT_EQ(texts(*h), std::vector<std::string>{collision});

    // A letter as the reveal shortcut: the typing-key warning with the picker's phrase.
    store(Keys::revealWordAlternativesShortcutKey, Shortcut(kVK_ANSI_J, 0));
    runtime.runUntilIdle();
    // The size is checked fatally because the next line indexes the first text. The accept
    // shortcuts no longer match the reveal shortcut, so the collision line has gone.
    ASSERT_EQ(texts(*h).size(), 1u);
    EXPECT_NE(texts(*h)[0].find("pressing it opens the alternatives picker instead of writing “J”"), std::string::npos);
    UserDefaults::standard().removeObjectForKey(Keys::revealWordAlternativesShortcutKey);
    runtime.runUntilIdle();
    EXPECT_TRUE(texts(*h).empty());

    // A link that sets the reveal shortcut, once the person applies it.
    store(Keys::revealWordAlternativesShortcutKey, Shortcut(kVK_Tab, 0));
    // The link is made while Tab is stored and the value is removed afterwards. The empty view in
    // between proves that the later warning comes from applying the link and not from the earlier
    // write.
    const auto link = UpdatePreferenceFromURLCommand::Command::url(MainAppPreferences::sharedInstance(), "main",
                                                                   Keys::revealWordAlternativesShortcutKey);
    ASSERT_TRUE(link);
    UserDefaults::standard().removeObjectForKey(Keys::revealWordAlternativesShortcutKey);
    runtime.runUntilIdle();
    EXPECT_TRUE(texts(*h).empty());
    sim::SimModal modal;
    // The answer has to be queued before the link is handled, since the confirmation is asked for
    // during that call.
    modal.queueAnswer("Apply");
    EXPECT_TRUE(UpdatePreferenceFromURLCommand::handle(*link));
    runtime.runUntilIdle();
    // Full completion still holds Tab from the earlier step, so restoring the reveal shortcut is
    // enough to bring the collision back.
    EXPECT_EQ(texts(*h), std::vector<std::string>{collision});
}

}  // namespace
}  // namespace quillet
