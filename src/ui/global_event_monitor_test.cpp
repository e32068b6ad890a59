/*
 * Drives GlobalEventMonitor against a simulated desktop and a runtime that the test runs by hand:
 * an event goes to the global monitors, the runtime runs until idle, and the recorded types show
 * what came through. The tests follow the active flag that gates delivery, the thread on which the
 * platform monitor is added and removed, and the count of installed monitors, which tells a muted
 * monitor from a removed one. The fixture's tests share one runtime setup; the last test builds
 * its own, so that it can end before the monitor does.
 */
#include "ui/global_event_monitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/concurrency/executor.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/concurrency/runtime.h"
#include "platform/events/event_routing.h"
#include "platform/sim/sim_platform.h"
#include "platform/sim/sim_test.h"

namespace quillet {
namespace {

class GlobalEventMonitorTest : public sim::SimTest {
protected:
    // Runs the runtime dry after the event, so work it set off is done before the caller looks at
    // received.
    void deliver(NSEvent::EventType type) {
        NSEvent event;
        event.type = type;
        EventRouting::deliverToGlobalMonitors(event);
        runtime.runUntilIdle();
    }
    void setActive(GlobalEventMonitor& monitor, bool on) {
        monitor.active().withLock([&](bool& active) { active = on; });
    }

    std::vector<NSEvent::EventType> received;
    // Each monitor takes a copy, but the copies write to this fixture's list. The monitors are
    // locals of the test bodies and so go before the list does.
    NSEvent::Handler record = [this](const NSEvent& event) { received.push_back(event.type); };
};

TEST_F(GlobalEventMonitorTest, TheMasksOfTheCompletionManagersMonitors) {
    // A mask has one bit per event type, at the type's number: 1 << 22 is 0x400000 and 1 << 2 is
    // 4.
    EXPECT_EQ(NSEvent::mask(NSEvent::EventType::scrollWheel), 0x400000u);
    EXPECT_EQ(NSEvent::mask(NSEvent::EventType::leftMouseUp), 4u);
}

TEST_F(GlobalEventMonitorTest, EventsReachTheHandlerOnlyWhileActive) {
    GlobalEventMonitor monitor(NSEvent::mask(NSEvent::EventType::leftMouseUp), record);
    ASSERT_TRUE(monitor.monitor());
    EXPECT_EQ(EventRouting::globalMonitorCount(), 1);

    deliver(NSEvent::EventType::leftMouseUp);  // before activation
    setActive(monitor, true);
    deliver(NSEvent::EventType::leftMouseUp);
    deliver(NSEvent::EventType::scrollWheel);  // outside the mask
    setActive(monitor, false);
    deliver(NSEvent::EventType::leftMouseUp);  // after deactivation
    // Four events went in. Comparing the whole list also catches one that came through too early,
    // too late or from outside the mask.
    EXPECT_EQ(received, std::vector<NSEvent::EventType>{NSEvent::EventType::leftMouseUp});
    // Muted, the platform monitor stays installed.
    EXPECT_EQ(EventRouting::globalMonitorCount(), 1);
}

TEST_F(GlobalEventMonitorTest, MadeAndDroppedOffTheMainThreadItLivesOnTheMainQueue) {
    SerialExecutor actor("completion");
    std::unique_ptr<GlobalEventMonitor> monitor;
    // The block holds the test's locals by reference, so it has to run before they go;
    // runUntilIdle below sees to that.
    actor.enqueue([&] {
        EXPECT_FALSE(isMainThread());
        monitor = std::make_unique<GlobalEventMonitor>(NSEvent::mask(NSEvent::EventType::scrollWheel), record);
        // Installed by the time creation returns.
        EXPECT_EQ(EventRouting::globalMonitorCount(), 1);
    });
    runtime.runUntilIdle();
    ASSERT_TRUE(monitor && monitor->monitor());
    setActive(*monitor, true);
    deliver(NSEvent::EventType::scrollWheel);
    EXPECT_EQ(received.size(), 1u);

    actor.enqueue([&] {
        // The destructor queues the removal with a copy of the token alone, so the object is gone
        // while the platform still counts its monitor.
        monitor.reset();
        // Removed on the next main turn, not here.
        EXPECT_EQ(EventRouting::globalMonitorCount(), 1);
    });
    runtime.runUntilIdle();
    EXPECT_EQ(EventRouting::globalMonitorCount(), 0);
    deliver(NSEvent::EventType::scrollWheel);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(GlobalEventMonitorTest, AClickInAnotherApplicationReachesTheLeftMouseUpMonitor) {
    sim::SimApp& notes = sim.desktop().launch({.bundleIdentifier = "com.apple.Notes", .name = "Notes"});
    sim::SimWindow& window = notes.addWindow({.title = "Notes", .frame = {100, 100, 600, 400}});
    window.addTextArea({.frame = CGRect{120, 150, 560, 300}, .text = "Hello world"});
    std::vector<NSEvent> clicks;
    GlobalEventMonitor monitor(NSEvent::mask(NSEvent::EventType::leftMouseUp),
                               [&](const NSEvent& event) { clicks.push_back(event); });
    // Active as well, but on another mask: the click must not show up in its list.
    GlobalEventMonitor scrolls(NSEvent::mask(NSEvent::EventType::scrollWheel), record);
    setActive(monitor, true);
    setActive(scrolls, true);

    sim.desktop().mouse().click(CGPoint{200, 160});
    runtime.runUntilIdle();
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].type, NSEvent::EventType::leftMouseUp);
    // The click's y counts down from the top and the event's counts up from the bottom: 160 from
    // the top of a height of 900 is 740.
    EXPECT_EQ(clicks[0].locationInWindow, (CGPoint{200, 900 - 160}));
    EXPECT_EQ(&sim.desktop().frontmost(), &notes);
    EXPECT_TRUE(received.empty()) << "a click is no scroll";

