// Escape on the manual runtime, with the real manager, its focus tracking and its shortcut
// manager over the simulated desktop: the pause in the application, the suspension until
// another application is activated, passing Escape on, and the suspension of the field.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/escape_behavior.h"
#include "completion/manager/field_session_test_support.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/text_mirror_overlay_window.h"
#include "platform/events/key_codes.h"
#include "runtime/completion_manager_actor.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// Checks what Escape does to a session along two routes. Some tests start the focus tracking, type
// into the simulated field and press the key, so the hot key leads to applyEscapeBehavior; the
// others start a session directly and call it on the actor through escape(). Either way the
// outcome is read from the manager's own state: the observed element, the table of pauses by
// bundle identifier, the suspended pid and the recorded session starts. The settings are reached
// through free functions and not through the fixture, so the destructor resets them for the next
// test.
class EscapeBehaviorApplyTest : public testing::FieldSessionTest {
protected:
    EscapeBehaviorApplyTest() {
        // sessions() counts these records, so recording is switched on before a test can start a
        // session.
        if (manager) manager->recordsFieldSessionStarts = true;
    }
    ~EscapeBehaviorApplyTest() override {
        // The manager is stopped on its actor and before the settings go back, so it does not see
        // them change while it runs. The base fixture is torn down only after this body.
        onActor([this] {
            if (manager) manager->stop();
        });
        escapeBehaviorSetting().reset();
        escapePauseDurationSetting().reset();
        escapeOnlyWhileSuggestionShownSetting().reset();
    }
    bool observing() const {
        return manager->_observedUIElement.withLock([](const auto& held) { return held.value().has_value(); });
    }
    // An entry is returned even when its date has passed, since nothing here compares it with the
    // present. That keeps a pause of 0 s apart from no pause at all, which gives nullopt.
    std::optional<Date> pauseEnd(const std::string& bundleIdentifier) const {
        return manager->applicationsTemporarilyInadmissibleForAutomaticCompletion.withLock(
            [&](const auto& table) -> std::optional<Date> {
                const auto found = table.find(bundleIdentifier);
                if (found == table.end()) return std::nullopt;
                return found->second;
            });
    }
    // Needs a running session, so start(field) comes first. The episode is opened in the same
    // actor job that applies the behaviour; without it a check that the episode has ended would
    // pass for nothing.
    void escape() {
        onActor([this] {
            SessionPartsTestAccess::openEpisode(sessionOf(*manager).shown,
                                                SuggestionEpisodeTracker::Episode{"Dear Ann, thanks", false, false});
            manager->applyEscapeBehavior();
        });
    }
    // The focus tracking follows the frontmost application and hands a field over at its first edit.
    void startFocusTracking() {
        onActor([this] { manager->start(); });
    }
    int sessions() const { return static_cast<int>(manager->fieldSessionStarts().size()); }
    // The text mirror's window, shown.
    TextMirrorOverlayWindow& shownTextMirror() {
        // The window is really ordered front, because a later check that it is hidden proves
        // something only if it was visible.
        TextMirrorOverlayWindow& window = manager->overlayManager->ensureTextMirrorWindow();
        window.orderFront(nullptr);
        return window;
    }
    std::optional<std::int32_t> suspendedPid() const {
        return manager->accessibilityMonitor->pollingTemporarilySuspendedForPID();
    }
};

