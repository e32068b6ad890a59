// Field sessions on the simulated desktop with the tiny model: what a start registers and
// builds, the guards that stop it early, the window and page facts it reads, and the stop.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "completion/cycle/cycle_preference_keys.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/escape_behavior.h"
#include "completion/manager/field_session_test_support.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "models/model_repository.h"
#include "overlays/accessory_buttons_view_controller.h"
#include "overlays/completion_overlay_manager.h"
#include "overlays/floating_window.h"
#include "overlays/smart_insert_warning_view_controller.h"
#include "platform/accessibility/ax_names.h"
#include "platform/events/event_routing.h"
#include "platform/sim/sim_system.h"
#include "ui/global_event_monitor.h"

namespace quillet {
namespace {

using namespace std::chrono_literals;

// Adds two things to the base fixture: control over the diagnostic capture and a count of
// accessibility registrations per notification. The capture belongs to a shared object that
// outlives a single test, so a test that wants captured lines starts it itself, and the teardown
// ends it for whichever test comes next.
class FieldSessionStartTest : public testing::FieldSessionTest {
protected:
    // Stops the capture even if the test never started it or left early on a failed ASSERT. The
    // runtime is drained afterwards, so that work still queued at the end of the test runs while
    // the fixture exists.
    void TearDown() override {
        DLS::shared().stopAfterSupportRequest();
        runtime.runUntilIdle();
    }
    static void startCapture() {
        DLS::shared().prepareCapture();
        DLS::shared().resumeAtLaunch();
    }
    // Counts entries, not occurrences: a line holding the text twice adds one. An empty text would
    // match every entry, so pass something specific.
    static int capturedLines(const std::string& containing) {
        int count = 0;
        for (const std::string& line : DLS::shared().state().entries)
            count += line.find(containing) != std::string::npos;
        return count;
    }
    // The same field's registrations, by notification.
    std::vector<int> registrationsOf(const sim::SimElement& field) {
        // The result keeps the order of the list below: value, selection, destroyed, then moved,
        // resized and miniaturized for the window, then the three of the application. The tests
        // compare it with literal vectors of nine numbers, so a notification added here changes
        // those too.
        std::vector<int> counts;
        for (const char* notification :
             {NSAccessibilityValueChangedNotification, NSAccessibilitySelectedTextChangedNotification,
              NSAccessibilityUIElementDestroyedNotification, NSAccessibilityWindowMovedNotification,
              NSAccessibilityWindowResizedNotification, NSAccessibilityWindowMiniaturizedNotification,
              NSAccessibilityApplicationDeactivatedNotification, NSAccessibilityApplicationHiddenNotification,
              NSAccessibilityFocusedWindowChangedNotification})
            counts.push_back(registrations(field, notification));
        return counts;
    }
};

// Marks of two different sessions are compared through this, since the moments and cycle tokens
// they carry belong to one session and would make equal marks look different.
TelemetryMarks withoutTimesAndTokens(const TelemetryMarks& marks) {
    return SessionPartsTestAccess::withoutTimesAndTokens(marks);
}

// What a field session holds outside its parts, one line per field: whether it is set.
// The parts compare through their own equality.
std::map<std::string, std::string> sessionFields(const CompletionManager& manager) {
    // Observers, monitors and tasks are new objects in each session, so they are reduced to words
    // that can be compared across sessions. The key is what a failing check prints. A slot added
    // to the session outside its parts needs a line here and a change in the test below, or it
    // could leak unnoticed.
    const FieldSession& s = sessionOf(manager);
    const auto set = [](const auto& value) { return std::string(value ? "set" : "none"); };
    // Tells three states apart: no monitor, one that is active and one that exists but is switched
    // off. The null check comes first because the flag lives inside the monitor.
    const auto monitor = [](const auto& made) {
        return !made ? std::string("none") : made->active().value() ? std::string("on") : std::string("off");
    };
    return {
        {"_textFieldObserverForCompletion", set(s._textFieldObserverForCompletion.value())},
        {"_applicationObserverForResetting", set(s._applicationObserverForResetting.value())},
        {"_layoutChangeObserver", set(s._layoutChangeObserver.value())},
        {"scrollWheelMonitor", monitor(s.scrollWheelMonitor)},
        {"mouseClickMonitor", monitor(s.mouseClickMonitor)},
        {"inputEventsContinuation", set(s.inputEventsContinuation)},
        {"inputEventsTask", set(s.inputEventsTask)},
        {"previousInputLanguageRecheck", set(s.previousInputLanguageRecheck)},
    };
}

// Works in four steps: record a session after its first cycle, change everything it holds, prove
// that each change took, then stop, start on the same field and expect the recorded state again.
// Using the same field and the same waiting time is what makes the two sessions comparable.
TEST_F(FieldSessionStartTest, NothingOfASessionReachesTheNextOne) {
    ASSERT_TRUE(manager);
    // The caret inside the line: the mid-line gate asks whether the person is typing there.
    sim::SimElement& field = editorField("com.apple.TextEdit", "Dear Ann, thanks");
    // Offset 4 with length 0 is a bare caret right after "Dear", with " Ann, thanks" still to its
    // right. The run until idle settles the selection change before the session starts, so it is
    // not taken for something that happened during it.
    field.text()->select(CFRange{4, 0});
    runtime.runUntilIdle();
    start(field);
    runtime.advance(1s);
    const std::map<std::string, std::string> fresh = sessionFields(*manager);
    EXPECT_FALSE(sessionOf(*manager).field.typingMidLine()) << "nobody typed in this field";
    // The first cycle showed nothing and inserted nothing: what it noted of the field is the
    // fresh state of the observed field, the decode work, the shown suggestion and the marks.
    const ObservedField freshField = sessionOf(*manager).field;
    // These are copies, not references: the session they are read from is changed below and then
    // ended, while the copies must still show how it looked after its first cycle.
    const DecodeWork freshDecode = sessionOf(*manager).decode;
    const ShownSuggestion freshShown = sessionOf(*manager).shown;
    const TelemetryMarks freshMarks = withoutTimesAndTokens(sessionOf(*manager).marks);
    // Insertion and terminal state need no snapshot. The first cycle leaves them as they are when
    // default-constructed, so that value serves as the reference here and again after the restart.
    EXPECT_TRUE(sessionOf(*manager).insertion == InsertionState{});
    EXPECT_TRUE(sessionOf(*manager).terminal == TerminalFollowUp{});

    // Sleeps for an hour while the test advances the clock by a second at a time, so such a task
    // cannot finish by itself. If its handle reports cancellation at the end, the session's stop
    // or the replacement of its state caused it.
    const auto forever = [] {
        return Task<void>::spawn(CompletionManagerActor::shared(),
                                 []() -> Task<void> { co_await sleepFor(std::chrono::hours(1)); });
    };
    // Handles are kept outside the session as well, because the session's own are gone by the time
    // cancellation is checked. The decode has a separate variable since its task yields an outcome
    // and does not fit a vector of void tasks.
    std::vector<TaskHandle<void>> tasks;
    std::optional<TaskHandle<CompletionManager::InFlightDecode::Outcome>> decode;
    // Each statement in this block moves some part away from its recorded state; the values
    // themselves carry no meaning beyond being different. When a part gains a member, change it
    // here too, otherwise the later comparison says nothing about it.
    onActor([&] {
        FieldSession& s = sessionOf(*manager);
        s._textFieldObserverForCompletion.setValue(std::nullopt);
        s._applicationObserverForResetting.setValue(std::nullopt);
        s._layoutChangeObserver.setValue(std::nullopt);
        s.scrollWheelMonitor.reset();
        // The two monitors are changed in different ways on purpose: the scroll monitor is removed
        // and reads "none", the click monitor stays but reads "off". A new session has to bring
        // back both the object and its active flag.
        s.mouseClickMonitor->active().withLock([](bool& on) { on = false; });
        // The stream is finished before its continuation is dropped and the task is cancelled
        // before its handle is dropped, since after the resets this code has no way left to reach
        // either of them.
        s.inputEventsContinuation->finish();
        s.inputEventsContinuation.reset();
        s.inputEventsTask->cancel();
        s.inputEventsTask.reset();
        s.field.noteApplication("com.example.Other");
        s.field.noteGlobalEventPosting(true);
        s.previousInputLanguageRecheck = PILR{};
        (void)s.decode.takeFirstGeneration();
        s.field.noteTypingMidLine(true);
        CursorAttributes earlier;
        earlier.textUpToCursorSanitizedLastLine = "Another field";
        s.shown.noteCaret(earlier);
        s.shown.serve(CompletionManager::CompletionResult{});
        s.shown.noteDisplay(CompletionManager::PreviousDisplay{}, CompletionManager::DisplayedAcceptSnapshot{});
        s.shown.allowAccept();
        ACS::ACR shownCorrection;
        shownCorrection.originalWord = "teh";
        shownCorrection.correctedWord = "the";
        s.shown.noteShownAutocorrect(shownCorrection);
        s.shown.continuesEpisode("Dear Ann", "Dear");
        s.decode.stage(CompletionManager::SR{});
        decode = Task<CompletionManager::InFlightDecode::Outcome>::spawn(
            CompletionManagerActor::shared(), []() -> Task<CompletionManager::InFlightDecode::Outcome> {
                co_await sleepFor(std::chrono::hours(1));
                // Gives the coroutine a result of the right type. The sleep above outlasts the
                // test's clock, so this value is not delivered to the session.
                co_return std::optional<std::vector<TZS>>{};
            });
        s.decode.start(CompletionManager::InFlightDecode{.anchorConfirmed = true, .task = *decode});
        SessionPartsTestAccess::expectEdits(s.insertion, {IRC::EM{}});
        SessionPartsTestAccess::markEditsStale(s.insertion);
        s.insertion.noteKeyInFlight(std::nullopt, Date{});
        s.insertion.beginInsertion(CompletionManager::InsertionSession{});
        s.insertion.startInsertionPoll(tasks.emplace_back(forever()));
        s.insertion.queueInsertion([&](std::optional<TaskHandle<void>>) { return tasks.emplace_back(forever()); });
        s.insertion.oweAcceptDisplay(PendingAcceptDisplay{.greySuffix = "thanks", .epoch = 2});
        s.insertion.startAcceptDisplayFallback(tasks.emplace_back(forever()));
        s.insertion.expectSmartInsert("Dear Ann, ");
        s.marks.startAcceptTimeline(1.0);
        s.terminal.startConfirmation(tasks.emplace_back(forever()));
        s.terminal.noteConfirmationOverride(TS::ExtractionResult{});
        s.terminal.startCursorRetry("ls -", tasks.emplace_back(forever()));
        s.marks.noteFirstCompletion();
        s.marks.noteFirstInsert();
        s.marks.noteGenerationError();
        s.marks.noteServePath(1, LatencyTelemetryCycleServePath::reuse());
        s.marks.noteFirstGenerationWait(1, true);
        s.marks.noteMidLine(1, true);
        s.marks.noteDeclinedBeforeGeneration(1);
        s.marks.noteCorrectionAfterDisplay(1);
        (void)s.marks.takeFirstDisplay();
        (void)s.marks.takeFirstKeystroke();
    });
    const std::map<std::string, std::string> changed = sessionFields(*manager);
    // Guards the test against itself. If a slot still had its first value here, finding that value
    // after the restart would prove nothing, so an unchanged slot fails by name.
    for (const auto& [name, value] : fresh) EXPECT_NE(changed.at(name), value) << name << " was not changed";
    EXPECT_FALSE(sessionOf(*manager).field == freshField);
    EXPECT_FALSE(sessionOf(*manager).decode == freshDecode);
    EXPECT_FALSE(sessionOf(*manager).shown == freshShown);
    EXPECT_FALSE(withoutTimesAndTokens(sessionOf(*manager).marks) == freshMarks);
    EXPECT_FALSE(sessionOf(*manager).insertion == InsertionState{});
    EXPECT_FALSE(sessionOf(*manager).terminal == TerminalFollowUp{});

    // The argument tells whether the field was lost. Here it was not: the session ends while the
    // field stays in place, and the next start observes the very same element.
    stop(false);
    start(field);
    runtime.advance(1s);
    const std::map<std::string, std::string> next = sessionFields(*manager);
    for (const auto& [name, value] : fresh) EXPECT_EQ(next.at(name), value) << name << " outlived its session";
    EXPECT_TRUE(sessionOf(*manager).field == freshField) << "the observed field outlived its session";
    EXPECT_TRUE(sessionOf(*manager).decode == freshDecode) << "the decode work outlived its session";
    EXPECT_TRUE(sessionOf(*manager).shown == freshShown) << "the shown suggestion outlived its session";
    EXPECT_TRUE(withoutTimesAndTokens(sessionOf(*manager).marks) == freshMarks)
        << "the telemetry marks outlived their session";
    EXPECT_TRUE(sessionOf(*manager).insertion == InsertionState{}) << "the insertion state outlived its session";
    EXPECT_TRUE(sessionOf(*manager).terminal == TerminalFollowUp{}) << "the terminal follow-up outlived its session";
    // Fresh state alone is not enough: a task dropped without cancellation would keep running into
    // the next session. The handles kept by the test show that the work of the old session was
    // really cancelled.
    for (const TaskHandle<void>& task : tasks) EXPECT_TRUE(task.isCancelled());
    EXPECT_TRUE(decode->isCancelled());
}

// After a stop there is no session until the next start: what runs between sessions (the
// hides, the idle release, the stop of the key stream, a second stop) makes none.
TEST_F(FieldSessionStartTest, WorkBetweenSessionsMakesNoSession) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    // Each entry is a name for the failure message and one call that can arrive after a stop. A
    // new entry point that may run between sessions belongs in this table.
    const std::vector<std::pair<std::string, std::function<void(CompletionManager&)>>> between = {
        {"the focus tracking's hide", [](CompletionManager& m) { m.hideCompletionsForMonitorFocusChange(); }},
        {"an application event's hide", [](CompletionManager& m) { m.hideCompletionsForApplicationEvent(); }},
        {"a keystroke's hide", [](CompletionManager& m) { m.noteKeystroke(); }},
        {"the clear", [](CompletionManager& m) { m.clearDisplayedCompletion(true); }},
        {"the idle release", [](CompletionManager& m) { m.releaseIdleModelResources(); }},
        {"the release", [](CompletionManager& m) { m.releaseModelResources(); }},
        {"the key stream's stop", [](CompletionManager& m) { m.stopInputEvents(); }},
        {"a second stop", [](CompletionManager& m) { m.stopObservingFocusedElement(true); }},
        {"an accept press",
         [](CompletionManager& m) {
             (void)Task<void>::spawn(CompletionManagerActor::shared(), [owner = m.shared_from_this()]() -> Task<void> {
                 // The accept is a coroutine, so it has to run inside a task. The captured shared
                 // pointer keeps the manager alive until it ends, and the handle is dropped
                 // because the loop's one-second advance gives it time to run.
                 co_await owner->accept(0, true, true, 0, true, std::nullopt);
             });
         }},
        {"a late layout change", [](CompletionManager& m) { m.handleLayoutChange("AXWindowMoved"); }},
        {"a late key's reset", [](CompletionManager& m) { m.resetTypedKeyPredictions(); }},
        {"the accept display", [](CompletionManager& m) { m.applyPendingAcceptDisplay(); }},
        {"a late cycle's telemetry",
         [](CompletionManager& m) { m.recordCycleTelemetry(true, m.latestUpdateCycleToken); }},
        {"a late staged result", [](CompletionManager& m) { m.serveStagedResult(std::nullopt, 0, true); }},
    };
    for (const auto& [name, work] : between) {
        start(field);
        runtime.advance(1s);
        // Without this check a start that silently failed would let the case pass, as there would
        // be no session before the work either.
        ASSERT_TRUE(manager->fieldSession) << name;
        stop(false);
        // The name from the structured binding is captured through an initializer, because C++17
        // does not let a lambda capture a structured binding directly. The advance that follows
        // lets work the call has only scheduled run before the session is looked for.
        onActor([&, &work = work] { work(*manager); });
        runtime.advance(1s);
        EXPECT_FALSE(manager->fieldSession) << name << " made a session";
    }
}

TEST_F(FieldSessionStartTest, TheSameFieldTwiceKeepsOneSetOfRegistrationsAndTheStopLeavesNone) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    // The second start comes without a stop in between, so the start itself has to replace the
    // running session. If the old observers stayed, the counts below would double, for example 2
    // instead of 1 for the value notification.
    start(field);
    start(field);
    runtime.advance(1s);  // the first session's observers are released
    // Field: value, selection; destroyed on the window and the field; the window's three; the application's three.
    EXPECT_EQ(registrationsOf(field), (std::vector<int>{1, 1, 2, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(cycles(), 2) << "one first cycle per start";
    ASSERT_TRUE(context());
    EXPECT_EQ(context()->appProperties.bundleIdentifier, "com.apple.TextEdit");
    EXPECT_EQ(context()->appProperties.windowTitle, "Report");
    EXPECT_FALSE(context()->screenshotImage) << "handed on, then dropped";
    EXPECT_FALSE(context()->fullPrompt.empty());
    EXPECT_EQ(sessionOf(*manager).field.bundleIdentifier(), "com.apple.TextEdit");
    EXPECT_TRUE(SessionPartsTestAccess::firstGenerationAwaited(sessionOf(*manager).decode));
    ASSERT_TRUE(sessionOf(*manager).scrollWheelMonitor);
    ASSERT_TRUE(sessionOf(*manager).mouseClickMonitor);
    EXPECT_TRUE(sessionOf(*manager).scrollWheelMonitor->active().value());

    // The count is compared as a difference, since monitors that do not belong to the session may
    // be registered too. The second stop finds no session and must take nothing more away: the
    // expected drop is 2, not 4.
    const int monitors = EventRouting::globalMonitorCount();
    stop(true);
    stop(true);
    runtime.advance(1s);
    EXPECT_FALSE(manager->fieldSession) << "the stop ends the session";
    EXPECT_EQ(registrationsOf(field), std::vector<int>(9, 0));
    EXPECT_FALSE(context());
    EXPECT_FALSE(sessionOf(*manager).field.bundleIdentifier());
    // The observed element is held by the manager itself and not by the session, so ending the
    // session does not clear it by that alone. It is read under its lock.
    EXPECT_FALSE(manager->_observedUIElement.withLock([](const auto& held) { return held.value(); }));
    EXPECT_FALSE(SessionPartsTestAccess::firstGenerationAwaited(sessionOf(*manager).decode));
    EXPECT_EQ(EventRouting::globalMonitorCount(), monitors - 2)
        << "the scroll and click monitors went with the session";
}

TEST_F(FieldSessionStartTest, AFailedGuardEndsAfterTheStopWithALineOnlyWhileCapturing) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    sim::SimApp& anonymous = sim.desktop().launch({.name = "No identifier"});
    sim::SimElement& anonymousField = anonymous.addWindow({.frame = {0, 30, 400, 300}}).addTextArea({});
    // This manager has an empty model specification and is made active by hand. Left inactive, it
    // would be turned away by the activity guard and the case would not reach the missing model.
    const auto modelless = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    modelless->active = true;

    struct Case {
        const char* name;
        std::function<void()> run;
        // The count is a function per case because the cases do not share one field: the
        // application without an identifier has its own, and counting on the editor's field would
        // give 0 whatever happened there.
        std::function<int()> registered;
        const char* line;
    };
    const Case cases[] = {
        {"inactive",
         [&] {
             // Inactive only for the length of this start. The flag goes back at once, so that the
             // cases after it fail for their own reason.
             manager->active = false;
             start(field);
             manager->active = true;
         },
         [&] { return registrations(field, NSAccessibilityValueChangedNotification); },
         "active no, generation manager no"},
        {"no running application", [&] { start(field.element(), 99999); },
         [&] { return registrations(field, NSAccessibilityValueChangedNotification); },
         "active yes, generation manager no"},
        {"no bundle identifier", [&] { start(anonymousField); },
         [&] { return registrations(anonymousField, NSAccessibilityValueChangedNotification); },
         "active yes, generation manager no"},
        {"no model",
         [&] {
             // The start helper works on the fixture's manager, so the one without a model is
             // called directly, on the actor.
             onActor([&] {
                 modelless->startObservingFocusedElement({.element = field.element(), .pid = field.app().pid()});
             });
         },
         [&] { return registrations(field, NSAccessibilityValueChangedNotification); },
         "active yes, generation manager no"},
    };
    for (const bool capturing : {false, true}) {
        if (capturing) startCapture();
        for (const Case& c : cases) {
            // Read before the run so that the check is on the difference: one more line while
            // capturing, none otherwise.
            const int before = capturedLines("Field session not started");
            c.run();
            runtime.advance(1s);
            EXPECT_EQ(c.registered(), 0) << c.name;
            EXPECT_EQ(cycles(), 0) << c.name;
            EXPECT_FALSE(context()) << c.name;
            EXPECT_FALSE(modelless->context.value()) << c.name;
            EXPECT_EQ(capturedLines("Field session not started"), before + (capturing ? 1 : 0)) << c.name;
            if (capturing) {
                EXPECT_EQ(capturedLines(c.line), 1) << c.name;
            }
            // Three of the four cases expect the same text, yet each must find it exactly once.
            // The capture is therefore ended and begun anew after each case, so that lines of an
            // earlier one are not counted again.
            DLS::shared().stopAfterSupportRequest();
            if (capturing) startCapture();
        }
    }
}

// An application that cannot be observed (one that quit meanwhile, say) leaves the slots empty:
// the session goes on without them and its stop still succeeds.
TEST_F(FieldSessionStartTest, ObserversThatCannotBeMadeLeaveEmptySlots) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    // The failure is set for this process and has to be in place before the start, which is when
    // the observers are made.
    sim.desktop().failObserverCreation(field.app().pid());
    start(field);
    ASSERT_TRUE(context());
    EXPECT_FALSE(sessionOf(*manager)._textFieldObserverForCompletion.value());
    EXPECT_FALSE(sessionOf(*manager)._layoutChangeObserver.value());
    EXPECT_FALSE(sessionOf(*manager)._applicationObserverForResetting.value());
    EXPECT_EQ(cycles(), 1) << "the first cycle still runs";
    stop(true);
    EXPECT_FALSE(context());
}

TEST_F(FieldSessionStartTest, TheWindowDecidesTheTitleTheLayoutObserverAndGlobalPosting) {
    ASSERT_TRUE(manager);
    struct Case {
        const char* name;
        const char* subrole;
        bool reportsWindow;
        bool parentLoop;
        bool posting;
        std::optional<std::string> title;
        // Serves twice: it is the expected count for the moved notification, and it is added to
        // the field's own 1 for the destroyed notification. With a window that gives 2, without
        // one 1.
        int windowRegistrations;
    };
    // Posting globally takes two conditions together: the field reports no window, and a dialog,
    // system dialog or floating window is found above it. A dialog that does report its window, or
    // a standard window that is not reported, leaves it off.
    const Case cases[] = {
        {"a standard window", "AXStandardWindow", true, false, false, "Notes", 1},
        {"a dialog that reports a window", "AXDialog", true, false, false, "Notes", 1},
        {"no window under a dialog", "AXDialog", false, false, true, std::nullopt, 0},
        {"no window under a system dialog", "AXSystemDialog", false, false, true, std::nullopt, 0},
        {"no window under a floating window", "AXSystemFloatingWindow", false, false, true, std::nullopt, 0},
        {"no window under a standard window", "AXStandardWindow", false, false, false, std::nullopt, 0},
        {"no window and a parent loop", "AXDialog", false, true, false, std::nullopt, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        sim::SimApp& app =
            sim.desktop().launch({.bundleIdentifier = "com.example.app" + std::to_string(index++), .name = "App"});
        // The title carries spaces on both sides while the cases expect "Notes", so the context
        // must hold the trimmed form. The group between window and field makes the search for the
        // window's subrole pass through a parent that is not a window.
        sim::SimElement& group =
            app.addWindow({.title = "  Notes ", .frame = {0, 30, 600, 400}, .subrole = c.subrole}).addGroup();
        sim::SimElement& field = group.addTextField({.frame = CGRect{10, 60, 300, 24}, .text = "Hi"});
        // Only the field's window attribute fails; the window is still its ancestor. That is why
        // the dialog can be recognized through the parents although the title and the window's
        // registrations are missing.
        if (!c.reportsWindow) field.failRead(NSAccessibilityWindowAttribute, kAXErrorNoValue);
        // The group now names the field as its parent, so going up leads from field to group and
        // back to the field. The dialog is not reached, which is why posting stays off, and the
        // start has to return in spite of the loop.
        if (c.parentLoop) group.setParent(field);
        start(field);
        EXPECT_EQ(sessionOf(*manager).field.takesGlobalEventsOnly(), c.posting) << c.name;
        ASSERT_TRUE(context()) << c.name;
        EXPECT_EQ(context()->appProperties.windowTitle, c.title) << c.name;
        EXPECT_EQ(registrations(field, NSAccessibilityWindowMovedNotification), c.windowRegistrations) << c.name;
        EXPECT_EQ(registrations(field, NSAccessibilityUIElementDestroyedNotification), 1 + c.windowRegistrations)
            << c.name << ": the field is observed either way";
        EXPECT_EQ(registrations(field, NSAccessibilityValueChangedNotification), 1) << c.name;
        stop(false);
        EXPECT_FALSE(sessionOf(*manager).field.takesGlobalEventsOnly()) << c.name;
    }
}

TEST_F(FieldSessionStartTest, ADocsPageDropsTheScreenText) {
    ASSERT_TRUE(manager);
    struct Case {
        const char* url;
        bool keepsScreenText;
    };
    for (const Case& c : {Case{"https://docs.google.com/document/d/7/edit", false},
                          Case{"https://WWW.Docs.Google.COM/document/d/7/edit", false},
                          Case{"https://www.example.com/contact", true}}) {
        sim::SimApp& browser = sim.desktop().launch({.bundleIdentifier = "com.apple.Safari", .name = "Safari"});
        sim::SimElement& page = browser.addWindow({.title = "Page", .frame = {0, 30, 900, 600}}).addWebArea(c.url);
        sim::SimElement& field = page.addTextArea({.frame = CGRect{20, 100, 600, 200}, .text = "Draft"});
        start(field,
              {.pageURL = URL::string(c.url), .screenshotText = "Quarterly figures for the board meeting on Friday"});
        ASSERT_TRUE(context()) << c.url;
        EXPECT_EQ(context()->screenshotText.has_value(), c.keepsScreenText) << c.url;
        // Text and tokens must agree: tokens left behind without their text would still carry the
        // screen content into the context.
        EXPECT_EQ(context()->screenshotTokens.empty(), !c.keepsScreenText) << c.url;
        // Dropping the screen text does not touch the address, which is kept exactly as given,
        // capitals included.
        EXPECT_EQ(context()->appProperties.url, c.url);
        stop(true);
    }
}

TEST_F(FieldSessionStartTest, ATerminalReadsItsOwnCaretSnapshot) {
    ASSERT_TRUE(manager);
    // The environment context is the marker here. Its tokens turn up in the context only if the
    // snapshot handed to the start was used, so an empty list for the terminal shows that the
    // given snapshot was set aside.
    CursorAttributes given;
    given.textUpToCursorSanitized = "ls";
    given.environmentContext = "build finished in 4 s";
    given.environmentContextDescription = "Output of the last command:";
    struct Case {
        const char* bundleIdentifier;
        bool usesGiven;
    };
    for (const Case& c : {Case{"com.apple.TextEdit", true}, Case{"com.apple.Terminal", false}}) {
        sim::SimElement& field = editorField(c.bundleIdentifier, "$ ");
        start(field, {.cursorAttributes = given});
        ASSERT_TRUE(context()) << c.bundleIdentifier;
        EXPECT_EQ(!context()->environmentContextTokens.empty(), c.usesGiven) << c.bundleIdentifier;
        stop(true);
    }
}

TEST_F(FieldSessionStartTest, TheUserNameFollowsThePromptRule) {
    ASSERT_TRUE(manager);
    struct Case {
        const char* fullName;
        const char* shortName;
        std::optional<std::string> expected;
    };
    // The short name goes in parentheses after the full one, as with "al". "ANN" repeats the first
    // word of "Ann Lee" apart from case and is left out. With one name empty the other stands
    // alone, and with both empty there is no value rather than an empty string.
    const Case cases[] = {
        {"Ann Lee", "al", "Ann Lee (al)"}, {"Ann Lee", "ANN", "Ann Lee"}, {"", "ann", "ann"},
        {"Ann Lee", "", "Ann Lee"},        {"", "", std::nullopt},
    };
    sim::SimElement& field = editorField();
    for (const Case& c : cases) {
        // Both names are set before the start because the context is built there. No stop is
        // needed between cases, as each start replaces the session and its context.
        sim.system().setFullUserName(c.fullName);
        sim.system().setUserName(c.shortName);
        start(field);
        ASSERT_TRUE(context());
        EXPECT_EQ(context()->appProperties.osUsername, c.expected) << c.fullName << " / " << c.shortName;
    }
}

TEST_F(FieldSessionStartTest, NestedScrollAreasAddTheirBarsToTheLayoutObserver) {
    ASSERT_TRUE(manager);
    sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.example.mail", .name = "Mail"});
    sim::SimElement& outer =
        app.addWindow({.title = "Compose", .frame = {0, 30, 800, 700}}).addScrollArea(CGRect{0, 60, 800, 600});
    sim::SimElement& inner = outer.addScrollArea(CGRect{0, 60, 780, 580});
    sim::SimElement& field = inner.addTextArea({.frame = CGRect{0, 60, 760, 1200}, .text = "Hello"});
    // Each of the two areas gets a vertical and a horizontal bar, so the value notification is
    // expected 1 + 2 * 2 = 5 times. The vertical bars sit on the right edge of their area: 785 +
    // 15 = 800 for the outer one, 765 + 15 = 780 for the inner one.
    for (sim::SimElement* area : {&outer, &inner}) {
        const CGRect frame = area == &outer ? CGRect{785, 60, 15, 600} : CGRect{765, 60, 15, 580};
        // Adding the bar as a child is not all: the area also names it in its scroll bar
        // attribute, which is the place an accessibility client asks for it.
        area->setAttribute(NSAccessibilityVerticalScrollBarAttribute, CFType(area->addScrollBar(frame).element()));
        area->setAttribute(NSAccessibilityHorizontalScrollBarAttribute,
                           CFType(area->addScrollBar(CGRect{0, 640, 780, 15}).element()));
    }
    sim.desktop().activate(app);
    app.focus(field);
    start(field);
    EXPECT_EQ(registrations(field, NSAccessibilityValueChangedNotification), 5) << "the field and four bars";

    // A scroll moves a bar (the layout check) and reaches the wheel monitor (the hide, which
    // names its reason in the capture while a suggestion is shown).
    startCapture();
    // Built from the same constants as the hide reasons, so a reworded reason does not break the
    // count.
    const std::string hidden = std::string(HideReasons::kCapturePrefix) + std::string(HideReasons::applicationEvent);
    // Puts a suggestion into the session's shown state directly, without a cycle. A hide with
    // nothing shown would leave no line to count.
    const auto show = [&] {
        onActor([&] {
            SessionPartsTestAccess::drawDisplay(
                sessionOf(*manager).shown,
                CompletionManager::PreviousDisplay{"Dear Ann,", " thanks", {}, std::nullopt});
        });
    };
    show();
    std::uint64_t tokenBefore = 0;
    // The token is read on the actor before and after the scroll. It only has to grow, because one
    // scroll may cause more than one layout notification.
    onActor([&] { tokenBefore = manager->latestUpdateCycleToken; });
    const int cyclesBefore = cycles();
    sim.desktop().mouse().scroll(field, 40);
    runtime.runUntilIdle();
    std::uint64_t tokenAfter = 0;
    onActor([&] { tokenAfter = manager->latestUpdateCycleToken; });
    EXPECT_GT(tokenAfter, tokenBefore) << "the layout change dropped the running cycle";
    EXPECT_EQ(capturedLines(hidden), 1);
    EXPECT_EQ(cycles(), cyclesBefore) << "a scroll is no edit";

    stop(true);
    // A suggestion is put up again after the stop. Without it the second scroll would add no line
    // even if the monitor were still on, and the unchanged count would prove nothing.
    show();
    sim.desktop().mouse().scroll(field, -40);
    runtime.runUntilIdle();
    EXPECT_EQ(capturedLines(hidden), 1) << "the monitor is off between sessions";
    DLS::shared().stopAfterSupportRequest();
}

TEST_F(FieldSessionStartTest, EscapeIsAHotKeyForTheWholeSessionOnlyWhenTheSettingsSaySo) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    struct Case {
        bool onlyWhileShown;
        EscapeBehavior behavior;
        bool registered;
    };
    // The key is registered for the session only if it is not limited to a shown suggestion and
    // Escape has a job of its own. The first case fails the first condition and the last one,
    // which passes the key to the application, fails the second.
    for (const Case& c :
         {Case{true, EscapeBehavior::pauseBriefly, false}, Case{false, EscapeBehavior::pauseBriefly, true},
          Case{false, EscapeBehavior::offUntilAppSwitch, true}, Case{false, EscapeBehavior::passToApp, false}}) {
        escapeOnlyWhileSuggestionShownSetting().setValue(c.onlyWhileShown);
        escapeBehaviorSetting().setValue(c.behavior);
        start(field);
        EXPECT_EQ(manager->shortcutManager->cancelShortcutRegistered(), c.registered) << rawValue(c.behavior);
        stop(true);
        EXPECT_FALSE(manager->shortcutManager->cancelShortcutRegistered()) << "the stop unregisters it";
    }
    // The settings are not part of the fixture's manager, so they are put back for the tests that
    // follow.
    escapeOnlyWhileSuggestionShownSetting().reset();
    escapeBehaviorSetting().reset();
}

TEST_F(FieldSessionStartTest, OnlyALostFieldTakesTheAccessoryButtonAndTheIndicator) {
    ASSERT_TRUE(manager);
    sim::SimElement& field = editorField();
    struct Case {
        bool fieldLost;
        bool completingAfter;
    };
    CompletionOverlayManager& overlays = *manager->overlayManager;
    // The accessory window is made by hand so that there is something to stay or go. The other
    // three windows are brought up inside the loop, since both cases must take them away.
    overlays.accessoryButtonsWindow = std::make_shared<FloatingWindow<AccessoryButtonsViewController>>(
        std::make_shared<AccessoryButtonsViewController>());
    for (const Case& c : {Case{false, true}, Case{true, false}}) {
        start(field);
        ModelRepository::shared().isCompleting = true;
        overlays.accessoryButtonsWindow->orderFront(nullptr);
        overlays.ensureTextMirrorWindow().orderFront(nullptr);
        overlays.showGoogleDocsEnableAccessibilityPrompt({10, 10, 300, 40}, std::nullopt);
        overlays.showSmartInsertWarning({10, 10, 300, 40}, std::nullopt);
        // Taken right before the stop, after the start and the prompts, so that any growth comes
        // from the stop itself.
        const std::uint64_t epoch = manager->displayEpoch;
        stop(c.fieldLost);
        EXPECT_EQ(ModelRepository::shared().isCompleting, c.completingAfter) << c.fieldLost;
        // The text mirror and the notice windows always; the accessory button only for a lost field.
        EXPECT_EQ(overlays.accessoryButtonsWindow->isVisible(), !c.fieldLost) << c.fieldLost;
        EXPECT_FALSE(overlays.textMirrorWindow->isVisible()) << c.fieldLost;
        EXPECT_FALSE(overlays.googleDocsEnableAccessibilityWindow->isVisible()) << c.fieldLost;
        EXPECT_FALSE(overlays.smartInsertWarningWindow->isVisible()) << c.fieldLost;
        EXPECT_GT(manager->displayEpoch, epoch) << c.fieldLost;
        // Equal numbers mean that the overlays have applied the newest display change and no hide
        // is still outstanding.
        EXPECT_EQ(overlays.appliedDisplayEpoch, manager->displayEpoch) << "the cleared display's hide came last";
    }
    // The repository is shared, so the flag set by hand must not stay behind for other tests.
    ModelRepository::shared().isCompleting = false;
}

}  // namespace
}  // namespace quillet
