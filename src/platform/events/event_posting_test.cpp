/*
 * Posts keyboard events into a simulated desktop with two running applications and checks who
 * receives them. An event posted at the HID tap passes hot keys, taps and global monitors on its
 * way to the frontmost application, while one posted to a process goes straight to that process.
 * The fixture puts TextEdit in front of Mail, each with a focused text field, and installs one
 * listen-only tap. Tests post, run the loop until idle, and only then compare the field texts,
 * what the listeners recorded and the desktop's log of posted events.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/unicode.h"
#include "platform/concurrency/run_loop.h"
#include "platform/events/cg_event_post.h"
#include "platform/events/cg_event_tap.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/ns_event.h"
#include "platform/events/shortcuts/shortcut_monitor.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

// The tap callback is a free function with no access to the fixture, so it records here. The list
// outlives each test, which is why SetUp clears it.
std::vector<std::string>& seenByTap() {
    static std::vector<std::string> seen;
    return seen;
}

// Records key-downs only, so one keystroke gives one entry. The event is returned unchanged, as
// the tap only listens.
const CGEvent* recordingCallback(CGEventTapProxy, CGEventType type, const CGEvent* event, const std::weak_ptr<void>&) {
    if (type == kCGEventKeyDown) seenByTap().push_back(unicode::fromUtf16(event->unicodeString));
    return event;
}

// With an empty text no Unicode string is set, and the receiver works out the characters from key
// code, flags and layout. With a text, the string itself is what gets typed, whatever the key
// code. Event sources must be allowed when this runs, since both results are dereferenced.
CGEvent keyEvent(CGKeyCode keyCode, bool down, CGEventFlags flags = 0, std::u16string_view text = {}) {
    const auto source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
    auto event = CGEventCreateKeyboardEvent(&*source, keyCode, down);
    CGEventSetFlags(*event, flags);
    if (!text.empty()) CGEventKeyboardSetUnicodeString(*event, static_cast<UniCharCount>(text.size()), text.data());
    return *event;
}

// Posts a whole keystroke, so each call adds two entries to the desktop's log: the press at an
// even index and the release after it when only this helper posts.
void postKey(CGKeyCode keyCode, CGEventFlags flags = 0, std::u16string_view text = {}) {
    CGEventPost(CGEventTapLocation::hidEventTap, keyEvent(keyCode, true, flags, text));
    CGEventPost(CGEventTapLocation::hidEventTap, keyEvent(keyCode, false, flags, text));
}

class EventPostingTest : public sim::SimTest {
protected:
    void SetUp() override {
        seenByTap().clear();
        front = &sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
        frontField = &front->addWindow({.title = "Front", .frame = {{100, 100}, {600, 400}}})
                          .addTextArea({.frame = CGRect{{120, 150}, {560, 300}}, .text = "Hi "});
        back = &sim.desktop().launch({.bundleIdentifier = "com.apple.mail", .name = "Mail"});
        backField = &back->addWindow({.title = "Back", .frame = {{700, 100}, {400, 400}}})
                         .addTextArea({.frame = CGRect{{720, 150}, {360, 300}}, .text = "Re: "});
        // Each application has its own focused field. Mail's must be set although Mail is not in
        // front, or keys posted to its process would have no field to land in.
        back->focus(*backField);
        sim.desktop().activate(*front);
        front->focus(*frontField);
        tap =
            CGEventTapCreate(CGEventTapLocation::sessionEventTap, CGEventTapPlacement::headInsertEventTap,
                             CGEventTapOptions::listenOnly, CGEventMaskBit(kCGEventKeyDown), recordingCallback, owner);
        // A tap delivers through its run-loop source, so without this line the recorded list would
        // stay empty in each test.
        CFRunLoopAddSource(CFRunLoopGetMain(), CFMachPortCreateRunLoopSource(tap, 0), kCFRunLoopCommonModes);
        // Runs whatever the setup queued, so that a test starts from an idle loop.
        runtime.runUntilIdle();
    }

    sim::SimApp* front = nullptr;
    sim::SimApp* back = nullptr;
    sim::SimElement* frontField = nullptr;
    sim::SimElement* backField = nullptr;
    // The tap holds this only weakly; the fixture's strong reference keeps it alive for the length
    // of the test.
    std::shared_ptr<void> owner = std::make_shared<int>(0);
    CFMachPortRef tap;
};

TEST_F(EventPostingTest, RefusedSourcesGiveNone) {
    EXPECT_TRUE(CGEventSourceCreate(kCGEventSourceStateHIDSystemState));
    sim.desktop().input().refuseEventSources(true);
    EXPECT_FALSE(CGEventSourceCreate(kCGEventSourceStateHIDSystemState));
    sim.desktop().input().refuseEventSources(false);
    const auto source = CGEventSourceCreate(kCGEventSourceStateHIDSystemState);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->stateID, kCGEventSourceStateHIDSystemState);
}

// The hardware state counts a, b and Return as 3 key-downs and the click as 1, so the any-input
// count rises by 4 and releases add nothing. The combined session state also counts the two posted
// key-downs, one at the HID tap and one to a process, which makes 3 + 2 = 5.
TEST_F(EventPostingTest, TheHardwareCountersCountThePersonsKeysAndClicksAndNotOurPostedKeys) {
    const auto count = [](CGEventSourceStateID state, CGEventType type) {
        return CGEventSourceCounterForEventType(state, type);
    };
    // The counts are read before any input, and the checks compare differences, so input from the
    // setup cannot disturb them.
    const std::uint32_t keys = count(kCGEventSourceStateHIDSystemState, kCGEventKeyDown);
    const std::uint32_t clicks = count(kCGEventSourceStateHIDSystemState, kCGEventLeftMouseDown);
    const std::uint32_t any = count(kCGEventSourceStateHIDSystemState, kCGAnyInputEventType);
    const std::uint32_t combinedKeys = count(kCGEventSourceStateCombinedSessionState, kCGEventKeyDown);
    sim.desktop().keyboard().type("ab");
    sim.desktop().keyboard().press(kVK_Return);
    sim.desktop().mouse().click(CGPoint{130, 160});
    postKey(kVK_ANSI_1);
    CGEventPostToPid(back->pid(), keyEvent(kVK_ANSI_2, true));
    runtime.runUntilIdle();
    EXPECT_EQ(count(kCGEventSourceStateHIDSystemState, kCGEventKeyDown) - keys, 3u);
    EXPECT_EQ(count(kCGEventSourceStateHIDSystemState, kCGEventLeftMouseDown) - clicks, 1u);
    EXPECT_EQ(count(kCGEventSourceStateHIDSystemState, kCGAnyInputEventType) - any, 4u);
    EXPECT_EQ(count(kCGEventSourceStateCombinedSessionState, kCGEventKeyDown) - combinedKeys, 5u) << "and the posted";
    EXPECT_EQ(count(kCGEventSourceStateHIDSystemState, kCGEventScrollWheel), 0u);
}

TEST_F(EventPostingTest, AtTheHidTapOurListenersSeeTheEventAndTheFrontmostApplicationGetsIt) {
    std::vector<std::string> monitored;
    const auto monitor = NSEvent::addGlobalMonitorForEvents(
        NSEvent::mask(NSEvent::EventType::keyDown),
        [&](const NSEvent& event) { monitored.push_back(event.characters.value_or("")); });
    postKey(kVK_ANSI_1, ModifierFlags::shift);  // "!" on US
    postKey(kVK_Space, 0, u"\U0001F600ok");     // a Unicode-string event on the space key
    runtime.runUntilIdle();
    EXPECT_EQ(frontField->text()->text(), "Hi !\U0001F600ok");
    EXPECT_EQ(backField->text()->text(), "Re: ");
    EXPECT_EQ(seenByTap(), (std::vector<std::string>{"!", "\U0001F600ok"}));
    EXPECT_EQ(monitored, (std::vector<std::string>{"!", "\U0001F600ok"}));
    // The handler refers to a local list, so the monitor has to go before the test returns.
    NSEvent::removeMonitor(*monitor);

    const auto posted = sim.desktop().postedEvents();
    // Two keystrokes give four entries: 0 and 1 are the press and release of the 1 key, 2 and 3
    // those of the space key.
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted[0].tap, CGEventTapLocation::hidEventTap);
    EXPECT_EQ(posted[0].pid, std::nullopt);
    EXPECT_TRUE(posted[0].keyDown());
    EXPECT_FALSE(posted[1].keyDown());
    EXPECT_EQ(posted[0].keyCode, kVK_ANSI_1);
    EXPECT_EQ(posted[0].flags, ModifierFlags::shift);
    EXPECT_EQ(posted[0].unicodeString, u"");  // as posted: the text is what the target makes of it
    EXPECT_EQ(posted[2].unicodeString, u"\U0001F600ok");
    EXPECT_EQ(posted[2].keyCode, kVK_Space);
    EXPECT_EQ(posted[0].receivedBy, front->pid());
    EXPECT_EQ(posted[0].time, Clock::now());
}

// Mail's field goes from "Re: " to "Re: x", back to "Re: " with Delete, then gains a tab and "ok".
// The Tab hot key is registered to show that this route passes hot keys by as well.
TEST_F(EventPostingTest, PostedToAProcessTheEventSkipsEveryListenerAndNeedNotBeFrontmost) {
    std::vector<std::string> monitored;
    const auto monitor = NSEvent::addGlobalMonitorForEvents(
        NSEvent::mask(NSEvent::EventType::keyDown),
        [&](const NSEvent& event) { monitored.push_back(event.characters.value_or("")); });
    bool fired = false;
    ASSERT_TRUE(ShortcutMonitor::shared().registerShortcut(Shortcut(kVK_Tab, 0), [&] { fired = true; }));
    for (const bool down : {true, false}) CGEventPostToPid(back->pid(), keyEvent(kVK_ANSI_X, down));
    for (const bool down : {true, false}) CGEventPostToPid(back->pid(), keyEvent(kVK_Delete, down));
    for (const bool down : {true, false}) CGEventPostToPid(back->pid(), keyEvent(kVK_Tab, down));
    // Key code 0 is the A key, yet the field receives "ok", because the attached string takes
    // precedence.
    for (const bool down : {true, false}) CGEventPostToPid(back->pid(), keyEvent(0, down, 0, u"ok"));
    runtime.runUntilIdle();
    EXPECT_EQ(backField->text()->text(), "Re: \tok");
    EXPECT_EQ(frontField->text()->text(), "Hi ");
    EXPECT_FALSE(fired);
    EXPECT_TRUE(monitored.empty());
    EXPECT_TRUE(seenByTap().empty());
    NSEvent::removeMonitor(*monitor);
    const auto posted = sim.desktop().postedEvents();
    // Four keys, each pressed and released, make eight entries.
    ASSERT_EQ(posted.size(), 8u);
    EXPECT_EQ(posted[0].pid, back->pid());
    EXPECT_EQ(posted[0].tap, std::nullopt);
    EXPECT_EQ(posted[0].receivedBy, back->pid());
}

TEST_F(EventPostingTest, EventsForNobodyAreLostButRecorded) {
    // The pid is read while the application still runs, because it is needed after the
    // termination.
    const pid_t gone = back->pid();
    sim.desktop().terminate(*back);
    CGEventPostToPid(gone, keyEvent(kVK_ANSI_X, true));
    CGEventPostToPid(99999, keyEvent(kVK_ANSI_X, true));
    // Our own application in front: no other application receives what the HID tap gets.
    sim.desktop().activate(sim.desktop().ownApplication());
    postKey(kVK_ANSI_Y);
    runtime.runUntilIdle();
    EXPECT_EQ(frontField->text()->text(), "Hi ");
    EXPECT_EQ(seenByTap(), std::vector<std::string>{"y"});
    const auto posted = sim.desktop().postedEvents();
    // One press to the ended process, one to a pid no application has, and the press and release
    // of Y: 1 + 1 + 2 = 4. The tap sees only the y, since the other two were posted to processes.
    ASSERT_EQ(posted.size(), 4u);
    for (const auto& event : posted) EXPECT_EQ(event.receivedBy, std::nullopt);
    sim.desktop().clearPostedEvents();
    EXPECT_TRUE(sim.desktop().postedEvents().empty());
}

TEST_F(EventPostingTest, AHotKeyTakesAPostedKeyAtTheHidTap) {
    int fired = 0;
    ASSERT_TRUE(ShortcutMonitor::shared().registerShortcut(Shortcut(kVK_Tab, 0), [&] { ++fired; }));
    postKey(kVK_Tab);
    // A Unicode-string event on the same key is text, never a hot key.
    postKey(kVK_Tab, 0, u"x");
    runtime.runUntilIdle();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(frontField->text()->text(), "Hi x");
    const auto posted = sim.desktop().postedEvents();
    ASSERT_EQ(posted.size(), 4u);
    // The hot key consumed the plain Tab press, so no application is named as its receiver. Entry
    // 2 is the press carrying "x", which went on to the front application.
    EXPECT_EQ(posted[0].receivedBy, std::nullopt);
    EXPECT_EQ(posted[2].receivedBy, front->pid());
}

// Posted keys do not pass the secure-input step: they start at the taps.
TEST_F(EventPostingTest, SecureInputDoesNotHoldBackPostedKeys) {
    // Mail holds secure input while TextEdit is in front, and the posted z still reaches both the
    // tap and TextEdit's field.
    sim.desktop().setSecureInput(back->pid());
    postKey(kVK_ANSI_Z);
    runtime.runUntilIdle();
    EXPECT_EQ(seenByTap(), std::vector<std::string>{"z"});
    EXPECT_EQ(frontField->text()->text(), "Hi z");
}

}  // namespace
}  // namespace quillet