// Escape pauses completions in the application for 5 s: the hot key of the session stops it,
// typing during the pause starts nothing and typing after it starts a new session.
TEST_F(EscapeBehaviorApplyTest, EscapePausesCompletionsInTheApplicationForFiveSeconds) {
    ASSERT_TRUE(manager);
    // No suggestion is shown in this test, so the cancel hot key has to be registered without one.
    // The behaviour and the duration are left alone: the 5 s below are the defaults.
    escapeOnlyWhileSuggestionShownSetting().setValue(false);
    sim::SimElement& field = editorField();
    startFocusTracking();
    field.text()->type(" W");
    runtime.advance(1s);
    ASSERT_TRUE(observing()) << "the focus tracking handed the field over";
    ASSERT_TRUE(manager->shortcutManager->cancelShortcutRegistered());
    const int started = sessions();

    // Taken just before the press. The exact 5.0 below holds because the clock does not move while
    // the runtime runs until idle.
    const Date pressed = Date::now();
    sim.desktop().keyboard().press(kVK_Escape);
    runtime.runUntilIdle();
    EXPECT_FALSE(observing());
    ASSERT_TRUE(pauseEnd("com.apple.TextEdit"));
    EXPECT_DOUBLE_EQ(pauseEnd("com.apple.TextEdit")->timeIntervalSince(pressed), 5.0);
    EXPECT_EQ(field.text()->text(), "Dear Ann, W") << "Escape is ours while it is a hot key";

    // Counted from the press, the edit comes at 1 s and the check at 4 s, both inside the 5 s.
    runtime.advance(1s);
    field.text()->type("i");
    runtime.advance(3s);
    EXPECT_EQ(sessions(), started) << "paused";
    EXPECT_FALSE(observing());

    // Now 6 s after the press, so this edit may start a session. Exactly one more is expected: the
    // edit made during the pause must not add its own.
    runtime.advance(2s);
    field.text()->type("r");
    runtime.advance(1s);
    EXPECT_EQ(sessions(), started + 1) << "the pause is over";
    EXPECT_TRUE(observing());
}

TEST_F(EscapeBehaviorApplyTest, EachBehaviourEndsTheEpisodeAndSuspendsAsItSays) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    // The focus tracking is not started here, so the monitor is given its manager by hand; its
    // stop of the field ends the session through that manager.
    manager->accessibilityMonitor->setCompletionManager(manager);
    struct Case {
        const char* name;
        EscapeBehavior behavior;
        std::int64_t pauseSeconds;
        // nullopt where no entry in the pause table is expected.
        std::optional<double> pause;  // seconds from the press
        bool stillObserving;
        bool appSuspended;
    };
    // A pause of 0 s still writes an entry, ending at the moment of the press, and still suspends
    // the field. The last two rows keep a duration of 5 but expect no entry, since only
    // pauseBriefly reads it.
    for (const Case& c : {Case{"pause", EscapeBehavior::pauseBriefly, 5, 5.0, false, false},
                          Case{"pause of 0 s", EscapeBehavior::pauseBriefly, 0, 0.0, false, false},
                          Case{"off until the switch", EscapeBehavior::offUntilAppSwitch, 5, std::nullopt, false, true},
                          Case{"passed to the application", EscapeBehavior::passToApp, 5, std::nullopt, true, false}}) {
        escapeBehaviorSetting().setValue(c.behavior);
        escapePauseDurationSetting().setValue(c.pauseSeconds);
        // The rows share one manager: an entry left by a pause would fail the later rows that
        // expect none.
        manager->applicationsTemporarilyInadmissibleForAutomaticCompletion.withLock([](auto& table) { table.clear(); });
        start(field);
        ASSERT_TRUE(observing()) << c.name;
        manager->isMirrorModeActive = true;
        TextMirrorOverlayWindow& mirror = shownTextMirror();
        const Date pressed = Date::now();
        escape();
        // Holds for passToApp too, because the episode is ended before the behaviour is looked at.
        EXPECT_FALSE(sessionOf(*manager).shown.suggestionEpisodes().activeEpisode) << c.name;
        // The field's own suspension ends the mirror mode; the application's is the focus
        // tracking's detach, which has its own rules for it.
        if (c.behavior != EscapeBehavior::offUntilAppSwitch) {
            // Only the pause and passToApp get here: the pause must have ended the mirror mode and
            // hidden its window, passToApp must have left both alone.
            const bool suspended = c.behavior == EscapeBehavior::pauseBriefly;
            EXPECT_EQ(manager->isMirrorModeActive, !suspended) << c.name;
            EXPECT_EQ(mirror.isVisible(), !suspended) << c.name;
        }
        EXPECT_EQ(observing(), c.stillObserving) << c.name;
        const std::optional<Date> end = pauseEnd("com.apple.TextEdit");
        EXPECT_EQ(end.has_value(), c.pause.has_value()) << c.name;
        if (end && c.pause) {
            EXPECT_DOUBLE_EQ(end->timeIntervalSince(pressed), *c.pause) << c.name;
        }
        EXPECT_EQ(suspendedPid().has_value(), c.appSuspended) << c.name;
        // Ends the session and lifts the suspension before the next row. Otherwise the pid set by
        // offUntilAppSwitch would still be there when the passToApp row expects none.
        stop(true);
        manager->accessibilityMonitor->cancelActivationAndLiftApplicationSuspension();
    }
}

