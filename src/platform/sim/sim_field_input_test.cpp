// What simulated fields do with the keys that reach them: posted events and typed ones, through
// the current layout, the pasteboard and each application's own behaviour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/ns_pasteboard.h"
#include "platform/appkit/pasteboard_types.h"
#include "platform/events/cg_event_post.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "platform/sim/sim_terminal.h"
#include "platform/sim/sim_test.h"

namespace quillet::sim {
namespace {

// One key press of a case. With `text` empty the key code and flags decide what is typed; with
// `text` set the event carries that string, and the cases pair it with the Space key's code. The
// cases fill the fields by position, so `{kVK_ANSI_B}` is a plain B without modifiers.
struct Key {
    CGKeyCode keyCode = 0;
    CGEventFlags flags = 0;
    std::u16string text{};  // a Unicode-string event
};

// Sends a press and then a release, both with the same flags and text, straight to one process.
// Posting alone is not enough to see a result: the tests run or advance the runtime before they
// read the field.
void post(pid_t pid, const Key& key) {
    const auto source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
    for (const bool down : {true, false}) {
        auto event = CGEventCreateKeyboardEvent(&*source, key.keyCode, down);
        // Set even when the flags are zero, so that the event carries exactly the case's modifiers
        // and none taken from the event source's state.
        CGEventSetFlags(*event, key.flags);
        if (!key.text.empty()) {
            CGEventKeyboardSetUnicodeString(*event, static_cast<UniCharCount>(key.text.size()), key.text.data());
        }
        CGEventPostToPid(pid, *event);
    }
}

constexpr CGEventFlags kCommand = ModifierFlags::command;
// Option is what makes the difference: Command-Shift-V without it is expected to paste nothing.
constexpr CGEventFlags kPlainPaste = ModifierFlags::command | ModifierFlags::option | ModifierFlags::shift;

class SimFieldInputTest : public SimTest {
protected:
    // Launches a new application for each call, with the counter making the bundle identifier
    // unique (Editor0, Editor1, …), so the cases of a table never share a field or a behaviour.
    // The field is focused, and the runtime idle, before any key can be posted to it.
    SimElement& makeField(const std::string& text, AppBehaviour behaviour = {}) {
        auto& app = sim.desktop().launch({.bundleIdentifier = "com.example.Editor" + std::to_string(count_++),
                                          .name = "Editor",
                                          .behaviour = behaviour});
        auto& field = app.addWindow({.title = "Doc", .frame = {{100, 100}, {600, 400}}})
                          .addTextArea({.frame = CGRect{{120, 150}, {560, 300}}, .text = text});
        sim.desktop().activate(app);
        app.focus(field);
        runtime.runUntilIdle();
        return field;
    }
    // Another program copies, at any moment.
    void copy(const std::string& text) {
        // Launched by the first copy and kept, so that all copies of a test come from one program
        // other than the editor.
        if (!notes_) notes_ = &sim.desktop().launch({.bundleIdentifier = "com.apple.Notes", .name = "Notes"});
        notes_->copy(text);
    }

