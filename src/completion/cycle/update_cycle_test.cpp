// The update cycle on the manual runtime: field readings handed in through the cycle's reader,
// a scripted decode job, and a field on the simulated desktop for frames and windows. The runs'
// tokens, gates, serving, deferrals and display text.
#include "completion/cycle/update_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accessibility/completion_accessibility_monitor.h"
#include "completion/cycle/decode_test_support.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/collaborators_test_support.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/logging/cycle_counter.h"
#include "fieldcontext/terminal_support.h"
#include "foundation/installed.h"
#include "overlays/overlay_settings.h"
#include "platform/accessibility/ax_error.h"
#include "platform/accessibility/ax_names.h"
#include "platform/concurrency/clock.h"
#include "platform/sim/sim_test.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/model.h"
#include "runtime/runtime_test_support.h"
#include "telemetry/latency/latency_telemetry_test_support.h"

namespace quillet {
namespace {

using testing::bytesOf;
using testing::resultFor;
using testing::tzsOf;
using Result = CompletionManager::CompletionResult;
using DecodeJobResult = CompletionManager::DecodeJobResult;

// Readings share this rectangle unless a test changes it, so the caret looks unmoved from one run
// to the next. The Google Docs recheck test depends on that.
constexpr CGRect kCaret{120, 200, 2, 16};

// A reading of the field: the text before and after the caret, the caret at the end of its line
// unless text follows on that line.
CursorAttributes reading(const std::string& before, const std::string& after = "") {
    CursorAttributes attributes;
    attributes.textUpToCursorSanitized = before;
    attributes.textUpToCursorSanitizedLastLine = CursorAttributes::lastLine(before);
    // The bytes must match the last line above, because the cycle compares the typed line with a
    // result as bytes.
    attributes.textUpToCursorSanitizedLastLineUTF8 = bytesOf(attributes.textUpToCursorSanitizedLastLine);
    attributes.textAfterCursorSanitized = after;
    attributes.cursorRect = kCaret;
    // An empty tail or one starting with a line break counts as the end of the line, so "\nmore"
    // does and ")" does not.
    attributes.isAtEndOfLine = after.empty() || after.front() == '\n';
    return attributes;
}

// The served pair of a result and its first completion.
DecodeJobResult pairOf(Result result) {
    // The completion is copied out before the result is moved from. The result needs at least one
    // completion, as front() on an empty vector is undefined.
    Result::Completion first = result.completions.front();
    return std::pair(std::move(result), std::move(first));
}

std::string drawn(const TZS& tokens) {
    const Bytes bytes = tokens.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// Drives real cycles of a real manager while the two ends are scripted: readings_ supplies what
// the field says, decodeAnswer_ what the decode job returns. Tests set an answer, call run with a
// reading, then look at the session's records, the recorded decode calls and the telemetry.
class UpdateCycleTest : public sim::SimTest {
protected:
    UpdateCycleTest() {
        // Takes one scripted reading per call and counts the call even if the queue is empty. An
        // empty queue and a queued nullopt both look like an unreadable field, and a reading left
        // over would be taken by the next run.
        collaborators_.cursorAttributesReader = [this](const AXUIElement&, std::string_view, bool, TS::ExtractionCache*,
                                                       const std::optional<PredictedTerminalInput>&,
                                                       const std::optional<TS::ExtractionResult>&,
                                                       bool) -> std::optional<CursorAttributes> {
            ++reads_;
            if (readings_.empty()) return std::nullopt;
            std::optional<CursorAttributes> next = std::move(readings_.front());
            readings_.pop_front();
            return next;
        };
        collaborators_.decodeJob = [this](CompletionManager&, CursorAttributes, std::uint64_t cycle,
                                          std::uint64_t token, bool allows, bool deleted) -> Task<DecodeJobResult> {
            // The arguments are recorded before the answer is made, so a call that fails or is
            // still waiting is counted too.
            decodeCalls_.push_back({cycle, token, allows, deleted});
            return decodeAnswer_();
        };
        sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.apple.TextEdit", .name = "Editor"});
        // The text area gives the cycle an element, a frame and a window. Its text stays empty,
        // since the text the cycle sees comes from the scripted readings.
        field_ = &app.addWindow({.title = "Report", .frame = {0, 30, 800, 600}})
                      .addTextArea({.frame = CGRect{0, 60, 800, 500}, .text = ""});
        sim.desktop().activate(app);
        app.focus(*field_);
        runtime.runUntilIdle();
        // The manager is marked active and given its context by hand; start() is not called here,
        // so the tests decide when a cycle runs.
        manager->active = true;
        setApplication("com.apple.TextEdit");
    }
    // Cancels the waits a test may have left behind, then moves the clock on so that sleeping jobs
    // and scheduled follow-ups finish while the members they refer to still exist.
    ~UpdateCycleTest() override {
        manager->currentCompletionTask.cancel();
        if (manager->releaseModelResourcesTask) manager->releaseModelResourcesTask->cancel();
        runtime.advance(std::chrono::seconds(2));
    }

    // Sets the application in both places that hold it, the manager's context and the session's
    // field record, so that the two agree.
    void setApplication(const std::string& bundleIdentifier, std::optional<std::string> url = std::nullopt) {
        PromptCoordinator::Context fieldContext;
        fieldContext.appProperties.bundleIdentifier = bundleIdentifier;
        fieldContext.appProperties.url = std::move(url);
        manager->context.withLock([&](auto& held) { held = fieldContext; });
        sessionOf(*manager).field.noteApplication(bundleIdentifier);
    }

    // Runs one cycle to its end (or its await) with the next reading.
    void run(std::optional<CursorAttributes> next, bool followUp = false) {
        readings_.push_back(std::move(next));
        // The handle is copied before the run so that the check afterwards can tell whether this
        // run cancelled the old timer or put a first one in place.
        const std::optional<TaskHandle<void>> armed = manager->releaseModelResourcesTask;
        (void)start(followUp);
        // Runs what is ready without moving the clock, so a decode answer with a delay is still
        // outstanding when this returns.
        runtime.runUntilIdle();
        // Re-arming cancels the timer before and puts a new one in place.
        if (manager->releaseModelResourcesTask && (!armed || armed->isCancelled())) ++idleReleaseArmings_;
    }
    // The field the manager observes, for the follow-ups that look for it.
    void observeField() {
        manager->_observedUIElement.withLock([this](auto& holder) { holder.setValue(field_->element()); });
    }
    std::uint64_t cycleRuns() const { return manager->updateCycleRunCount; }
    // Starts a cycle on the manager's actor without running it yet. The handle lets a test cancel
    // the task before its first step.
    TaskHandle<void> start(bool followUp = false) {
        return Task<void>::spawn(CompletionManagerActor::shared(), [this, followUp]() -> Task<void> {
            co_await manager->runUpdateCycle(field_->element(), followUp);
        });
    }
    template <class F>
    void onActor(F body) {
        CompletionManagerActor::shared().enqueue(std::move(body));
        runtime.runUntilIdle();
    }

    // The decode job answers with the result for every call, after `delay` when given. The
    // coroutines take their values as arguments: a job may still wait when the answer changes.
    static Task<DecodeJobResult> answerAfter(DecodeJobResult answer, std::optional<Duration> delay) {
        if (delay) co_await sleepFor(*delay);
        co_return answer;
    }
    static Task<DecodeJobResult> failWith(std::exception_ptr error) {
        // The throw happens inside the coroutine body, so the error is met where the task is
        // awaited, as with a real decode failure. The co_return that follows is what makes this
        // function a coroutine.
        std::rethrow_exception(error);
        co_return std::nullopt;
    }
    void decodeAnswers(DecodeJobResult answer, std::optional<Duration> delay = std::nullopt) {
        // The closure keeps copies and starts a new coroutine for each call, so several runs can
        // receive the same answer and replacing it does not touch a job already waiting.
        decodeAnswer_ = [answer, delay] { return answerAfter(answer, delay); };
    }
    void decodeThrows(std::exception_ptr error) {
        decodeAnswer_ = [error] { return failWith(error); };
    }

    // Gives the manager the tiny model and a prompt coordinator, so that a stitch the cycle
    // starts asks the engine; stitches() counts the asks, which answer nothing.
    void allowStitches() {
        testing::useModelThreads();
        models_.emplace();
        manager->model = Model::load(testing::specNamed("tiny-llama3"));
        // A failed assertion leaves this helper alone; the calling test goes on.
        ASSERT_TRUE(manager->model);
        auto coordinator = std::make_shared<PromptCoordinator>();
        coordinator->maxPromptLengthEstimate = 970;
        coordinator->customInstructionsReserve = 30;
        manager->promptCoordinator = coordinator;
        collaborators_.generate = [this](GenerationManager&, const GenerationManager::GenerateRequest&) {
            // Counting the requests is enough to show that a stitch was started, and the empty
            // answer leaves the shown remainder as it was.
            ++stitches_;
            return std::vector<TZS>{};
        };
    }
    int stitches() const { return stitches_; }
    // Whether a run cleared what is shown: its emptied display record (seedDisplay puts one in
    // place first).
    bool cleared() const { return !sessionOf(*manager).shown.shownDisplay(); }
    // Puts up a recognisable display, so that a test can tell a run that cleared it from one that
    // left it. Without it, cleared() would hold from the start.
    void seedDisplay() {
        SessionPartsTestAccess::drawDisplay(
            sessionOf(*manager).shown,
            CompletionManager::PreviousDisplay{"seed", "seed", reading("seed"), std::nullopt});
    }
    // The cycles recorded as displayed and as hidden.
    std::int64_t displayedCycles() const {
        // Any recorded outcome other than hidden counts as displayed, and hiddenCycles() is the
        // rest. A cycle that was superseded, skipped or declined appears in neither.
        std::int64_t n = 0;
        for (const auto& cycle : telemetry_.collector->calls().cycles)
            n += cycle.outcome != LatencyTelemetry::CycleOutcome::hidden;
        return n;
    }
    std::int64_t hiddenCycles() const {
        return static_cast<std::int64_t>(telemetry_.collector->calls().cycles.size()) - displayedCycles();
    }
    // Adds up the named counter over the telemetry records so far, so the value covers the whole
    // test and not just the last run.
    std::int64_t counter(const std::string& name) const {
        std::int64_t n = 0;
        for (const auto& record : telemetry_.collector->calls().records) {
            for (const auto& [counterName, count] : record.applied.counters) n += counterName == name ? count : 0;
        }
        return n;
    }
    // The idle release's re-armings over the runs so far.
    int idleReleaseArmings() const { return idleReleaseArmings_; }
    // The displays dispatched: each raises the display epoch, and nothing else in a run that
    // shows a suggestion does.
    std::uint64_t displayEpoch() const { return manager->displayEpoch; }
    std::string shownText() const {
        return sessionOf(*manager).shown.shownDisplay() ? sessionOf(*manager).shown.shownDisplay()->truncatedCompletion
                                                        : std::string("<none>");
    }

    // What the cycle passed to one decode call, kept so that tests can compare tokens and flags
    // between runs.
    struct DecodeCall {
        std::uint64_t cycle = 0;
        std::uint64_t token = 0;
        bool allowsPreloadDeferral = false;
        bool textWasDeleted = false;
    };

    // Stays empty unless allowStitches() fills it. It is declared before the manager and so is
    // destroyed after it.
    std::optional<testing::ScopedModelsFolder> models_;
    int stitches_ = 0;
    // The cycle reads the scripted readings and awaits the scripted decode answers.
    testing::SwitchableCollaborators collaborators_;
    // Built from collaborators_, which therefore has to be declared first. The constructor body
    // fills in the reader and the decode job after this manager exists.
    std::shared_ptr<CompletionManager> manager =
        std::make_shared<CompletionManager>(ModelSpec{}, 4, collaborators_.forManager());
    sim::SimElement* field_ = nullptr;
    std::deque<std::optional<CursorAttributes>> readings_;
    int reads_ = 0;
    int idleReleaseArmings_ = 0;
    std::vector<DecodeCall> decodeCalls_;
    // Until a test sets an answer, the decode job returns nothing at once. Tests that just ask
    // whether the decode job was reached can leave it so.
    std::function<Task<DecodeJobResult>()> decodeAnswer_ = [] {
        const DecodeJobResult nothing;
        const std::optional<Duration> now;
        return answerAfter(nothing, now);
    };
    ScopedRecordingLatencyTelemetry telemetry_;
};

// ---- Runs and tokens ----------------------------------------------------------------------------

TEST_F(UpdateCycleTest, ASecondRunMakesTheFirstStaleWhileItAwaitsItsDecodeJob) {
    // The delay holds the first run at its await, so that the second one can take a newer token in
    // the meantime.
    decodeAnswers(pairOf(resultFor("Hello wor", {"ld"})), std::chrono::milliseconds(100));
    run(reading("Hello wor"));
    ASSERT_EQ(decodeCalls_.size(), 1u);

    decodeAnswers(pairOf(resultFor("Hello worl", {"d peace"})));
    run(reading("Hello worl"));
    EXPECT_EQ(shownText(), "d peace");

    // 150 ms takes the clock past the first job's 100 ms. The first run then wakes with an old
    // token and ends as superseded, so one displayed cycle is recorded for two runs.
    runtime.advance(std::chrono::milliseconds(150));
    EXPECT_EQ(shownText(), "d peace") << "the stale run shows nothing";
    EXPECT_EQ(counter(CompletionManager::TelemetryCounters::cycleSuperseded), 1);
    EXPECT_EQ(displayedCycles(), 1);
    ASSERT_EQ(decodeCalls_.size(), 2u);
    EXPECT_EQ(decodeCalls_[0].token + 1, decodeCalls_[1].token);
    EXPECT_EQ(manager->latestUpdateCycleToken, decodeCalls_[1].token);
}

TEST_F(UpdateCycleTest, ACancelledTaskTakesNoTokenAndReadsNothing) {
    readings_.push_back(reading("Hello"));
    const std::uint64_t cycle = Signposts::cycleCounter.load();
    const TaskHandle<void> task = start();
    // Spawning only queues the task, so the cancellation arrives before the cycle's first step.
    task.cancel();
    runtime.runUntilIdle();
    EXPECT_EQ(manager->latestUpdateCycleToken, 0u);
    EXPECT_EQ(reads_, 0);
    EXPECT_EQ(Signposts::cycleCounter.load(), cycle + 1) << "the cycle number is taken before the check";
}

TEST_F(UpdateCycleTest, AnInactiveManagerOrOneWithoutContextTakesATokenAndDoesNothingMore) {
    // Two gates are tried in turn, first the inactive manager and then the missing context. The
    // token goes to 1 and then 2, which shows that it is taken before either gate, while the
    // untouched read count shows that both stop the run before the field is read.
    manager->active = false;
    run(reading("Hello"));
    EXPECT_EQ(manager->latestUpdateCycleToken, 1u);
    manager->active = true;
    manager->context.withLock([](auto& held) { held.reset(); });
    run(reading("Hello"));
    EXPECT_EQ(manager->latestUpdateCycleToken, 2u);
    EXPECT_EQ(reads_, 0);
    EXPECT_EQ(idleReleaseArmings(), 0) << "the idle release is not re-armed";
    EXPECT_TRUE(decodeCalls_.empty());
}

TEST_F(UpdateCycleTest, AFreshRunAdvancesTheCycleNumberAndAFollowUpCarriesIt) {
    decodeAnswers(std::nullopt);
    run(reading("One"));
    // The second reading differs from the first, so both runs have a changed field. The follow-up
    // keeps the cycle number but may not be deferred again.
    run(reading("One more"), /*followUp=*/true);
    ASSERT_EQ(decodeCalls_.size(), 2u);
    EXPECT_EQ(decodeCalls_[0].cycle, Signposts::cycleCounter.load());
    EXPECT_EQ(decodeCalls_[1].cycle, decodeCalls_[0].cycle);
    EXPECT_TRUE(decodeCalls_[0].allowsPreloadDeferral);
    EXPECT_FALSE(decodeCalls_[1].allowsPreloadDeferral);
    EXPECT_EQ(reads_, 2) << "one read per run";
    EXPECT_EQ(idleReleaseArmings(), 2) << "every run that gets so far re-arms the idle release";
}

TEST_F(UpdateCycleTest, AFreshRunStartsTheStitchRecomputeAndAFollowUpSchedulesNothingAfterItsDisplay) {
    allowStitches();
    // One word left after a typed space: a remainder a stitch extends.
    decodeAnswers(pairOf(resultFor("Hello", {" world"})));
    // The result's line "Hello" with " world" gives "Hello world"; the typed "Hello " leaves
    // "world". The follow-up returns right after its display, before the stitch.
    run(reading("Hello "), /*followUp=*/true);
    EXPECT_EQ(shownText(), "world");
    EXPECT_EQ(stitches(), 0);

    // The first run's display has to go, or the second would find the same suggestion on screen
    // and return before reaching the stitch.
    SessionPartsTestAccess::drawDisplay(sessionOf(*manager).shown, std::nullopt);
    sessionOf(*manager).shown.noteCaret(std::nullopt);  // an unchanged field would end before the decode job
    decodeAnswers(pairOf(resultFor("Hello", {" world"})));
    run(reading("Hello "));
    EXPECT_EQ(shownText(), "world");
    EXPECT_EQ(stitches(), 1);
}

// ---- Admissibility -------------------------------------------------------------------------------

TEST_F(UpdateCycleTest, TheAgentPromptGateOfTerminals) {
    struct Case {
        const char* name;
        TS::TerminalCompletionMode mode;
        bool agentPrompt;
        bool forced;
        bool decodes;
    };
    // A terminal reaches the decode job if the mode is always, if the user forced completions on,
    // or if the reading comes from an agent prompt. The first row has none of these and must clear
    // the display.
    const Case cases[] = {
        {"no agent prompt", TS::TerminalCompletionMode::detectPrompt, false, false, false},
        {"forced activation", TS::TerminalCompletionMode::detectPrompt, false, true, true},
        {"agent prompt", TS::TerminalCompletionMode::detectPrompt, true, false, true},
        {"always", TS::TerminalCompletionMode::always, false, false, true},
    };
    // The mode is kept outside the fixture, so the stored value is put back at the end for the
    // tests that follow.
    const TS::TerminalCompletionMode stored = TS::terminalCompletionMode().value();
    setApplication("com.apple.Terminal");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TS::terminalCompletionMode().setValue(c.mode);
        manager->userForceActivatedCompletions = c.forced;
        // The seeded display is what the clearing check below is measured against.
        seedDisplay();
        sessionOf(*manager).shown.noteCaret(std::nullopt);  // an unchanged field would end before the decode
                                                            // job
        decodeCalls_.clear();
        CursorAttributes attributes = reading("$ git sta");
        // This source is what marks the reading as an agent prompt; the text is the same in the
        // other rows.
        if (c.agentPrompt) attributes.environmentContextSource = EnvironmentContextSource::tuiAgent;
        run(attributes);
        EXPECT_EQ(!decodeCalls_.empty(), c.decodes);
        if (!c.decodes) {
            EXPECT_TRUE(cleared());
        }
    }
    TS::terminalCompletionMode().setValue(stored);
}

TEST_F(UpdateCycleTest, AnUnreadableFieldClearsAndHidesTheMirror) {
    seedDisplay();
    // A missing reading clears the earlier suggestion and stops before the decode job, since there
    // is no text to complete.
    run(std::nullopt);
    EXPECT_TRUE(cleared());
    EXPECT_TRUE(decodeCalls_.empty());
}

TEST_F(UpdateCycleTest, AnEmptiedFieldIsRecordedAndLookedAtAgainOnlyWhenItHeldTenCharacters) {
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        std::string nowAfter;
        bool emptied;
    };
    // The earlier reading's text on both sides of the caret is counted together: "Hello" and
    // "world" make ten and lead to a recheck, "Hello" and "wor." make nine and do not. White space
    // after the caret still counts as an emptied field, while "world" left behind it does not.
    const Case cases[] = {
        {"ten characters", "Hello", "world", "", true},
        {"nine characters", "Hello", "wor.", "", false},
        {"a long side counts ten", std::string(5000, 'x'), "", "", true},
        {"white space after the caret", "Hello", "world", " \n ", true},
        {"text after the caret", "Hello", "world", "world", false},
    };
    // The recheck asks the focus tracking about the observed field once it has settled.
    manager->accessibilityMonitor->setCompletionManager(manager);
    // The recheck shows itself as a forced activation, which this log collects while it is
    // installed.
    const auto log = std::make_shared<CompletionAccessibilityMonitor::ForcedActivationLog>();
    const ScopedInstall logInstalled(&CompletionAccessibilityMonitor::installForcedActivationLog, log);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The activation a recheck starts finds no model here and drops the field and its context.
        observeField();
        setApplication("com.apple.TextEdit");
        seedDisplay();
        sessionOf(*manager).shown.noteCaret(reading(c.before, c.after));
        // The log grows across the rows, so each row compares against its size before the run.
        const std::size_t activations = log->activations().size();
        run(reading("", c.nowAfter));
        EXPECT_TRUE(cleared());
        // The recheck comes after a pause, so the clock has to move before the log is read.
        runtime.advance(std::chrono::milliseconds(500));
        EXPECT_EQ(log->activations().size() - activations, c.emptied ? 1u : 0u);
        EXPECT_TRUE(decodeCalls_.empty());
        // Leaves time for work started by this row to end before the next row sets up its field
        // and context.
        runtime.advance(std::chrono::seconds(1));
    }
}