TEST_F(EscapeBehaviorApplyTest, APauseLiftsAnApplicationSwitchSuspensionAndReplacesIt) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    manager->accessibilityMonitor->setCompletionManager(manager);
    escapeBehaviorSetting().setValue(EscapeBehavior::offUntilAppSwitch);
    start(field);
    escape();
    ASSERT_EQ(suspendedPid(), field.app().pid());

    escapeBehaviorSetting().setValue(EscapeBehavior::pauseBriefly);
    start(field);
    escape();
    // The pause goes through suspendCompletionsInCurrentField, which lifts the application's
    // suspension first. Were the pid kept, the application would stay off after the pause had run
    // out.
    EXPECT_FALSE(suspendedPid()) << "lifted";
    EXPECT_TRUE(pauseEnd("com.apple.TextEdit"));
    EXPECT_FALSE(observing());
}

TEST_F(EscapeBehaviorApplyTest, OffUntilAppSwitchOutlastsARefocusUntilAnotherApplicationIsActivated) {
    ASSERT_TRUE(manager);
    escapeOnlyWhileSuggestionShownSetting().setValue(false);
    escapeBehaviorSetting().setValue(EscapeBehavior::offUntilAppSwitch);
    sim::SimElement& field = editorField();
    sim::SimApp& other = sim.desktop().launch({.bundleIdentifier = "com.example.notes", .name = "Notes"});
    sim::SimElement& notes = other.addWindow({.title = "Notes", .frame = {0, 30, 600, 400}})
                                 .addTextArea({.frame = CGRect{0, 60, 600, 300}, .text = "Buy milk"});
    startFocusTracking();
    field.text()->type(" W");
    runtime.advance(1s);
    ASSERT_TRUE(observing());
    const int started = sessions();

    sim.desktop().keyboard().press(kVK_Escape);
    runtime.runUntilIdle();
    EXPECT_EQ(suspendedPid(), field.app().pid());
    EXPECT_FALSE(observing());

    // The same field focused again and typed in: still off.
    field.app().focus(field);
    runtime.advance(1s);
    field.text()->type("i");
    // With the second before, 11 s have gone by, more than the default pause of 5 s, so a timed
    // pause would be over by now.
    runtime.advance(10s);
    EXPECT_EQ(sessions(), started);
    EXPECT_EQ(suspendedPid(), field.app().pid());

    // Another application ends it; back in the first one completions come again.
    sim.desktop().activate(other);
    // Nothing is typed in the notes, so the one extra session expected at the end belongs to the
    // first field.
    other.focus(notes);
    runtime.advance(1s);
    EXPECT_FALSE(suspendedPid());
    sim.desktop().activate(field.app());
    field.app().focus(field);
    runtime.advance(1s);
    field.text()->type("r");
    runtime.advance(1s);
    EXPECT_EQ(sessions(), started + 1);
}

}  // namespace
}  // namespace quillet
