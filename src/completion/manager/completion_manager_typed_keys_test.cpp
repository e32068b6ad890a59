// The typed-key stream on the simulated desktop: keys typed on the simulated keyboard reach the
// completion manager's per-key handler through the chosen monitor, the stream and its consumer
// task on CompletionManagerActor; the stops detach, finish and drop what they should.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/cycle/cycle_preference_keys.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/event_tap_keystroke_monitor.h"
#include "completion/manager/global_keystroke_monitor.h"
#include "completion/manager/keyboard_test_support.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "diagnostics/signposts/signposts.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "foundation/installed.h"
#include "platform/concurrency/clock.h"
#include "platform/events/event_routing.h"
#include "platform/events/key_codes.h"
#include "platform/system/os_signposter.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "runtime/completion_manager_actor.h"
#include "telemetry/latency/keystroke_clock.h"
#include "telemetry/latency/latency_telemetry_collector.h"
#include "telemetry/latency/latency_telemetry_test_support.h"

namespace quillet {
namespace {

class TypedKeyStreamTest : public testing_support::KeyboardTest {
protected:
    void SetUp() override {
        KeyboardTest::SetUp();
        manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
        manager->active = true;
    }
    void TearDown() override {
        if (manager) onActor([this] { manager->stopInputEvents(); });
        manager.reset();
        CompletionManager::keystrokeTrackingEnabledSetting().reset();
        CompletionManager::keystrokeMonitorKindSetting().reset();
        Signposts::osSignpostsEnabled().reset();
        Signposts::timelineEnabled().reset();
        CompletionManager::keystrokeMonitorName().withLock([](auto& name) { name.reset(); });
        runtime.runUntilIdle();
        KeyboardTest::TearDown();
    }

    template <class F>
    void onActor(F body) {
        CompletionManagerActor::shared().enqueue(std::move(body));
        runtime.runUntilIdle();
    }
    // The monitoring as the full start begins it, into the session the start made (a start
    // without a stop before it keeps the one there).
    void start() {
        onActor([this] {
            if (!manager->activeSession()) startBareSession(*manager);
            manager->startKeystrokeMonitoring();
        });
    }
    void type(std::string_view text) {
        sim.desktop().keyboard().type(text);
        runtime.runUntilIdle();
    }
    // A digit is a breaking key: the handler marks the expected edits stale, so a key that
    // reached it shows.
    bool breakingKeyReachesHandler() {
        sessionOf(*manager).insertion.noteFieldRead();
        type("1");
        return sessionOf(*manager).insertion.pendingEditsStale();
    }
    std::optional<std::string> monitorName() const { return CompletionManager::keystrokeMonitorName().value(); }