TEST_F(UpdateCycleTest, ASelectionInAnEmptyFieldClearsWithoutTheFieldClearedHandling) {
    manager->accessibilityMonitor->setCompletionManager(manager);
    const auto log = std::make_shared<CompletionAccessibilityMonitor::ForcedActivationLog>();
    const ScopedInstall logInstalled(&CompletionAccessibilityMonitor::installForcedActivationLog, log);
    observeField();
    // The eleven characters here would be enough for a recheck if the field counted as emptied, so
    // the selection is what prevents it.
    sessionOf(*manager).shown.noteCaret(reading("Hello world"));
    CursorAttributes attributes = reading("");
    attributes.selectedText = "x";
    seedDisplay();
    run(attributes);
    EXPECT_TRUE(cleared());
    // A full second is well past the time in which the emptied-field test sees its recheck, so an
    // empty log means none was scheduled.
    runtime.advance(std::chrono::seconds(1));
    EXPECT_TRUE(log->activations().empty()) << "no recheck";
}

TEST_F(UpdateCycleTest, RightToLeftLinesFollowTheirSetting) {
    PreferenceObserver<bool>& setting = CompletionManager::rightToLeftCompletionsDisabledSetting();
    for (const bool disabled : {false, true}) {
        SCOPED_TRACE(disabled);
        setting.setValue(disabled);
        decodeCalls_.clear();
        CursorAttributes attributes = reading("\u05E9\u05DC\u05D5\u05DD");
        // The direction is set on the reading by hand, as reading() does not work it out from the
        // text.
        attributes.isRTL = true;
        run(attributes);
        EXPECT_EQ(decodeCalls_.empty(), disabled);
    }
    setting.reset();
}

