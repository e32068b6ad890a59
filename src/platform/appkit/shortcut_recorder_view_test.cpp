/*
 * Drives the recorder through a simulated desktop, with real clicks and key presses instead of
 * calls to its methods. The fixture puts a recorder and a plain button in a key window, ties the
 * recorder to one defaults key and logs each change of isRecording. The helpers run the runtime
 * until idle after every input, because writes of the defaults key reach the control only through
 * the main queue. The tests then compare what is stored, what is shown, the beeps and the logged
 * states.
 */
#include "platform/appkit/shortcut_recorder_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_button.h"
#include "platform/appkit/ns_screen.h"
#include "platform/appkit/ns_window.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

constexpr const char* kKey = "RecorderTest_shortcut";

// Data that cannot be read gives none, just as a missing key does; a test that must tell them
// apart asks for the object itself.
std::optional<Shortcut> stored() {
    const auto data = UserDefaults::standard().dataForKey(kKey);
    return data ? Shortcut::unarchive(*data) : std::nullopt;
}

// Takes only F-keys and Option combinations, and reports Control-X as taken by the system.
class PickyValidator final : public ShortcutValidator {
public:
    bool isShortcutValid(const Shortcut& s) const override {
        // Option-X passes this rule, so it gets as far as the question whether the system has
        // taken it.
        return s.keyCode() == kVK_F5 || (s.modifierFlags() & ModifierFlags::option);
    }
    bool isShortcutAlreadyTakenBySystem(const Shortcut& s, std::string& explanation) const override {
        explanation = "taken";
        return s.keyCode() == kVK_ANSI_X;
    }
};

class ShortcutRecorderViewTest : public sim::SimTest {
protected:
    ShortcutRecorderViewTest() : window(CGRect(200, 200, 320, 120), NSWindow::titled) {
        // Removed before the recorder is tied to the key, so nothing left by an earlier run shows
        // up in it.
        UserDefaults::standard().removeObjectForKey(kKey);
        recorder->setFrame(CGRect(20, 60, 150, 19));
        other->setFrame(CGRect(20, 20, 80, 24));
        window.contentView()->addSubview(recorder);
        window.contentView()->addSubview(other);
        recorder->setAssociatedUserDefaultsKey(kKey);
        NSApplication::shared().activate(true);
        window.makeKeyAndOrderFront(nullptr);
        // Each entry is read from the recorder inside the callback, so the log also shows that the
        // property has its new value by the time observers are called.
        observation = recorder->observe(ShortcutRecorderView::isRecordingKey, [this](const std::string&) {
            recordingStates.push_back(recorder->isRecording());
        });
        runtime.runUntilIdle();
    }
    ~ShortcutRecorderViewTest() override { UserDefaults::standard().removeObjectForKey(kKey); }

    CGPoint onScreen(const NSView& view, CGPoint inView) {
        const CGPoint inWindow = view.convertTo(inView, nullptr);
        // The point goes from view to window to screen coordinates as an empty rectangle, then is
        // flipped, because the simulated mouse counts from the top left.
        return NSScreen::flipped(window.convertRectToScreen(CGRect(inWindow.x, inWindow.y, 0, 0))).origin;
    }
    void click(const NSView& view, std::optional<CGPoint> at = std::nullopt) {
        // Without a point the click lands in the middle of the view, which for the recorder is
        // clear of the clear button at its trailing end.
        const CGRect b = view.bounds();
        sim.desktop().mouse().click(onScreen(view, at.value_or(CGPoint{b.midX(), b.midY()})));
        runtime.runUntilIdle();
    }
    void press(CGKeyCode key, std::uint64_t flags = 0) {
        sim.desktop().keyboard().press(key, flags);
        runtime.runUntilIdle();
    }

    NSWindow window;
    std::shared_ptr<ShortcutRecorderView> recorder = std::make_shared<ShortcutRecorderView>();
    std::shared_ptr<NSButton> other = NSButton::withTitle("Other");
    NSKeyValueObservation observation;
    std::vector<bool> recordingStates;
};

