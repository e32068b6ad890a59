/*
 * Drives the simulated keyboard and checks what listen-only taps and global monitors observe, next
 * to what the focused text field receives. Typing only queues work for the listeners, so a test
 * runs the loop until idle before it looks at the results. A tap delivers only while it is
 * enabled, its source is in the main run loop and its context is alive, and the tests take these
 * conditions away one at a time. Further tests cover the system's tap list, refused taps and the
 * permissions that taps and monitors depend on.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/text/unicode.h"
#include "platform/concurrency/run_loop.h"
#include "platform/events/cg_event_tap.h"
#include "platform/events/event_routing.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/ns_event.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

// One delivery to a tap. The type is kept because a tap can also be handed a notice that it was
// disabled, which is not a key event.
struct Seen {
    CGEventType type;
    CGKeyCode keyCode;
    std::string text;
};

// Shared by the taps of a test through the free callback below and emptied by SetUp, since it
// outlives the fixture.
std::vector<Seen>& seenByTaps() {
    static std::vector<Seen> seen;
    return seen;
}

const CGEvent* recordingCallback(CGEventTapProxy, CGEventType type, const CGEvent* event,
                                 const std::weak_ptr<void>& userInfo) {
    // Once the context is gone nothing is recorded, and the event is passed on as it came.
    if (userInfo.expired()) return event;
    // Four UTF-16 units are enough here, as each key typed in these tests yields a single
    // character. The call reports the length used, and only that part is converted.
    UniChar buffer[4] = {};
    UniCharCount length = 0;
    CGEventKeyboardGetUnicodeString(*event, 4, &length, buffer);
    seenByTaps().push_back({type, static_cast<CGKeyCode>(CGEventGetIntegerValueField(*event, kCGKeyboardEventKeycode)),
                            unicode::fromUtf16(std::u16string_view(buffer, length))});
    return event;
}

class EventTapsTest : public sim::SimTest {
protected:
    void SetUp() override {
        seenByTaps().clear();
        auto& app = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
        auto& window = app.addWindow({.title = "Untitled", .frame = {{100, 100}, {600, 400}}});
        field = &window.addTextArea({.frame = CGRect{{120, 150}, {560, 300}}, .text = "Hi "});
        sim.desktop().activate(app);
        app.focus(*field);
        runtime.runUntilIdle();
    }

    // Creates a tap and puts its source in the main loop, or returns none when creation is
    // refused, before a source is asked for. The context is held weakly, so the caller must keep
    // it alive for as long as events should be recorded.
    CFMachPortRef makeTap(CGEventMask mask, const std::shared_ptr<void>& context) {
        auto tap = CGEventTapCreate(CGEventTapLocation::sessionEventTap, CGEventTapPlacement::headInsertEventTap,
                                    CGEventTapOptions::listenOnly, mask, recordingCallback, context);
        if (!tap) return tap;
        CFRunLoopAddSource(CFRunLoopGetMain(), CFMachPortCreateRunLoopSource(tap, 0), kCFRunLoopCommonModes);
        return tap;
    }

    sim::SimElement* field = nullptr;
    std::shared_ptr<void> owner = std::make_shared<int>(0);
};

TEST_F(EventTapsTest, TypedKeysReachTapsAndTheFieldThroughTheLayout) {
    const auto tap = makeTap(CGEventMaskBit(kCGEventKeyDown), owner);
    ASSERT_TRUE(tap);
    sim.desktop().keyboard().type("wÖ!");
    runtime.runUntilIdle();
    EXPECT_EQ(field->text()->text(), "Hi wÖ!");
    ASSERT_EQ(seenByTaps().size(), 3u);
    EXPECT_EQ(seenByTaps()[0].keyCode, kVK_ANSI_W);
    EXPECT_EQ(seenByTaps()[0].text, "w");
    // Code 0 is also the A key, so for such an event only the text tells what was typed.
    EXPECT_EQ(seenByTaps()[1].keyCode, 0);  // no US key types it: a Unicode-string event
    EXPECT_EQ(seenByTaps()[1].text, "Ö");
    EXPECT_EQ(seenByTaps()[2].keyCode, kVK_ANSI_1);
    EXPECT_EQ(seenByTaps()[2].text, "!");
}

// Delete turns "Hi " into "Hi", and the left arrow moves the caret between H and i, so typing X
// and a newline gives "HX\ni". Command-A then selects everything and z replaces it.
TEST_F(EventTapsTest, EditingKeysApplyToTheField) {
    sim.desktop().keyboard().press(kVK_Delete);
    sim.desktop().keyboard().press(kVK_LeftArrow);
    sim.desktop().keyboard().type("X\n");
    runtime.runUntilIdle();
    EXPECT_EQ(field->text()->text(), "HX\ni");
    sim.desktop().keyboard().press(kVK_ANSI_A, ModifierFlags::command);
    sim.desktop().keyboard().press(kVK_ANSI_Z);
    runtime.runUntilIdle();
    EXPECT_EQ(field->text()->text(), "z");
}

TEST_F(EventTapsTest, DisabledTapsSeeNothingAndATimedOutTapIsToldSo) {
    const auto tap = makeTap(CGEventMaskBit(kCGEventKeyDown), owner);
    CGEventTapEnable(tap, false);
    sim.desktop().keyboard().type("a");
    runtime.runUntilIdle();
    EXPECT_TRUE(seenByTaps().empty());

    // The tap must be on again first, because a time-out only concerns enabled taps.
    CGEventTapEnable(tap, true);
    sim.desktop().input().timeOutTaps();
    EXPECT_FALSE(CGEventTapIsEnabled(tap));
    sim.desktop().keyboard().type("b");
    runtime.runUntilIdle();
    // The single entry is the time-out notice. The b is missing from it, yet both letters reached
    // the field, since a disabled tap does not hold keys back.
    ASSERT_EQ(seenByTaps().size(), 1u);
    EXPECT_EQ(seenByTaps()[0].type, kCGEventTapDisabledByTimeout);
    EXPECT_EQ(field->text()->text(), "Hi ab");
}

// The first tap has a living owner but no source in the loop; the second has its source there but
// its context is already gone. Either lack alone is enough to keep the list empty.
TEST_F(EventTapsTest, ATapWithoutItsSourceInTheLoopOrWithAGoneOwnerDeliversNothing) {
    auto unlooped =
        CGEventTapCreate(CGEventTapLocation::sessionEventTap, CGEventTapPlacement::headInsertEventTap,
                         CGEventTapOptions::listenOnly, CGEventMaskBit(kCGEventKeyDown), recordingCallback, owner);
    auto orphan = makeTap(CGEventMaskBit(kCGEventKeyDown), std::make_shared<int>(1));  // owner dropped at once
    sim.desktop().keyboard().type("a");
    runtime.runUntilIdle();
    EXPECT_TRUE(seenByTaps().empty());
}

TEST_F(EventTapsTest, RefusedTapsAndTheTapList) {
    std::uint32_t count = 0;
    sim.desktop().input().addForeignTap({.tappingProcess = 4242});
    auto tap = makeTap(CGEventMaskBit(kCGEventKeyDown), owner);
    // A null list with room for zero entries asks for the count alone; the next call fills an
    // array of that size.
    ASSERT_EQ(CGGetEventTapList(0, nullptr, &count), CGError::success);
    EXPECT_EQ(count, 2u);
    CGEventTapInformation list[2];
    ASSERT_EQ(CGGetEventTapList(2, list, &count), CGError::success);
    // The list is in order of installation, so the foreign tap added first comes before ours.
    EXPECT_EQ(list[0].tappingProcess, 4242);
    EXPECT_EQ(list[1].tappingProcess, ::getpid());
    EXPECT_EQ(list[1].eventsOfInterest, CGEventMaskBit(kCGEventKeyDown));
    EXPECT_EQ(list[1].options, CGEventTapOptions::listenOnly);

    const auto source = CFMachPortCreateRunLoopSource(tap, 0);
    CFMachPortInvalidate(tap);
    EXPECT_FALSE(CFMachPortIsValid(tap));
    // An invalidated port gives no source, although one was made for it just before. The port also
    // leaves the system's list, so the count drops from 2 to 1.
    EXPECT_FALSE(CFMachPortCreateRunLoopSource(tap, 0));
    ASSERT_EQ(CGGetEventTapList(0, nullptr, &count), CGError::success);
    EXPECT_EQ(count, 1u);

    // A missing permission and a refusal by the system look the same to the caller: no tap. The
    // last check shows that creation works again once both are lifted.
    sim.desktop().permissions().inputMonitoring = false;
    EXPECT_FALSE(makeTap(CGEventMaskBit(kCGEventKeyDown), owner));
    sim.desktop().permissions().inputMonitoring = true;
    sim.desktop().input().refuseTaps(true);
    EXPECT_FALSE(makeTap(CGEventMaskBit(kCGEventKeyDown), owner));
    sim.desktop().input().refuseTaps(false);
    EXPECT_TRUE(makeTap(CGEventMaskBit(kCGEventKeyDown), owner));
}

TEST_F(EventTapsTest, GlobalMonitorsSeeOtherApplicationsKeysWhileTrusted) {
    std::vector<NSEvent> seen;
    const auto monitor = NSEvent::addGlobalMonitorForEvents(NSEvent::mask(NSEvent::EventType::keyDown),
                                                            [&](const NSEvent& event) { seen.push_back(event); });
    ASSERT_TRUE(monitor);
    sim.desktop().keyboard().press(kVK_ANSI_A, ModifierFlags::shift);
    runtime.runUntilIdle();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].characters, "A");
    // Ignoring modifiers does not ignore Shift, so this is "A" and not "a".
    EXPECT_EQ(seen[0].charactersIgnoringModifiers, "A");
    EXPECT_EQ(seen[0].modifierFlags, ModifierFlags::shift);

    // None of the next three keys may be seen: b is typed without the accessibility permission, c
    // while our own application is in front, and d after the monitor was removed.
    sim.desktop().permissions().accessibility = false;
    sim.desktop().keyboard().type("b");
    sim.desktop().permissions().accessibility = true;
    sim.desktop().activate(sim.desktop().ownApplication());
    sim.desktop().keyboard().type("c");
    NSEvent::removeMonitor(*monitor);
    sim.desktop().activate(field->app());
    sim.desktop().keyboard().type("d");
    runtime.runUntilIdle();
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(EventRouting::globalMonitorCount(), 0);

    sim.desktop().input().refuseMonitors(true);
    EXPECT_FALSE(NSEvent::addGlobalMonitorForEvents(NSEvent::mask(NSEvent::EventType::keyDown), [](const NSEvent&) {}));
}

}  // namespace
}  // namespace quillet