TEST_F(UpdateCycleTest, NoCaretRectangleOutsideMirrorModeOrSuppressedCompletionsClear) {
    CursorAttributes noCaret = reading("Hello");
    noCaret.cursorRect.reset();
    CursorAttributes suppressed = reading("Hello");
    suppressed.completionsSuppressed = true;
    // Either condition alone is enough to clear the display and to stop before the decode job.
    for (const CursorAttributes& attributes : {noCaret, suppressed}) {
        seedDisplay();
        run(attributes);
        EXPECT_TRUE(cleared());
    }
    EXPECT_TRUE(decodeCalls_.empty());

    // The reading without a rectangle that was cleared above now reaches the decode job; the
    // mirror mode flag is what makes the difference.
    manager->isMirrorModeActive = true;
    sessionOf(*manager).shown.noteCaret(std::nullopt);  // an unchanged field would end before the decode job
    run(noCaret);
    EXPECT_EQ(decodeCalls_.size(), 1u) << "mirror mode needs no caret rectangle";
}

// ---- The caret in the middle of a line ----------------------------------------------------------

TEST_F(UpdateCycleTest, AMidLineCaretThatMovedBackIsRetriedOnceAsAFollowUp) {
    // The previous run had its caret at the end of "Call me"; now ")" follows the caret.
    observeField();
    // The text before the caret is the same in both readings, but it ended its line earlier and
    // now has \")\" after it. That is taken as a possibly unsettled field: the run counts as
    // skipped and the display stays until a second look.
    sessionOf(*manager).shown.noteCaret(reading("Call me"));
    seedDisplay();
    run(reading("Call me", ")"));
    const std::uint64_t runs = cycleRuns();
    EXPECT_FALSE(cleared()) << "the retry hides nothing";
    EXPECT_TRUE(decodeCalls_.empty());
    EXPECT_EQ(counter(CompletionManager::TelemetryCounters::cycleSkippedForPendingEdits), 1);

    // The follow-up after the pause, still rejected, clears and does not retry again.
    readings_.push_back(reading("Call me", ")"));
    // 149 ms and then one more pin the pause at 150 ms. The manager starts this run itself, which
    // is why its reading was queued by hand instead of through run().
    runtime.advance(std::chrono::milliseconds(149));
    EXPECT_EQ(cycleRuns(), runs);
    runtime.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(cycleRuns(), runs + 1) << "one retry after the pause";
    EXPECT_TRUE(cleared());
    EXPECT_TRUE(decodeCalls_.empty());
    // A further second shows that the rejected follow-up did not schedule another one.
    runtime.advance(std::chrono::seconds(1));
    EXPECT_EQ(cycleRuns(), runs + 1);
}