    ScopedRecordingLatencyTelemetry telemetry_;
    std::shared_ptr<CompletionManager> manager;
};

TEST_F(TypedKeyStreamTest, NoSwitchOnMeansNoStreamNoTaskNoMonitor) {
    CompletionManager::keystrokeTrackingEnabledSetting().setValue(false);
    const int taps = EventRouting::tapCount();
    const int monitors = EventRouting::globalMonitorCount();
    start();
    EXPECT_FALSE(sessionOf(*manager).inputEventsContinuation);
    EXPECT_FALSE(sessionOf(*manager).inputEventsTask);
    EXPECT_FALSE(manager->cgInputMonitor);
    EXPECT_FALSE(manager->nsInputMonitor);
    EXPECT_EQ(EventRouting::tapCount(), taps);
    EXPECT_EQ(EventRouting::globalMonitorCount(), monitors);
    EXPECT_FALSE(monitorName());
}

TEST_F(TypedKeyStreamTest, ASignpostSwitchAloneRunsTheStream) {
    CompletionManager::keystrokeTrackingEnabledSetting().setValue(false);
    for (PreferenceObserver<bool>* signpostSwitch : {&Signposts::osSignpostsEnabled(), &Signposts::timelineEnabled()}) {
        signpostSwitch->setValue(true);
        start();
        EXPECT_TRUE(sessionOf(*manager).inputEventsTask);
        // With tracking off the handler stops after the first-keystroke record.
        EXPECT_FALSE(breakingKeyReachesHandler());
        onActor([this] { manager->stopInputEvents(); });
        signpostSwitch->setValue(false);
    }
}

TEST_F(TypedKeyStreamTest, EachKeyLeavesItsTimeForTheTelemetryAndItsNumberInASignpost) {
    const auto signposts = std::make_shared<RecordingSignpostSink>();
    signposts->setRecording(true);
    const ScopedInstall<std::shared_ptr<SignpostSink>> installed(&OSSignposter::install, signposts);
    const auto keyEvents = [&] {
        std::vector<std::string> messages;
        for (const SignpostRecord& record : signposts->records()) {
            if (record.argument && record.argument->starts_with("keyEventStep1")) messages.push_back(*record.argument);
        }
        return messages;
    };

    // Without a signpost switch no key is numbered, but its time is kept.
    start();
    KeystrokeClock::pendingKeyTime().withLock([](auto& time) { time.reset(); });
    type("a");
    EXPECT_EQ(KeystrokeClock::pendingKeyTime().value(), CACurrentMediaTime());
    EXPECT_TRUE(keyEvents().empty());
    onActor([this] { manager->stopKeystrokeInput(); });

    Signposts::osSignpostsEnabled().setValue(true);
    for (const char* kind : {"eventTap", "globalMonitor"}) {
        SCOPED_TRACE(kind);
        signposts->clear();
        CompletionManager::keystrokeMonitorKindSetting().setValue(kind);
        start();  // numbering starts again with every stream
        type("ab");
        const std::string source = kind == std::string("eventTap") ? "\"cg\"" : "\"ns\"";
        EXPECT_EQ(keyEvents(),
                  (std::vector<std::string>{"keyEventStep1 1 " + source + " 0", "keyEventStep1 2 " + source + " 0"}));
        onActor([this] { manager->stopKeystrokeInput(); });
    }
    KeystrokeClock::pendingKeyTime().withLock([](auto& time) { time.reset(); });
}

TEST_F(TypedKeyStreamTest, TheMonitorKindChoosesTheMonitor) {
    struct Case {
        std::optional<std::string> kind;  // none: the default
        bool refuseTaps;
        bool tap;  // the tap in use, else the global monitor
    };
    const Case cases[] = {
        {std::nullopt, false, true},
        {std::string(CompletionManager::kGlobalMonitorKind), false, false},
        {std::string("anything else"), false, true},
        {std::string(""), false, true},
        {std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.value_or("<default>") + (c.refuseTaps ? ", taps refused" : ""));
        if (c.kind) {
            CompletionManager::keystrokeMonitorKindSetting().setValue(*c.kind);
        } else {
            CompletionManager::keystrokeMonitorKindSetting().reset();
        }
        sim.desktop().input().refuseTaps(c.refuseTaps);
        start();
        EXPECT_EQ(manager->cgInputMonitor != nullptr, c.tap);
        EXPECT_EQ(manager->nsInputMonitor != nullptr, !c.tap);
        EXPECT_EQ(monitorName(),
                  std::string(c.tap ? CompletionManager::kEventTapName : CompletionManager::kGlobalMonitorName));
        EXPECT_TRUE(breakingKeyReachesHandler());
        onActor([this] { manager->stopInputEvents(); });
    }
}

TEST_F(TypedKeyStreamTest, TheFieldStopDetachesTheMonitorsAndTheNextStartReusesThem) {
    for (const std::string& kind : {std::string("eventTap"), std::string(CompletionManager::kGlobalMonitorKind)}) {
        SCOPED_TRACE(kind);
        CompletionManager::keystrokeMonitorKindSetting().setValue(kind);
        start();
        const std::shared_ptr<CFM> tap = manager->cgInputMonitor;
        const std::shared_ptr<NFM> monitor = manager->nsInputMonitor;
        const std::optional<AsyncStream<FTK>> stream = sessionOf(*manager).inputEventsContinuation;
        const std::optional<TaskHandle<void>> consumer = sessionOf(*manager).inputEventsTask;
        ASSERT_TRUE(stream && consumer);

        onActor([this] { manager->stopKeystrokeInput(); });
        EXPECT_TRUE(stream->isFinished());
        EXPECT_TRUE(consumer->isFinished());
        EXPECT_FALSE(sessionOf(*manager).inputEventsContinuation);
        EXPECT_FALSE(sessionOf(*manager).inputEventsTask);
        EXPECT_EQ(manager->cgInputMonitor, tap) << "kept for the next start";
        EXPECT_EQ(manager->nsInputMonitor, monitor);
        if (tap) {
            EXPECT_FALSE(tap->wantsEnabled());
        }
        EXPECT_FALSE(breakingKeyReachesHandler());

        start();
        EXPECT_EQ(manager->cgInputMonitor, tap);
        EXPECT_EQ(manager->nsInputMonitor, monitor);
        EXPECT_TRUE(breakingKeyReachesHandler());
        onActor([this] { manager->stopInputEvents(); });
    }
}

TEST_F(TypedKeyStreamTest, AStartWithoutAStopBeforeItEndsTheOldConsumer) {
    start();
    const std::optional<TaskHandle<void>> first = sessionOf(*manager).inputEventsTask;
    start();
    ASSERT_TRUE(first && sessionOf(*manager).inputEventsTask);
    EXPECT_TRUE(first->isFinished());
    EXPECT_FALSE(sessionOf(*manager).inputEventsTask->isFinished());
    EXPECT_TRUE(breakingKeyReachesHandler());
}

TEST_F(TypedKeyStreamTest, StopInputEventsInvalidatesTheTapAndDropsBothMonitors) {
    const int taps = EventRouting::tapCount();
    start();
    ASSERT_TRUE(manager->cgInputMonitor);
    EXPECT_EQ(EventRouting::tapCount(), taps + 1);
    const std::shared_ptr<CFM> tap = manager->cgInputMonitor;
    onActor([this] { manager->stopInputEvents(); });
    EXPECT_FALSE(manager->cgInputMonitor);
    EXPECT_FALSE(manager->nsInputMonitor);
    EXPECT_FALSE(tap->tap());
    EXPECT_EQ(EventRouting::tapCount(), taps);
    EXPECT_FALSE(breakingKeyReachesHandler());
}

TEST_F(TypedKeyStreamTest, AManagerLetGoEndsTheConsumerAndDropsQueuedKeys) {
    for (const bool keysQueued : {true, false}) {
        SCOPED_TRACE(keysQueued ? "keys queued" : "no key queued");
        if (!manager) {
            manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
            manager->active = true;
        }
        start();
        const std::optional<TaskHandle<void>> consumer = sessionOf(*manager).inputEventsTask;
        const std::optional<AsyncStream<FTK>> stream = sessionOf(*manager).inputEventsContinuation;
        ASSERT_TRUE(consumer && stream);
        if (keysQueued) {
            (void)stream->yield(FTK{"1", 18, false, 0, FTK::Source::cgTap});
            (void)stream->yield(FTK{"2", 19, false, 0, FTK::Source::cgTap});
        }
        const std::weak_ptr<CompletionManager> weak = manager;
        manager.reset();
        runtime.runUntilIdle();
        EXPECT_TRUE(weak.expired());
        EXPECT_TRUE(consumer->isFinished());
    }
}

// ---- Per-key handling ---------------------------------------------------------------------

using Outcome = CompletionManager::InFlightDecode::Outcome;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TZS tokensOf(std::string_view text) {
    TZS tokens;
    if (!text.empty()) tokens.tokens.push_back(TWP{1, bytesOf(text), std::nullopt, std::nullopt});
    return tokens;
}

// A field that reads "Say " with the caret at its end, observed by the manager, and the stream on.
class TypedKeyHandlingTest : public TypedKeyStreamTest {
protected:
    void SetUp() override {
        TypedKeyStreamTest::SetUp();
        observeField();
        freshLine("Say ");
        start();
    }
    void TearDown() override {
        if (manager && sessionOf(*manager).decode.running()) sessionOf(*manager).decode.running()->task.cancel();
        MainAppPreferences::sharedInstance().removeValue(ShortcutPreferenceKeys::acceptFullCompletionShortcutKey);
        CompletionManager::dismissSuggestionOnDivergentKeySetting().reset();
        CompletionManager::keyTriggeredDecodeDelayMsSetting().reset();
        TypedKeyStreamTest::TearDown();
    }

