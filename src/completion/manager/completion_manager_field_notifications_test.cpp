// What a field session's registrations deliver, on the manual clock: a burst of edits settles
// into one cycle, a stale observer starts nothing, a terminal whose caret a capture found
// waits longer, a click re-runs the cycle later, and the application's window change ends the
// session.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/field_session_test_support.h"
#include "fieldcontext/terminal_support.h"
#include "models/model_repository.h"
#include "platform/accessibility/ax_names.h"
#include "platform/concurrency/executor.h"
#include "telemetry/latency/keystroke_clock.h"
#include "telemetry/latency/latency_telemetry_collector.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

class FieldNotificationsTest : public testing::FieldSessionTest {
protected:
    ~FieldNotificationsTest() override {
        TS::screenshotCaretActive().withLock([](bool& on) { on = false; });
    }
};

TEST_F(FieldNotificationsTest, ABurstOfChangesGivesOneCycleAfterTheLastOne) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    start(field);
    ASSERT_EQ(cycles(), 1) << "the first cycle";
    // What an accept left owed: the field's report of the change shows it.
    onActor([&] { sessionOf(*manager).insertion.oweAcceptDisplay(PendingAcceptDisplay{" thanks", true, 0}); });
    field.text()->setText("Dear Ann, thanks");
    runtime.advance(2ms);
    field.text()->select(CFRange{4, 0});
    runtime.advance(4ms);
    EXPECT_EQ(cycles(), 1) << "4 ms after the second change";
    runtime.advance(1ms);
    EXPECT_EQ(cycles(), 2) << "5 ms after it";
    runtime.advance(100ms);
    EXPECT_EQ(cycles(), 2) << "the first change's wait was replaced";
    EXPECT_FALSE(sessionOf(*manager).insertion.pendingAcceptDisplay()) << "the report took what the accept owed";
}

TEST_F(FieldNotificationsTest, ANotificationOfAnEarlierSessionsObserverStartsNothing) {
    ASSERT_TRUE(manager);
    sim::SimElement& first = editorField();
    start(first);
    const AXObserver earlier = *sessionOf(*manager)._textFieldObserverForCompletion.value();
    const AXObserver earlierApplication = *sessionOf(*manager)._applicationObserverForResetting.value();
    sim::SimElement& second = editorField("com.apple.Notes");
    start(second);
    const AXObserver current = *sessionOf(*manager)._textFieldObserverForCompletion.value();
    ASSERT_FALSE(earlier == current);

    const int before = cycles();
    mainQueue().enqueue([&] { manager->handleTextFieldNotification(earlier, first.element(), "AXValueChanged"); });
    runtime.advance(50ms);
    EXPECT_EQ(cycles(), before);
    // The earlier application's deactivation, still on its way, leaves the new session alone.
    mainQueue().enqueue([&] { manager->handleApplicationNotification(earlierApplication); });
    runtime.runUntilIdle();
    EXPECT_TRUE(context());
    mainQueue().enqueue([&] { manager->handleTextFieldNotification(current, second.element(), "AXValueChanged"); });
    runtime.advance(50ms);
    EXPECT_EQ(cycles(), before + 1);
}

TEST_F(FieldNotificationsTest, TheChangeTakesARecentKeyTimeAndARepeatKeepsTheKeysObservation) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    start(field);
    const AXObserver observer = *sessionOf(*manager)._textFieldObserverForCompletion.value();
    const auto notify = [&] {
        mainQueue().enqueue([&] { manager->handleTextFieldNotification(observer, field.element(), "AXValueChanged"); });
        runtime.runUntilIdle();
    };
    using Observation = KeystrokeClock::Observation;
    struct Case {
        const char* name;
        std::optional<double> keyBefore;  // seconds before the first notification
        std::optional<double> repeatAfter;
        bool keyKept;
    };
    const Case cases[] = {
        {"a key 0.2 s before", 0.2, std::nullopt, true},
        {"a key 0.6 s before", 0.6, std::nullopt, false},
        {"a repeat 0.03 s later", 0.2, 0.03, true},
        {"a repeat 0.1 s later", 0.2, 0.1, false},
    };
    for (const Case& c : cases) {
        KeystrokeClock::pendingObservation().exchange(std::nullopt);
        const double first = CACurrentMediaTime();
        if (c.keyBefore) KeystrokeClock::pendingKeyTime().exchange(first - *c.keyBefore);
        notify();
        EXPECT_FALSE(KeystrokeClock::pendingKeyTime().value()) << c.name << ": taken";
        double last = first;
        if (c.repeatAfter) {
            runtime.advance(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(*c.repeatAfter)));
            last = CACurrentMediaTime();
            notify();
        }
        const std::optional<Observation> kept = KeystrokeClock::pendingObservation().value();
        ASSERT_TRUE(kept) << c.name;
        EXPECT_EQ(kept->keyTime.has_value(), c.keyKept) << c.name;
        EXPECT_DOUBLE_EQ(kept->axTime, c.keyKept ? first : last) << c.name;
        runtime.advance(1s);
    }
    KeystrokeClock::pendingObservation().exchange(std::nullopt);
}

TEST_F(FieldNotificationsTest, ATerminalWhoseCaretACaptureFoundWaitsLonger) {
    ASSERT_TRUE(manager);
    struct Case {
        const char* bundleIdentifier;
        bool captured;
        int waitMs;
    };
    for (const Case& c : {Case{"com.apple.Terminal", true, 30}, Case{"com.apple.Terminal", false, 5},
                          Case{"com.apple.TextEdit", true, 5}}) {
        TS::screenshotCaretActive().withLock([&](bool& on) { on = c.captured; });
        sim::SimElement& field = editorField(c.bundleIdentifier, "$ ");
        start(field);
        const int before = cycles();
        field.text()->setText("$ ls");
        runtime.advance(std::chrono::milliseconds(c.waitMs - 1));
        EXPECT_EQ(cycles(), before) << c.bundleIdentifier << " " << c.captured;
        runtime.advance(1ms);
        EXPECT_EQ(cycles(), before + 1) << c.bundleIdentifier << " " << c.captured;
        stop(true);
    }
}

TEST_F(FieldNotificationsTest, AClickRunsTheCycleAfterItsWaitOnlyWhileActive) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    start(field);
    for (const bool active : {true, false}) {
        manager->active = active;
        const int before = cycles();
        // On the window beside the field: no focus or caret change.
        sim.desktop().mouse().click(CGPoint{790, 590});
        runtime.advance(99ms);
        EXPECT_EQ(cycles(), before) << active;
        runtime.advance(1ms);
        EXPECT_EQ(cycles(), before + (active ? 1 : 0)) << active;
    }
    manager->active = true;
}

TEST_F(FieldNotificationsTest, TheApplicationsWindowChangeEndsTheSessionAsALostField) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    sim::SimElement& other = field.app()
                                 .addWindow({.title = "Other", .frame = {100, 100, 400, 300}})
                                 .addTextField({.frame = CGRect{110, 140, 300, 24}});
    start(field);
    ModelRepository::shared().isCompleting = true;
    field.app().focus(other);
    runtime.advance(1s);
    EXPECT_FALSE(context());
    EXPECT_FALSE(manager->fieldSession) << "the window change stopped the session";
    EXPECT_FALSE(ModelRepository::shared().isCompleting) << "a lost field";
    EXPECT_EQ(registrations(field, NSAccessibilityValueChangedNotification), 0);
    EXPECT_EQ(registrations(field, NSAccessibilityFocusedWindowChangedNotification), 0);
}

}  // namespace
}  // namespace quillet