TEST_F(UpdateCycleTest, AMidLineCaretThatDidNotMoveBackIsClearedWithoutRetry) {
    observeField();
    // The caret was in the middle of the line before as well, so there is nothing to wait for and
    // the run clears at once.
    sessionOf(*manager).shown.noteCaret(reading("Call", " me)"));  // mid-line already
    seedDisplay();
    run(reading("Call", " me)"));
    const std::uint64_t runs = cycleRuns();
    EXPECT_TRUE(cleared());
    runtime.advance(std::chrono::seconds(1));
    EXPECT_EQ(cycleRuns(), runs) << "no retry";
}

TEST_F(UpdateCycleTest, TypingInFrontOfUnchangedTrailingTextPassesTheMidLineGate) {
    // The text before the caret grew from "Call m" to "Call me" while \")\" stayed the same, which
    // is what typing in the middle of a line looks like.
    sessionOf(*manager).shown.noteCaret(reading("Call m", ")"));
    run(reading("Call me", ")"));
    ASSERT_EQ(decodeCalls_.size(), 1u);
    EXPECT_TRUE(sessionOf(*manager).field.typingMidLine());
    ASSERT_TRUE(sessionOf(*manager).marks.cycleMidLine());
    // The mark is stored together with the run's token, so it can be told apart from one left by
    // an earlier run.
    EXPECT_EQ(*sessionOf(*manager).marks.cycleMidLine(), std::pair(decodeCalls_[0].token, true));
}