    void observeField() {
        manager->active = true;
        manager->context.withLock([](auto& held) { held = PromptCoordinator::Context{}; });
        manager->_observedUIElement.withLock([this](auto& holder) { holder.setValue(field->element()); });
    }
    // The field set to `text`, read, and nothing expected of it.
    void freshLine(const std::string& text) {
        field->text()->setText(text);
        runtime.runUntilIdle();
        SessionPartsTestAccess::expectEdits(sessionOf(*manager).insertion, {});
        sessionOf(*manager).insertion.noteFieldRead();
        sessionOf(*manager).decode.cancel();
        sessionOf(*manager).decode.dropStaged();
        SessionPartsTestAccess::drawDisplay(sessionOf(*manager).shown, std::nullopt);
        readField();
        telemetry_.collector->clear();
    }
    // What the update cycle does with a fresh read of the field: type-through, then the snapshot kept.
    void readField() {
        onActor([this] {
            const std::optional<CursorAttributes> snapshot =
                buildCursorAttributes(field->element(), "com.apple.TextEdit", false);
            manager->typeThrough(snapshot);
            sessionOf(*manager).shown.noteCaret(snapshot);
        });
    }

    std::vector<std::string> expectedLines() const {
        std::vector<std::string> lines;
        for (const IRC::EM& edit : sessionOf(*manager).insertion.pendingEdits())
            lines.push_back(edit.baseLastLine + edit.insertedText);
        return lines;
    }
    // The keystrokes that hid the suggestion, as each one counts itself.
    int hides() const {
        std::int64_t count = 0;
        for (const auto& record : telemetry_.collector->calls().records) {
            if (const auto found = record.applied.counters.find(std::string(HideReasons::keystrokeHideCounter));
                found != record.applied.counters.end())
                count += found->second;
        }
        return static_cast<int>(count);
    }