TEST_F(ShortcutRecorderViewTest, AClickRecordsTheNextCombinationItsValidatorTakesAndStoresItsArchive) {
    recorder->setValidator(std::make_shared<PickyValidator>());
    EXPECT_EQ(recorder->shownText(), "Record Shortcut");
    click(*recorder);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->shownText(), "Type Shortcut");

    // Refused by validity, then by the system question: a beep each, and recording goes on.
    const int beeps = sim.desktop().beepCount();
    // A without modifiers fails the validity rule, while Option-X is valid and fails as taken, so
    // each press exercises a different refusal.
    press(kVK_ANSI_A);
    press(kVK_ANSI_X, ModifierFlags::option);
    EXPECT_EQ(sim.desktop().beepCount(), beeps + 2);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_FALSE(stored());

    // Command reaches it too: recording takes the keys before key equivalents.
    press(kVK_ANSI_K, ModifierFlags::option | ModifierFlags::command | ModifierFlags::capsLock);
    EXPECT_FALSE(recorder->isRecording());
    const Shortcut expected(kVK_ANSI_K, ModifierFlags::option | ModifierFlags::command);
    EXPECT_EQ(stored(), expected) << "only the four modifiers are kept";
    EXPECT_EQ(recorder->shortcutValue(), expected);
    EXPECT_EQ(recorder->shownText(), "⌥⌘K");
    // Exactly one start and one end: the two refused presses must not have switched recording off
    // and on.
    EXPECT_EQ(recordingStates, (std::vector<bool>{true, false}));

    // Keys after recording are the window's again.
    press(kVK_ANSI_B, ModifierFlags::option);
    EXPECT_EQ(stored(), expected);
}

// Text an input method makes ("é"), or a character the layout has no key for ("€" on the US
// layout), comes with the A key's code; a modifier key's own key-down is no combination. Neither
// is recorded: recording goes on, and the next real combination is stored.
TEST_F(ShortcutRecorderViewTest, KeyDownsWhoseTextIsNotTheirKeysAndModifierKeysAreNotRecorded) {
    sim.desktop().keyboard().setLayout("com.apple.keylayout.US");
    click(*recorder);
    ASSERT_TRUE(recorder->isRecording());
    // The count is taken first so that the test can tell silently ignored keys from refused ones,
    // which beep.
    const int beeps = sim.desktop().beepCount();
    sim.desktop().keyboard().type("é");
    runtime.runUntilIdle();
    sim.desktop().keyboard().type("€");
    runtime.runUntilIdle();
    // One event carrying two characters cannot match the text of a single key, so it is treated
    // like an input method's text.
    sim.desktop().keyboard().typeAsOneEvent("ab");
    runtime.runUntilIdle();
    for (const CGKeyCode modifierKey : {CGKeyCode{56}, CGKeyCode{55}, CGKeyCode{58}, CGKeyCode{59}, CGKeyCode{57},
                                        CGKeyCode{63}, CGKeyCode{60}, CGKeyCode{54}, CGKeyCode{61}, CGKeyCode{62}}) {
        // Shift is set on each press, so that a modifier key is seen to be ignored even when the
        // event carries a flag.
        press(modifierKey, ModifierFlags::shift);
    }
    EXPECT_TRUE(recorder->isRecording()) << "still waiting for a combination";
    EXPECT_FALSE(stored());
    EXPECT_EQ(recorder->shownText(), "Type Shortcut");
    EXPECT_EQ(sim.desktop().beepCount(), beeps) << "ignored, not refused";

    // The A key itself, with a modifier the base rule takes, is recorded.
    press(kVK_ANSI_A, ModifierFlags::control);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(stored(), Shortcut(kVK_ANSI_A, ModifierFlags::control));
    EXPECT_EQ(recorder->shownText(), "⌃A");

    // On the German layout, the key that types "ß" is its own key.
    sim.desktop().keyboard().setLayout("com.apple.keylayout.German");
    click(*recorder);
    // The stored shortcut holds the key code, not the character; "ß" comes from the layout when
    // the description is made.
    press(kVK_ANSI_Minus, ModifierFlags::command);
    EXPECT_EQ(stored(), Shortcut(kVK_ANSI_Minus, ModifierFlags::command));
    EXPECT_EQ(recorder->shownText(), "⌘ß");
}