TEST_F(UpdateCycleTest, MidLineNeedsNoActiveTypingWhenTheSettingIsOff) {
    PreferenceObserver<bool>& setting = CompletionManager::midLineRequiresActiveTypingSetting();
    setting.setValue(false);
    // No earlier caret is noted here, so there is no sign of typing. With the setting on, the run
    // would need one to get past the gate.
    run(reading("Call", " me)"));
    EXPECT_EQ(decodeCalls_.size(), 1u);
    setting.reset();
}

// ---- What is served ---------------------------------------------------------------------------------

TEST_F(UpdateCycleTest, AnOpenInsertionSessionIsServedAsOneProgramTokenWithoutADecode) {
    // The session still has " world" to type after the line "Hello" and carries a request, which
    // is what the cycle needs to build a result from it without the model.
    CompletionManager::InsertionSession session;
    session.state.remainingText = " world";
    session.state.referenceLine = "Hello";
    session.completionRequest = CompletionRequest{};
    sessionOf(*manager).insertion.beginInsertion(session);
    run(reading("Hello"));
    EXPECT_TRUE(decodeCalls_.empty());
    EXPECT_EQ(shownText(), " world");
    ASSERT_TRUE(sessionOf(*manager).shown.acceptSnapshot());
    const TZS& tokens = sessionOf(*manager).shown.acceptSnapshot()->sourceCompletion.tokenizedString;
    ASSERT_EQ(tokens.tokens.size(), 1u);
    // The id -1 marks text that the program wrapped itself, as opposed to tokens the model
    // produced.
    EXPECT_EQ(tokens.tokens[0].token, -1);
    ASSERT_TRUE(sessionOf(*manager).shown.servedResult()) << "the synthesised result replaces the previous one";
    EXPECT_EQ(sessionOf(*manager).shown.servedResult()->userInputLastLine, bytesOf("Hello"));
    EXPECT_TRUE(sessionOf(*manager).insertion.openSession()) << "the session stays while text remains to be typed";
}