    static CompletionManager::SR staged(std::string_view line, const std::vector<std::string_view>& completions,
                                        bool anchored) {
        CompletionManager::SR result;
        result.result.userInputLastLine = bytesOf(line);
        for (std::string_view completion : completions) result.result.completions.push_back({tokensOf(completion)});
        result.anchorConfirmed = anchored;
        return result;
    }
    // A job still waiting for its prompt.
    static CompletionManager::InFlightDecode job(std::string_view line, bool anchored) {
        TaskHandle<Outcome> task = Task<Outcome>::spawn(CompletionManagerActor::shared(), []() -> Task<Outcome> {
            co_await sleepFor(std::chrono::hours(1));
            co_return Outcome{std::optional<std::vector<TZS>>{}};
        });
        return CompletionManager::InFlightDecode{
            UUID::random(), std::string(line), std::string(line), bytesOf(line), anchored, std::move(task), nullptr};
    }
};

TEST_F(TypedKeyHandlingTest, WordKeysAtTheEndOfTheLineBecomeExpectedEditsThatTheNextReadConfirms) {
    type("hel");
    ASSERT_EQ(fieldText(), "Say hel");
    EXPECT_EQ(expectedLines(), (std::vector<std::string>{"Say h", "Say he", "Say hel"}));
    for (const IRC::EM& edit : sessionOf(*manager).insertion.pendingEdits()) EXPECT_EQ(edit.backspaceCount, 0);
    // One job, for the first key: the later keys only extend its line.
    ASSERT_TRUE(sessionOf(*manager).decode.running());
    EXPECT_EQ(sessionOf(*manager).decode.running()->line, "Say h");
    EXPECT_EQ(sessionOf(*manager).decode.running()->input, "Say h");
    EXPECT_EQ(sessionOf(*manager).decode.running()->userInputLastLine, bytesOf("Say h"));
    EXPECT_FALSE(sessionOf(*manager).decode.running()->anchorConfirmed);

    readField();
    EXPECT_TRUE(sessionOf(*manager).insertion.pendingEdits().empty());
    EXPECT_FALSE(sessionOf(*manager).insertion.pendingEditsStale());
    type(" ");
    EXPECT_EQ(expectedLines(), (std::vector<std::string>{"Say hel "}));
}

TEST_F(TypedKeyHandlingTest, TheFirstKeyTakesTheFirstKeystrokeRecordEvenWithTrackingOff) {
    for (const bool tracking : {true, false}) {
        SCOPED_TRACE(tracking ? "tracking on" : "tracking off");
        CompletionManager::keystrokeTrackingEnabledSetting().setValue(tracking);
        sessionOf(*manager).marks.awaitFirstKeystroke({0.0, std::string("none")});
        type("h");
        EXPECT_FALSE(sessionOf(*manager).marks.firstKeystrokeTelemetry());
        CompletionManager::keystrokeTrackingEnabledSetting().reset();
        freshLine("Say ");
    }
}

TEST_F(TypedKeyHandlingTest, TheKeyPathsDebugEntriesCarryNoText) {
    const testing_support::LogLines log(LogLevel::debug);
    CompletionManager::verboseCompletionLogSetting().setValue(true);
    Signposts::cycleDurationEnabled().setValue(true);
    // Word keys, a breaking key, then a word key while the edits are stale.
    type("wo1d");
    CompletionManager::verboseCompletionLogSetting().reset();
    Signposts::cycleDurationEnabled().reset();
    const std::vector<std::string> lines = log.containing("");
    EXPECT_GE(lines.size(), 4u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("wo"), std::string::npos) << line;
        EXPECT_EQ(line.find("Say"), std::string::npos) << line;
    }
}

TEST_F(TypedKeyHandlingTest, AcceptKeysAreLeftToTheShortcuts) {
    MainAppPreferences::sharedInstance().setData(Shortcut(kVK_ANSI_A, 0).archive(),
                                                 ShortcutPreferenceKeys::acceptFullCompletionShortcutKey);
    struct Case {
        const char* name;
        bool canInsert;
        bool insertionSession;
        const char* typed;
        bool handled;
    };
    const Case cases[] = {
        {"a suggestion can be inserted", true, false, "a", false},
        {"an insertion session is open", false, true, "a", false},
        {"an indexed accept key", true, false, "1", false},
        {"nothing to accept", false, false, "a", true},
        {"a key that accepts nothing", true, false, "b", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshLine("Say ");
        if (c.canInsert) {
            sessionOf(*manager).shown.allowAccept();
        } else {
            sessionOf(*manager).shown.withdrawAccept();
        }
        if (c.insertionSession) {
            sessionOf(*manager).insertion.beginInsertion(CompletionManager::InsertionSession{});
        } else {
            sessionOf(*manager).insertion.endInsertion();
        }
        type(c.typed);
        EXPECT_EQ(
            !sessionOf(*manager).insertion.pendingEdits().empty() || sessionOf(*manager).insertion.pendingEditsStale(),
            c.handled);
    }
}

TEST_F(TypedKeyHandlingTest, AKeyThatIsNoASCIILetterOrSpaceDropsWhatWasPredicted) {
    for (const char* key : {"é", "1", ".", "-"}) {
        for (const bool anchored : {false, true}) {
            SCOPED_TRACE(std::string(key) + (anchored ? " anchored" : " unanchored"));
            freshLine("Say ");
            type("h");
            ASSERT_FALSE(sessionOf(*manager).insertion.pendingEdits().empty());
            sessionOf(*manager).decode.running()->task.cancel();
            sessionOf(*manager).decode.stage(staged("Say h", {"ello"}, anchored));
            sessionOf(*manager).decode.start(job("Say h", anchored));
            const TaskHandle<Outcome> running = sessionOf(*manager).decode.running()->task;
            manager->latestInput->withLock([](auto& latest) { latest = bytesOf("Say h"); });

            type(key);
            EXPECT_TRUE(sessionOf(*manager).insertion.pendingEdits().empty());
            EXPECT_TRUE(sessionOf(*manager).insertion.pendingEditsStale());
            EXPECT_EQ(sessionOf(*manager).decode.running().has_value(), anchored);
            EXPECT_EQ(running.isCancelled(), !anchored);
            EXPECT_EQ(sessionOf(*manager).decode.staged().has_value(), anchored);
            EXPECT_FALSE(manager->latestInput->value());

            // Later letters add nothing until the field has been read again.
            type("x");
            EXPECT_TRUE(sessionOf(*manager).insertion.pendingEdits().empty());
            readField();
            EXPECT_FALSE(sessionOf(*manager).insertion.pendingEditsStale());
            type("y");
            EXPECT_EQ(sessionOf(*manager).insertion.pendingEdits().size(), 1u);
        }
    }
}

TEST_F(TypedKeyHandlingTest, AWordKeyWhileTheProgramsOwnInsertionIsConfirmedResets) {
    CompletionManager::InsertionSession insertion;
    insertion.state.pendingMutations.push_back(IRC::EM{"Say ", 0, "hello", Date::now()});
    sessionOf(*manager).insertion.beginInsertion(std::move(insertion));
    type("h");
    EXPECT_TRUE(sessionOf(*manager).insertion.pendingEdits().empty());
    EXPECT_TRUE(sessionOf(*manager).insertion.pendingEditsStale());
}

TEST_F(TypedKeyHandlingTest, AKeyAwayFromTheEndOfTheLineOrOfAKnownFieldChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(CompletionManager&)> arrange;
    };
    const Case cases[] = {
        {"caret mid-line",
         [](CompletionManager& m) {
             CursorAttributes midLine = *sessionOf(m).shown.caretSnapshot();
             midLine.isAtEndOfLine = false;
             sessionOf(m).shown.noteCaret(midLine);
         }},
        {"no snapshot", [](CompletionManager& m) { sessionOf(m).shown.noteCaret(std::nullopt); }},
        {"no context", [](CompletionManager& m) { m.context.withLock([](auto& held) { held.reset(); }); }},
        {"no field",
         [](CompletionManager& m) {
             m._observedUIElement.withLock([](auto& holder) { holder.setValue(std::nullopt); });
         }},
        {"inactive", [](CompletionManager& m) { m.active = false; }},
        {"tracking off",
         [](CompletionManager&) { CompletionManager::keystrokeTrackingEnabledSetting().setValue(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshLine("Say ");
        c.arrange(*manager);
        type("h");
        EXPECT_TRUE(sessionOf(*manager).insertion.pendingEdits().empty());
        EXPECT_FALSE(sessionOf(*manager).insertion.pendingEditsStale());
        EXPECT_FALSE(sessionOf(*manager).decode.running());
        CompletionManager::keystrokeTrackingEnabledSetting().reset();
        observeField();
    }
}

TEST_F(TypedKeyHandlingTest, LatestInputOnlyGrowsByTheTypedKey) {
    struct Case {
        std::optional<std::string> before;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt}, {"Say hel", "Say hell"},
        {"Say h", "Say hell"},        {"Say hell", "Say hell"},  // not strictly extended
        {"Other", "Other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.value_or("<none>"));
        freshLine("Say hel");
        manager->latestInput->withLock(
            [&](auto& latest) { latest = c.before ? std::optional<Bytes>(bytesOf(*c.before)) : std::nullopt; });
        type("l");
        EXPECT_EQ(manager->latestInput->value(), c.after ? std::optional<Bytes>(bytesOf(*c.after)) : std::nullopt);
    }
}

TEST_F(TypedKeyHandlingTest, AStagedResultStaysWhileACompletionStillFitsTheTypedLine) {
    struct Case {
        const char* name;
        const char* stagedLine;
        std::vector<std::string_view> completions;
        bool anchored;
        bool kept;
        bool decodeStarted;
    };
    const Case cases[] = {
        {"the first completion goes on with the key", "Say hel", {"lo"}, false, true, false},
        {"a later completion goes on with it", "Say hel", {"p", "lo"}, false, true, false},
        {"no completion fits", "Say hel", {"p"}, false, false, true},
        {"no completion fits, anchored", "Say hel", {"p"}, true, true, true},
        {"no completions at all", "Say hel", {}, false, false, true},
        {"an empty completion of the same line", "Say hell", {""}, false, true, false},
        {"the staged line is ahead of the typed one", "Say hello", {" there"}, false, true, false},
        {"the staged line went elsewhere", "Say hex", {"agon"}, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshLine("Say hel");
        sessionOf(*manager).decode.stage(staged(c.stagedLine, c.completions, c.anchored));
        type("l");
        EXPECT_EQ(sessionOf(*manager).decode.staged().has_value(), c.kept);
        EXPECT_EQ(sessionOf(*manager).decode.running().has_value(), c.decodeStarted);
        if (c.decodeStarted && sessionOf(*manager).decode.running()) {
            EXPECT_EQ(sessionOf(*manager).decode.running()->line, "Say hell");
        }
    }
}

TEST_F(TypedKeyHandlingTest, ARunningJobStaysWhileItsLineFitsAndAnchoredJobsSurvive) {
    struct Case {
        const char* jobLine;
        bool anchored;
        bool replaced;
    };
    const Case cases[] = {
        {"Say hel", false, false},    // the key extends its line
        {"Say hell", false, false},   // equal
        {"Say hello", false, false},  // the typed line is shorter
        {"Say hex", false, true},     // diverged
        {"Say hex", true, false},     // diverged but anchored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.jobLine) + (c.anchored ? " anchored" : ""));
        freshLine("Say hel");
        sessionOf(*manager).decode.start(job(c.jobLine, c.anchored));
        const TaskHandle<Outcome> running = sessionOf(*manager).decode.running()->task;
        type("l");
        ASSERT_TRUE(sessionOf(*manager).decode.running());
        EXPECT_EQ(running.isCancelled(), c.replaced);
        EXPECT_EQ(sessionOf(*manager).decode.running()->line, c.replaced ? "Say hell" : c.jobLine);
        running.cancel();
    }
}

TEST_F(TypedKeyHandlingTest, AShownSuggestionSurvivesKeysThatTypeThroughItAndADivergentKeyHidesIt) {
    struct Case {
        const char* completion;
        const char* typed;
        bool dismissOnDivergentKey;
        bool keptEverything;  // neither the staged result nor the job was looked at
        int hides;
    };
    const Case cases[] = {
        {" world", " ", true, true, 0},
        {" world", "x", true, false, 1},
        {" world", "x", false, false, 0},
        {" ", " ", true, false, 0},  // typed in full: the cycle needs a new result
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.completion) + "|" + c.typed + (c.dismissOnDivergentKey ? "" : ", dismissing off"));
        freshLine("hello");
        CompletionManager::dismissSuggestionOnDivergentKeySetting().setValue(c.dismissOnDivergentKey);
        SessionPartsTestAccess::drawDisplay(
            sessionOf(*manager).shown, CompletionManager::PreviousDisplay{"hello", c.completion, {}, std::nullopt});
        type(c.typed);
        EXPECT_EQ(hides(), c.hides);
        EXPECT_EQ(sessionOf(*manager).decode.running().has_value(), !c.keptEverything);
        EXPECT_EQ(sessionOf(*manager).insertion.pendingEdits().size(), 1u) << "the edit is expected either way";
    }
}

TEST_F(TypedKeyHandlingTest, AShownAutocorrectionIsHeldAgainstTheLineAsTyped) {
    // "Say he" shown with "he" corrected: the line as typed is the line before the word and
    // the original word, "Say helo".
    struct Case {
        const char* name;
        Bytes lineBeforeWord;
        const char* typed;
        int hides;
    };
    const Case cases[] = {
        {"on with the original word", bytesOf("Say "), "l", 0},
        {"away from it", bytesOf("Say "), "x", 1},
        {"the line before the word taken from the display", Bytes{}, "l", 0},
        {"a line before the word that is no UTF-8 counts as empty", Bytes{0xff}, "l", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshLine("Say he");
        ACS::ACR correction;
        correction.originalWord = "helo";
        correction.correctedWord = "hello";
        correction.backspaceCount = 2;
        correction.lineBeforeWord = c.lineBeforeWord;
        SessionPartsTestAccess::drawDisplay(sessionOf(*manager).shown,
                                            CompletionManager::PreviousDisplay{"Say he", "llo", {}, correction});
        type(c.typed);
        EXPECT_EQ(hides(), c.hides);
    }
}

TEST_F(TypedKeyHandlingTest, AKeyTriggeredJobTakesTheWholeTextBeforeTheCaret) {
    freshLine("Dear Ann,\nSay ");
    type("hi");
    ASSERT_TRUE(sessionOf(*manager).decode.running());
    EXPECT_EQ(sessionOf(*manager).decode.running()->input, "Dear Ann,\nSay h");
    EXPECT_EQ(sessionOf(*manager).decode.running()->line, "Say h");
    EXPECT_EQ(expectedLines(), (std::vector<std::string>{"Say h", "Say hi"}));
}

TEST_F(TypedKeyHandlingTest, TheStopDropsTheStagedResultEvenAnchoredAndKeepsAnAnchoredJob) {
    for (const bool anchored : {false, true}) {
        SCOPED_TRACE(anchored ? "anchored" : "unanchored");
        freshLine("Say ");
        type("h");
        sessionOf(*manager).decode.running()->task.cancel();
        sessionOf(*manager).decode.stage(staged("Say h", {"ello"}, anchored));
        sessionOf(*manager).decode.start(job("Say h", anchored));
        const TaskHandle<Outcome> running = sessionOf(*manager).decode.running()->task;
        onActor([this] { manager->stopInputEvents(); });
        EXPECT_FALSE(sessionOf(*manager).decode.staged());
        EXPECT_TRUE(sessionOf(*manager).insertion.pendingEdits().empty());
        EXPECT_FALSE(sessionOf(*manager).insertion.pendingEditsStale());
        EXPECT_EQ(sessionOf(*manager).decode.running().has_value(), anchored);
        EXPECT_EQ(running.isCancelled(), !anchored);
        running.cancel();
        start();
    }
}

}  // namespace
}  // namespace quillet