TEST_F(ShortcutRecorderViewTest, EscapeAClickElsewhereOrTheWindowResigningKeyCancelsAndKeepsWhatWasStored) {
    // Written directly to the defaults, so that every case has a stored value that a cancelled
    // recording could wrongly change.
    UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_F5, 0).archive()), kKey);
    runtime.runUntilIdle();
    struct Case {
        const char* name;
        std::function<void()> cancel;
    };
    // Lives through all the cases, as making it key is what takes the key status from the first
    // window.
    NSWindow second(CGRect(600, 200, 200, 100), NSWindow::titled);
    const std::vector<Case> cases = {
        {"Escape", [&] { press(kVK_Escape); }},
        {"a click elsewhere", [&] { click(*other); }},
        {"the window resigning key", [&] { second.makeKeyAndOrderFront(nullptr); }},
        {"the window closing", [&] { window.close(); }},
    };
    // Each round makes the first window key again, since the case before may have left it behind
    // the second one. Closing it is the last case.
    for (const auto& c : cases) {
        window.makeKeyAndOrderFront(nullptr);
        runtime.runUntilIdle();
        click(*recorder);
        ASSERT_TRUE(recorder->isRecording()) << c.name;
        c.cancel();
        runtime.runUntilIdle();
        EXPECT_FALSE(recorder->isRecording()) << c.name;
        EXPECT_EQ(stored(), Shortcut(kVK_F5, 0)) << c.name;
    }
    // Shift-Escape is a combination like any other.
    window.makeKeyAndOrderFront(nullptr);
    recorder->setValidator(std::make_shared<PickyValidator>());
    click(*recorder);
    // Option is included because PickyValidator would refuse Shift-Escape alone. With any kept
    // modifier, Escape no longer cancels.
    press(kVK_Escape, ModifierFlags::shift | ModifierFlags::option);
    EXPECT_EQ(stored(), Shortcut(kVK_Escape, ModifierFlags::shift | ModifierFlags::option));
}

TEST_F(ShortcutRecorderViewTest, TheClearButtonShowsWhileAShortcutIsStoredAndRemovesTheKey) {
    EXPECT_FALSE(recorder->clearButtonRect());
    // Stored behind the control's back, so the button can only appear through the observation of
    // the key.
    UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_Tab, 0).archive()), kKey);
    runtime.runUntilIdle();
    ASSERT_TRUE(recorder->clearButtonRect()) << "a later write of the key shows in the control";
    EXPECT_EQ(recorder->shownText(), "⇥");
    // Copied before the click, as the button is gone afterwards.
    const CGRect clear = *recorder->clearButtonRect();
    click(*recorder, CGPoint{clear.midX(), clear.midY()});
    // Asks for the object itself, because stored() would be empty for unreadable data too.
    EXPECT_FALSE(UserDefaults::standard().objectForKey(kKey));
    EXPECT_FALSE(recorder->isRecording()) << "the clear button does not start recording";
    EXPECT_FALSE(recorder->clearButtonRect());
    EXPECT_EQ(recorder->shownText(), "Record Shortcut");
}

TEST_F(ShortcutRecorderViewTest, DataThatIsNoShortcutShowsAnEmptyRecorder) {
    // The entries fail at different stages: no bytes, JSON cut short, a string where data is
    // expected, and a key code too large for a 16-bit CGKeyCode.
    const std::vector<PropertyList> junk = {
        PropertyList(Bytes{}),
        PropertyList(Bytes{'{', '"'}),
        PropertyList(std::string("{\"KeyCode\":48,\"ModifierFlags\":0}")),  // text, not data
        PropertyList(Bytes{'{', '"', 'K', 'e', 'y', 'C', 'o', 'd', 'e', '"', ':', '7', '0', '0', '0', '0', '0', '}'}),
    };
    for (const auto& value : junk) {
        // A valid shortcut goes in before each junk value, so the control has something to drop;
        // starting empty, it would pass without reading the junk at all.
        UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_Tab, 0).archive()), kKey);
        runtime.runUntilIdle();
        UserDefaults::standard().setObject(value, kKey);
        runtime.runUntilIdle();
        EXPECT_FALSE(recorder->shortcutValue());
        EXPECT_EQ(recorder->shownText(), "Record Shortcut");
        EXPECT_FALSE(recorder->clearButtonRect());
    }
}

TEST_F(ShortcutRecorderViewTest, StartingAnotherRecorderStopsTheFirst) {
    auto second = std::make_shared<ShortcutRecorderView>();
    // Begins at x = 170, where the first recorder ends (20 + 150), so neither covers the other's
    // middle. It has no defaults key, which recording does not need.
    second->setFrame(CGRect(170, 60, 150, 19));
    window.contentView()->addSubview(second);
    click(*recorder);
    click(*second);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(second->isRecording());
    // The log belongs to the first recorder alone: it started once and stopped once, with nothing
    // from the second.
    EXPECT_EQ(recordingStates, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace quillet