TEST_F(UpdateCycleTest, AnInsertionSessionWithoutAnyRequestGivesNoCandidate) {
    CompletionManager::InsertionSession session;
    session.state.remainingText = " world";
    // The session has text left but no completion request, and no earlier result could lend one,
    // so nothing can be built from it and the run goes on to the decode job.
    sessionOf(*manager).insertion.beginInsertion(session);
    run(reading("Hello"));
    EXPECT_EQ(decodeCalls_.size(), 1u);
}

TEST_F(UpdateCycleTest, TypingIntoAShownPlainSuggestionServesItsRestAtOnce) {
    struct Case {
        const char* name;
        std::string shown;
        std::string typed;
        bool served;
        std::string rest;
    };
    // The shown suggestion follows "Hello". Typing on to "Hello wor" uses up " wor" and leaves "ld
    // peace". "Hello world" leaves three spaces, which is too little to show, and the \"!\" in the
    // last row does not match the suggestion, so both go to the decode job.
    const Case cases[] = {
        {"rest served", " world peace", "Hello wor", true, "ld peace"},
        {"blank rest", " world   ", "Hello world", false, ""},
        {"typed past it", " world", "Hello world!", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The result and display left by the previous row are removed, so that the accept snapshot
        // set up below is the one source a run can serve from.
        sessionOf(*manager).shown.forgetServedResult();
        SessionPartsTestAccess::drawDisplay(sessionOf(*manager).shown, std::nullopt);
        SessionPartsTestAccess::replaceAcceptSnapshot(
            sessionOf(*manager).shown, CompletionManager::DisplayedAcceptSnapshot{
                                           "Hello", c.shown, {tzsOf(c.shown)}, CompletionRequest{}, std::nullopt});
        decodeCalls_.clear();
        run(reading(c.typed));
        EXPECT_EQ(decodeCalls_.empty(), c.served);
        if (c.served) {
            EXPECT_EQ(shownText(), c.rest);
        }
    }
}

TEST_F(UpdateCycleTest, AnUnchangedFieldWithNothingToServeEndsBeforeAnyModelWork) {
    // The same reading is noted as the previous caret, so the run finds nothing changed. It leaves
    // the seeded display alone, since what it shows still belongs to this text.
    sessionOf(*manager).shown.noteCaret(reading("Hello", "\nmore"));
    seedDisplay();
    run(reading("Hello", "\nmore"));
    EXPECT_TRUE(decodeCalls_.empty());
    EXPECT_FALSE(cleared());

    run(reading("Hello", "\nmore"), /*followUp=*/true);
    EXPECT_EQ(decodeCalls_.size(), 1u) << "a follow-up goes on to the decode job";
}

TEST_F(UpdateCycleTest, TheDeletionTestIsHandedToTheDecodeJobExceptUnderPendingMutations) {
    const CursorAttributes previous = reading("Hello");
    const CursorAttributes current = reading("Hell");
    sessionOf(*manager).shown.noteCaret(previous);
    run(current);
    ASSERT_EQ(decodeCalls_.size(), 1u);
    // The expected value comes from the manager's own comparison of the two readings, so the test
    // checks that the result is passed on, not how a deletion is detected.
    EXPECT_EQ(decodeCalls_[0].textWasDeleted, CompletionManager::detectTextDeletion(previous, current));

    // Our own edit still pending at the read, which this reading shows applied: what the field
    // lost is that edit's, not the person's deletion.
    CompletionManager::InsertionSession session;
    // The pending edit is recorded against the line "Hello" and takes one character off it, which
    // is just the difference between the two readings.
    session.state.pendingMutations.push_back({"Hello", 1, "", Date::now()});
    sessionOf(*manager).insertion.beginInsertion(session);
    sessionOf(*manager).shown.noteCaret(previous);
    decodeCalls_.clear();
    // The readings are the same as before, so the pending edit alone turns the flag off.
    run(current);
    ASSERT_EQ(decodeCalls_.size(), 1u);
    EXPECT_FALSE(decodeCalls_[0].textWasDeleted);
}

// ---- After the await ------------------------------------------------------------------------------

TEST_F(UpdateCycleTest, ADeferralSchedulesAWaitOnlyOutsideAFollowUp) {
    // There is no preload to wait for in this deferral, so the wait that follows is the shorter
    // one.
    decodeThrows(std::make_exception_ptr(CompletionManager::CompletionGenerationDeferral::preloadAhead(std::nullopt)));
    seedDisplay();
    run(reading("Hello"));
    EXPECT_FALSE(cleared()) << "a deferral hides nothing";
    EXPECT_TRUE(manager->currentCompletionTask.task.value()) << "the wait sits in the completion task";
    EXPECT_EQ(counter(CompletionManager::TelemetryCounters::cycleSkippedForPendingEdits), 1);
    // A deferred cycle has no outcome yet, so it is recorded neither as displayed nor as hidden.
    EXPECT_EQ(hiddenCycles() + displayedCycles(), 0);

    // The first wait is removed so that the check below can only find one that the follow-up put
    // there.
    manager->currentCompletionTask.cancel();
    run(reading("Hello!"), /*followUp=*/true);
    EXPECT_FALSE(manager->currentCompletionTask.task.value()) << "a follow-up never waits twice";
    EXPECT_FALSE(cleared());
}

TEST_F(UpdateCycleTest, TheDeferralWaitsAreThreeHundredAndFiftyMilliseconds) {
    // The argument says whether a preload is already running; the longer wait belongs to that
    // case.
    EXPECT_EQ(UpdateCycle::deferralWaitMs(true), 300.0);
    EXPECT_EQ(UpdateCycle::deferralWaitMs(false), 50.0);
}

TEST_F(UpdateCycleTest, ACancelledOrFailedDecodeClearsAndCountsTheCycleHidden) {
    // Both failures clear the display and count as hidden. The error mark checked at the end is
    // owed to the second one, because a cancellation does not set it.
    for (const std::exception_ptr& error :
         {std::make_exception_ptr(CancellationError()), std::make_exception_ptr(std::runtime_error("engine"))}) {
        seedDisplay();
        sessionOf(*manager).shown.noteCaret(std::nullopt);  // an unchanged field would end before the decode
                                                            // job
        decodeThrows(error);
        run(reading("Hello"));
        EXPECT_TRUE(cleared());
    }
    EXPECT_EQ(hiddenCycles(), 2);
    EXPECT_TRUE(sessionOf(*manager).marks.hasLoggedGenerationError());
}

TEST_F(UpdateCycleTest, ADeclineForThisRunClearsWithoutCountingTheCycle) {
    decodeAnswer_ = [this]() -> Task<DecodeJobResult> {
        // The decline is noted from inside the job, when the latest token is that of the run
        // awaiting it. Noted before the run, it would carry an older token and the cycle would be
        // counted.
        sessionOf(*manager).marks.noteDeclinedBeforeGeneration(manager->latestUpdateCycleToken);
        co_return std::nullopt;
    };
    seedDisplay();
    run(reading("Hello"));
    EXPECT_TRUE(cleared());
    EXPECT_EQ(hiddenCycles(), 0);

    decodeAnswers(std::nullopt);
    // The mark from the first run is still there, but this run has a new token, so its empty
    // answer is recorded as hidden.
    run(reading("Hello!"));
    EXPECT_EQ(hiddenCycles(), 1) << "a decline for another run does not count";
}

TEST_F(UpdateCycleTest, TheTextDrawnAfterTheTypedLine) {
    struct Case {
        const char* name;
        std::string line;  // the result's line
        std::string completion;
        std::string typed;
        std::string after;
        std::string shown;  // "" : nothing shown, the display cleared
        bool oneProgramToken;
    };
    // The second row shows nothing because "Hello wold" does not begin with "Hello wax". In the
    // fourth the typed line has used up the whole suggestion, and in the fifth the lone byte C3 is
    // not a complete character. ", y)" loses the bracket that already stands after the caret, and
    // the cut text becomes one program token.
    const Case cases[] = {
        {"the continuation after the typed bytes", "Hello wor", "ld peace", "Hello worl", "", "d peace", false},
        {"a result that no longer fits", "Hello wor", "ld", "Hello wax", "", "", false},
        {"a blank rest", "Hello", "   ", "Hello", "", "", false},
        {"typed to the result's end", "Hello", " you", "Hello you", "", "", false},
        {"invalid UTF-8 rest", "Caf", "\xC3", "Caf", "", "", false},
        {"the overlap with the text after the caret", "call(me", ")", "call(me", ")", "", false},
        {"a longer overlap is cut", "f(x", ", y)", "f(x", ")", ", y", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seedDisplay();
        // Two rows have text right after the caret; without this note the mid-line gate could stop
        // them before the decode job.
        sessionOf(*manager).field.noteTypingMidLine(true);
        decodeAnswers(pairOf(resultFor(c.line, {c.completion})));
        run(reading(c.typed, c.after));
        if (c.shown.empty()) {
            EXPECT_TRUE(cleared());
            continue;
        }
        EXPECT_EQ(shownText(), c.shown);
        ASSERT_TRUE(sessionOf(*manager).shown.acceptSnapshot());
        const TZS& tokens = sessionOf(*manager).shown.acceptSnapshot()->sourceCompletion.tokenizedString;
        // The accept snapshot's tokens must spell the same text as the display, or accepting would
        // insert something other than what was shown.
        EXPECT_EQ(drawn(tokens), c.shown);
        EXPECT_EQ(tokens.tokens.size() == 1 && tokens.tokens[0].token == -1, c.oneProgramToken);
    }
}

TEST_F(UpdateCycleTest, TheWordsAfterTheCaret) {
    // The stored default lets two words through. An empty or blank line gives an empty string, so
    // the display gets no words made of spaces.
    EXPECT_EQ(UpdateCycle::wordsAfterCaret("over the lazy dog"), "over the");
    EXPECT_EQ(UpdateCycle::wordsAfterCaret(""), "");
    EXPECT_EQ(UpdateCycle::wordsAfterCaret("  "), "");
    PreferenceObserver<std::int64_t>& setting = CompletionManager::wordsAfterCaretCountSetting();
    setting.setValue(1);
    EXPECT_EQ(UpdateCycle::wordsAfterCaret("over the lazy dog"), "over");
    // Zero switches the words off altogether, whatever the line holds.
    setting.setValue(0);
    EXPECT_EQ(UpdateCycle::wordsAfterCaret("over the lazy dog"), "");
    setting.reset();
}

TEST_F(UpdateCycleTest, AServedCorrectionIsDrawnAsItsCorrectedPrefixAndReportedOnce) {
    ACS::ACR correction;
    correction.originalWord = "teh";
    correction.correctedWord = "the";
    correction.correctedPrefix = "the";
    Result result = resultFor("I saw teh", {" cat"});
    result.autocorrect = correction;
    decodeAnswers(pairOf(result));
    // " dog" follows the caret, so the run has to count as typing in the middle of the line to get
    // to the decode job.
    sessionOf(*manager).field.noteTypingMidLine(true);
    run(reading("I saw teh", " dog"));
    // The corrected prefix is shown in place of " cat", the continuation that the same result also
    // carries.
    EXPECT_EQ(shownText(), "the");
    ASSERT_TRUE(sessionOf(*manager).shown.lastAnalyticsShownAutocorrectIdentity());
    // The identity joins both words with a zero byte. The length of 7 is given because a plain
    // string literal would end at that byte, after three characters.
    EXPECT_EQ(*sessionOf(*manager).shown.lastAnalyticsShownAutocorrectIdentity(), std::string("teh\0the", 7));

    // Without a correction the identity goes.
    decodeAnswers(pairOf(resultFor("I saw teh", {" cat"})));
    run(reading("I saw teh"));
    EXPECT_FALSE(sessionOf(*manager).shown.lastAnalyticsShownAutocorrectIdentity());
}

TEST_F(UpdateCycleTest, TheSameDisplayIsNotDispatchedAgainButCountsAsDisplayed) {
    decodeAnswers(pairOf(resultFor("Hello", {" world"})));
    const std::uint64_t epoch = displayEpoch();
    // Both runs are follow-ups because a fresh run over an unchanged field could end before the
    // decode job and would not reach the comparison of displays.
    run(reading("Hello"), /*followUp=*/true);
    EXPECT_EQ(displayEpoch(), epoch + 1) << "dispatched once";
    // The snapshot is removed while the display stays, so the second run meets an unchanged
    // suggestion with its accept record missing.
    SessionPartsTestAccess::replaceAcceptSnapshot(sessionOf(*manager).shown, std::nullopt);
    run(reading("Hello"), /*followUp=*/true);
    EXPECT_EQ(displayEpoch(), epoch + 1) << "not dispatched again";
    EXPECT_EQ(displayedCycles(), 2);
    EXPECT_TRUE(sessionOf(*manager).shown.acceptSnapshot()) << "a missing accept snapshot is filled in";
}

TEST_F(UpdateCycleTest, GoogleDocsWithAnUnchangedCaretRechecksInsteadOfStitching) {
    setApplication("com.google.Chrome", "https://docs.google.com/document/d/1");
    observeField();
    // A remainder a stitch would extend anywhere else.
    allowStitches();
    // The earlier reading has the same caret rectangle as the next one although the text has grown
    // by a space. That equality sends the run to the recheck.
    sessionOf(*manager).shown.noteCaret(reading("Dear"));
    decodeAnswers(pairOf(resultFor("Dear", {" Ann"})));
    run(reading("Dear "));
    const std::uint64_t runs = cycleRuns();
    EXPECT_EQ(stitches(), 0);

    // The recheck is a follow-up once the frame has settled; it schedules nothing after it.
    readings_.push_back(reading("Dear "));
    // The frame does not move on the simulated desktop, so the recheck comes within these 30 ms.
    runtime.advance(std::chrono::milliseconds(30));
    EXPECT_EQ(cycleRuns(), runs + 1);
    // The recheck runs as a follow-up and returns after its display, so a further second brings
    // neither another run nor a stitch.
    runtime.advance(std::chrono::seconds(1));
    EXPECT_EQ(cycleRuns(), runs + 1);
    EXPECT_EQ(stitches(), 0);
}

// The Docs display draws nothing without its window's frame: the suggestion it refused is not
// acceptable, though one shown before it in the same field was.
TEST_F(UpdateCycleTest, ASuggestionTheDocsDisplayRefusedCannotBeAccepted) {
    setApplication("com.google.Chrome", "https://docs.google.com/document/d/1");
    decodeAnswers(pairOf(resultFor("Dear A", {"nn"})));
    run(reading("Dear A"));
    ASSERT_EQ(shownText(), "nn");
    ASSERT_TRUE(sessionOf(*manager).shown.acceptAllowed());

    // From here the field no longer reports its window, so the dispatch of the next suggestion
    // fails where the first one succeeded.
    field_->failRead(NSAccessibilityWindowAttribute, kAXErrorNoValue);
    decodeAnswers(pairOf(resultFor("Dear Ann", {", thanks"})));
    const std::uint64_t epoch = displayEpoch();
    run(reading("Dear Ann"));
    // The run allows accepting before it dispatches, so this checks that the refusal takes the
    // permission back together with both records.
    EXPECT_FALSE(sessionOf(*manager).shown.acceptAllowed());
    EXPECT_EQ(shownText(), "<none>");
    EXPECT_FALSE(sessionOf(*manager).shown.acceptSnapshot());
    EXPECT_EQ(displayEpoch(), epoch + 1) << "the earlier display is hidden, nothing new is drawn";
}

TEST_F(UpdateCycleTest, PendingMutationsWhenTheResultArrivesEndTheRunWithoutShowingOrHiding) {
    decodeAnswer_ = [this]() -> Task<DecodeJobResult> {
        // The session is opened from inside the job, so the run passed its early checks without it
        // and meets the pending edit when it comes back from the await.
        CompletionManager::InsertionSession session;
        session.state.pendingMutations.push_back({});
        sessionOf(*manager).insertion.beginInsertion(session);
        co_return pairOf(resultFor("Hello", {" world"}));
    };
    seedDisplay();
    run(reading("Hello"));
    // The seeded text is still up, so the run neither drew " world" nor cleared what was there; it
    // is counted as skipped instead.
    EXPECT_EQ(shownText(), "seed");
    EXPECT_FALSE(cleared());
    EXPECT_EQ(counter(CompletionManager::TelemetryCounters::cycleSkippedForPendingEdits), 1);
}

TEST_F(UpdateCycleTest, AFinishedInsertionSessionEndsWithTheDisplay) {
    // This session has no text left and no pending edits, so it does not hold the run back and is
    // closed once there is a suggestion to show.
    sessionOf(*manager).insertion.beginInsertion(CompletionManager::InsertionSession{});
    decodeAnswers(pairOf(resultFor("Hello", {" world"})));
    run(reading("Hello"));
    EXPECT_EQ(shownText(), " world");
    EXPECT_FALSE(sessionOf(*manager).insertion.openSession());
    EXPECT_TRUE(sessionOf(*manager).shown.acceptAllowed());
}

}  // namespace
}  // namespace quillet