    // Muted, the monitor lets the next click pass unseen.
    setActive(monitor, false);
    sim.desktop().mouse().click(CGPoint{210, 170});
    runtime.runUntilIdle();
    EXPECT_EQ(clicks.size(), 1u);
}

TEST_F(GlobalEventMonitorTest, ARefusedMonitorHasNoTokenAndRemovesNothing) {
    GlobalEventMonitor kept(NSEvent::mask(NSEvent::EventType::leftMouseUp), record);
    sim.desktop().input().refuseMonitors(true);
    {
        // Goes at the end of the block, while monitors are still refused. Without a token its
        // destructor returns early, so the count of 1 below is that of the kept monitor.
        GlobalEventMonitor refused(NSEvent::mask(NSEvent::EventType::leftMouseUp), record);
        EXPECT_FALSE(refused.monitor());
        setActive(refused, true);
    }
    sim.desktop().input().refuseMonitors(false);
    EXPECT_EQ(EventRouting::globalMonitorCount(), 1);
    deliver(NSEvent::EventType::leftMouseUp);
    // The kept monitor is installed but was never set active, so it stays silent too.
    EXPECT_TRUE(received.empty());
}

// An owner that outlives the runtime (a static one, let go at the process's exit after the
// last application ended) drops its monitor without a main queue to ask.
TEST(GlobalEventMonitorTeardownTest, DroppedAfterTheRuntimeIsGoneItRemovesItsMonitorAtOnce) {
    std::unique_ptr<GlobalEventMonitor> monitor;
    {
        // Destroyed in reverse order at the end of the block, the platform first and then the
        // runtime; the monitor, declared outside, outlives both.
        ManualRuntime runtime;
        sim::SimPlatform sim;
        monitor =
            std::make_unique<GlobalEventMonitor>(NSEvent::mask(NSEvent::EventType::scrollWheel), [](const NSEvent&) {});
        ASSERT_TRUE(monitor->monitor());
    }
    ASSERT_FALSE(Runtime::installed());
    monitor.reset();
    EXPECT_EQ(EventRouting::globalMonitorCount(), 0);
}

}  // namespace
}  // namespace quillet