    int count_ = 0;
    SimApp* notes_ = nullptr;
};

// The keys a field was handed are recorded whether it applied them or not; a key a hot key took
// never reached it.
TEST_F(SimFieldInputTest, EveryKeyHandedToAFieldIsRecordedAndAKeyAHotKeyTookIsNot) {
    auto& app = sim.desktop().launch({.bundleIdentifier = "com.example.SignIn", .name = "Sign In"});
    auto& field = app.addWindow({.title = "Sign In", .frame = {{100, 100}, {400, 200}}})
                      .addTextField({.frame = CGRect{{120, 150}, {300, 24}}, .text = "ab"});
    sim.desktop().activate(app);
    app.focus(field);
    runtime.runUntilIdle();
    // The bare grave key with an empty action: the test needs only that the hot key takes the
    // press, so no grave accent may show up in the field's text.
    ASSERT_TRUE(ShortcutMonitor::shared().registerShortcut(Shortcut(kVK_ANSI_Grave, 0), [] {}));
    sim.desktop().keyboard().press(kVK_Tab);
    sim.desktop().keyboard().press(kVK_ANSI_Grave);
    sim.desktop().keyboard().press(kVK_ANSI_C, ModifierFlags::shift);
    sim.desktop().keyboard().typeAsOneEvent("\u00e9");
    runtime.runUntilIdle();
    EXPECT_EQ(field.text()->text(), "abC\u00e9") << "a text field takes no Tab";
    const std::vector<SimDesktop::DeliveredKey> keys = sim.desktop().deliveredKeys();
    // Tab is counted although it left the text unchanged, which is the point of the record. The
    // assertion also guards the indexing below.
    ASSERT_EQ(keys.size(), 2u) << "Tab and Shift-C; a Unicode-string event carries no key";
    EXPECT_EQ(keys[0].pid, app.pid());
    EXPECT_EQ(keys[0].keyCode, kVK_Tab);
    EXPECT_EQ(keys[1].keyCode, kVK_ANSI_C);
    EXPECT_EQ(keys[1].flags, ModifierFlags::shift);
}

// The pasteboard is filled once for the whole table, and the record of pastes grows over all
// cases, so it is checked after the loop.
TEST_F(SimFieldInputTest, KeysApplyThroughTheLayoutAndThePasteboard) {
    struct Case {
        const char* name;
        std::string before;
        std::vector<Key> keys;
        std::string after;
    };
    copy("world");
    // Delete removes what a reader sees as one character. The family emoji is three emoji held
    // together by two joiners, eight UTF-16 units, and one press leaves just "a"; the accent
    // U+0301 goes together with its "e", which leaves "caf".
    for (const Case& c : std::vector<Case>{
             {"letters with Shift", "", {{kVK_ANSI_A, ModifierFlags::shift}, {kVK_ANSI_B}}, "Ab"},
             {"Shift on a digit", "Hi", {{kVK_ANSI_1, ModifierFlags::shift}}, "Hi!"},
             {"a Unicode string", "caf", {{kVK_Space, 0, u"\u00E9 \U0001F600"}}, "caf\u00E9 \U0001F600"},
             {"Delete takes a family emoji whole", "a\U0001F468\u200D\U0001F469\u200D\U0001F467", {{kVK_Delete}}, "a"},
             {"Delete takes a combining accent with its letter", "cafe\u0301", {{kVK_Delete}}, "caf"},
             {"Delete at the start", "", {{kVK_Delete}}, ""},
             {"Command-V pastes", "Hello ", {{kVK_ANSI_V, kCommand}}, "Hello world"},
             {"as plain text", "Hello ", {{kVK_ANSI_V, kPlainPaste}}, "Hello world"},
             {"Command-Shift-V is no paste", "Hello ", {{kVK_ANSI_V, kCommand | ModifierFlags::shift}}, "Hello "},
             {"Control types nothing", "x", {{kVK_ANSI_V, ModifierFlags::control}}, "x"},
             {"Command-A then typing replaces all", "old", {{kVK_ANSI_A, kCommand}, {kVK_ANSI_N}}, "n"},
         }) {
        SCOPED_TRACE(c.name);
        auto& field = makeField(c.before);
        for (const Key& key : c.keys) post(field.app().pid(), key);
        runtime.runUntilIdle();
        EXPECT_EQ(field.text()->text(), c.after);
    }
    // Two of the cases paste, in table order: Command-V first, then Command-Option-Shift-V. Had
    // Command-Shift-V or Control-V counted as a paste, the size would differ even where the text
    // looked right.
    const auto pastes = sim.desktop().pastes();
    ASSERT_EQ(pastes.size(), 2u);
    EXPECT_FALSE(pastes[0].plainText);
    EXPECT_TRUE(pastes[1].plainText);
    EXPECT_EQ(pastes[1].inserted, "world");
}

// Ranges are a location and a length in UTF-16 units, and a length of zero is a caret. The moves
// may change the selection but not the text, which is compared with the original at the end of
// each case.
TEST_F(SimFieldInputTest, ArrowsMoveTheCaretToLineEndsAndShiftGrowsTheSelection) {
    struct Case {
        const char* name;
        std::string text;
        CFRange start;
        std::vector<Key> keys;
        CFRange after;
    };
    constexpr CGEventFlags kShift = ModifierFlags::shift;
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 8 units
    // In the first case "Dear Sam," takes units 0 to 8 and the line break units 9 and 10, so the
    // caret goes from 14 to 11, behind both break characters. Shift-Left twice from 3 gives {1,
    // 2}, and over the family emoji one press moves from 9 to 1. At the text's end Shift-Right has
    // nothing more to take, so {1, 1} stays.
    for (const Case& c : std::vector<Case>{
             {"Command-Left to the line's start", "Dear Sam,\r\nexa", {14, 0}, {{kVK_LeftArrow, kCommand}}, {11, 0}},
             {"on the first line", "exa", {2, 0}, {{kVK_LeftArrow, kCommand}}, {0, 0}},
             {"Command-Right to the line's end", "ab\ncd", {0, 0}, {{kVK_RightArrow, kCommand}}, {2, 0}},
             {"from a selection's end", "abc", {0, 1}, {{kVK_RightArrow, kCommand}}, {3, 0}},
             {"Shift-Left twice", "exa", {3, 0}, {{kVK_LeftArrow, kShift}, {kVK_LeftArrow, kShift}}, {1, 2}},
             {"Shift-Left takes a family emoji whole", "a" + family, {9, 0}, {{kVK_LeftArrow, kShift}}, {1, 8}},
             {"Shift-Right at the end", "ab", {1, 1}, {{kVK_RightArrow, kShift}, {kVK_RightArrow, kShift}}, {1, 1}},
         }) {
        SCOPED_TRACE(c.name);
        auto& field = makeField(c.text);
        field.text()->select(c.start);
        for (const Key& key : c.keys) post(field.app().pid(), key);
        runtime.runUntilIdle();
        EXPECT_EQ(field.text()->selection().location, c.after.location);
        EXPECT_EQ(field.text()->selection().length, c.after.length);
        // Guards against an arrow key typing its control character into the field.
        EXPECT_EQ(field.text()->text(), c.text);
    }
}

TEST_F(SimFieldInputTest, TheCommandKeyOfALayoutWithoutLatinLettersIsItsAnsiPosition) {
    copy("text");
    // At V's position this layout types U+043C. The same key is therefore posted twice: with
    // Command it has to paste "text", found by position, and without it the Cyrillic letter
    // follows.
    sim.desktop().keyboard().setLayout("com.apple.keylayout.Russian");
    auto& field = makeField("");
    post(field.app().pid(), {kVK_ANSI_V, kCommand});
    post(field.app().pid(), {kVK_ANSI_V});  // without Command the key types its own letter
    runtime.runUntilIdle();
    EXPECT_EQ(field.text()->text(), "text\u043C");
}

TEST_F(SimFieldInputTest, NothingToPasteInsertsNothing) {
    // Cleared first, so that no text is left on the pasteboard beside the image data.
    NSPasteboard::general().clearContents();
    NSPasteboard::general().setData({1, 2, 3}, "public.png");
    auto& field = makeField("x");
    post(field.app().pid(), {kVK_ANSI_V, kCommand});
    runtime.runUntilIdle();
    EXPECT_EQ(field.text()->text(), "x");
    // The paste is still recorded, with no inserted text. That tells a paste that found nothing
    // usable from a key that was never taken as a paste.
    ASSERT_EQ(sim.desktop().pastes().size(), 1u);
    EXPECT_EQ(sim.desktop().pastes()[0].inserted, std::nullopt);
}

// A space is added only where two words would touch. "Hello" and "world" become "Hello world", but
// a space or line break before the caret, a space at the start of the pasted text, or an empty
// field each make it unnecessary. With the behaviour off the words join.
TEST_F(SimFieldInputTest, SmartInsertPutsASpaceBeforeAPasteThatWouldJoinAWord) {
    struct Case {
        std::string before;
        std::string pasted;
        bool smart;
        std::string after;
    };
    for (const Case& c : std::vector<Case>{
             {"Hello", "world", true, "Hello world"},
             {"Hello ", "world", true, "Hello world"},
             {"Hello", " world", true, "Hello world"},
             {"Hello\n", "world", true, "Hello\nworld"},
             {"", "world", true, "world"},
             {"Hello", "world", false, "Helloworld"},
         }) {
        SCOPED_TRACE(c.before + "|" + c.pasted);
        copy(c.pasted);
        auto& field = makeField(c.before, {.smartInsert = c.smart});
        post(field.app().pid(), {kVK_ANSI_V, kCommand});
        runtime.runUntilIdle();
        EXPECT_EQ(field.text()->text(), c.after);
    }
    // Typed text is no paste.
    auto& field = makeField("Hello", {.smartInsert = true});
    // The same text arrives as a Unicode-string event, so even with smart insertion on the result
    // is "Helloworld".
    post(field.app().pid(), {kVK_Space, 0, u"world"});
    runtime.runUntilIdle();
    EXPECT_EQ(field.text()->text(), "Helloworld");
}

// Each key waits 50 ms from its own arrival. "a", "b" and the paste arrive at 0 and are due at 50;
// "c" arrives at 10 and is due at 60. At 49 the field is still empty, at 50 it holds "absecond",
// and at 60 the "c" follows. The pasted text is "second" because the pasteboard changed at 10,
// before the paste applied.
TEST_F(SimFieldInputTest, AnApplyDelayKeepsTheOrderAndReadsThePasteboardWhenThePasteApplies) {
    copy("first");
    auto& field = makeField("", {.eventApplyDelay = std::chrono::milliseconds(50)});
    const pid_t pid = field.app().pid();
    post(pid, {kVK_Space, 0, u"a"});
    post(pid, {kVK_Space, 0, u"b"});
    post(pid, {kVK_ANSI_V, kCommand});
    runtime.advance(std::chrono::milliseconds(10));
    copy("second");  // another program copies before the paste is applied
    sim.desktop().keyboard().type("c");
    runtime.advance(std::chrono::milliseconds(39));
    EXPECT_EQ(field.text()->text(), "");
    runtime.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(field.text()->text(), "absecond");
    runtime.advance(std::chrono::milliseconds(10));
    EXPECT_EQ(field.text()->text(), "absecondc");
}

// The redraw function stands for a program that rewrites its own input line, here by squeezing
// runs of spaces into one. "ls  -la" shows as "ls -la", Delete and " x" make it "ls -l x", and
// pasting "  y" adds a single space and "y".
TEST_F(SimFieldInputTest, ATerminalTakesKeysIntoItsInputAndRedrawsTheLine) {
    SimTerminal terminal(sim.desktop(), {.redrawInput = [](std::string_view input) {
                             std::string out;
                             for (const char c : input) {
                                 // Drops a space that follows a space already kept, so the first
                                 // one of each run survives.
                                 if (c == ' ' && !out.empty() && out.back() == ' ') continue;
                                 out += c;
                             }
                             return out;
                         }});
    terminal.print("$ ");
    // Row 0, column 2: the input starts right after the "$ " just printed. That is why `input()`
    // leaves the prompt out while `row(0)` includes it.
    terminal.setPrompt(0, 2);
    runtime.runUntilIdle();
    const pid_t pid = terminal.app().pid();
    post(pid, {kVK_Space, 0, u"ls  -la"});
    runtime.runUntilIdle();
    EXPECT_EQ(terminal.input(), "ls -la");
    post(pid, {kVK_Delete});
    sim.desktop().keyboard().type(" x");
    runtime.runUntilIdle();
    EXPECT_EQ(terminal.input(), "ls -l x");
    copy("  y");
    post(pid, {kVK_ANSI_V, kCommand});
    runtime.runUntilIdle();
    EXPECT_EQ(terminal.input(), "ls -l x y");
    EXPECT_EQ(terminal.row(0), "$ ls -l x y");
}

}  // namespace
}  // namespace quillet::sim
