#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/acceptance/insertion_settings.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "foundation/installed.h"
#include "foundation/text/unicode.h"
#include "platform/appkit/ns_pasteboard.h"
#include "platform/events/key_codes.h"
#include "platform/sim/sim_test.h"
#include "runtime/completion_manager_actor.h"
#include "storage/overrides/app_overrides_store.h"
#include "telemetry/latency/latency_telemetry_test_support.h"
#include "telemetry/statistics/completion_stats_repository.h"

namespace quillet {
namespace {

constexpr const char* kEditor = "com.example.editor";
using Session = CompletionManager::InsertionSession;

class RecordingStats final : public CompletionStatsRepository {
public:
    RecordingStats() : CompletionStatsRepository({}) {}
    void recordAcceptedCompletion(std::string_view text, bool isLong) override {
        recorded.emplace_back(std::string(text), isLong);
    }
    std::vector<std::pair<std::string, bool>> recorded;
};

class InsertionTestBase : public sim::SimTest {
protected:
    void SetUp() override {
        editor = &sim.desktop().launch({.bundleIdentifier = kEditor, .name = "Editor"});
        field = &editor->addWindow({.title = "Doc", .frame = {{100, 100}, {600, 400}}})
                     .addTextArea({.frame = CGRect{{120, 150}, {560, 300}}, .text = ""});
        mail = &sim.desktop().launch({.bundleIdentifier = "com.apple.mail", .name = "Mail"});
        mailField = &mail->addWindow({.title = "Reply", .frame = {{700, 100}, {400, 400}}})
                         .addTextArea({.frame = CGRect{{720, 150}, {360, 300}}, .text = ""});
        mail->focus(*mailField);
        sim.desktop().activate(*editor);
        editor->focus(*field);
        sim.desktop().keyboard().setLayout("com.apple.keylayout.US");
        runtime.runUntilIdle();
        sim.desktop().clearPostedEvents();
        manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    }
    void TearDown() override {
        onActor([&] { sessionOf(*manager).insertion.stopInsertionPoll(); });
        manager.reset();
        runtime.runUntilIdle();
        AppOverridesStore::shared().deleteOverrides(std::string("app:") + kEditor);
        InsertionSettings::pendingEditTimeout().reset();
        InsertionSettings::stringInjectionDelay().reset();
    }

    template <class F>
    void onActor(F body) {
        CompletionManagerActor::shared().enqueue(std::move(body));
        runtime.runUntilIdle();
    }

    InsertionTarget target(std::optional<std::int32_t> pid) const { return {pid, kEditor, std::nullopt, false}; }

    std::string fieldText(sim::SimElement& element) {
        runtime.runUntilIdle();
        return element.text()->text();
    }

    sim::SimApp* editor = nullptr;
    sim::SimApp* mail = nullptr;
    sim::SimElement* field = nullptr;
    sim::SimElement* mailField = nullptr;
    std::shared_ptr<CompletionManager> manager;
};

// ---- Reconciliation ------------------------------------------------------------------------------

class ReconcilePendingEditsTest : public InsertionTestBase {
protected:
    // The result and the session it leaves.
    struct Outcome {
        bool settling = false;
        std::optional<IRC::SessionState> state;
    };
    Outcome reconcile(std::optional<IRC::SessionState> before, const std::optional<std::string>& observed,
                      const std::optional<std::string>& bundle = kEditor) {
        Outcome outcome;
        onActor([&] {
            sessionOf(*manager).field.noteApplication(bundle);
            if (before) {
                sessionOf(*manager).insertion.beginInsertion(Session{*before, target(editor->pid()), std::nullopt});
            } else {
                sessionOf(*manager).insertion.endInsertion();
            }
            std::optional<CursorAttributes> caret;
            if (observed) {
                caret.emplace();
                caret->textUpToCursorSanitized = "earlier lines\n" + *observed;
                caret->textUpToCursorSanitizedLastLine = *observed;
                // A terminal's field is its whole page before the caret.
                if (bundle && CursorAttributes::terminalBundleIdentifiers().contains(*bundle)) {
                    caret->textUpToCursorSanitized = *observed;
                }
            }
            outcome.settling = manager->reconcilePendingEdits(caret);
            if (sessionOf(*manager).insertion.openSession())
                outcome.state = sessionOf(*manager).insertion.openSession()->state;
        });
        return outcome;
    }

    IRC::EM edit(std::string base, std::int64_t deletions, std::string inserted, double secondsAgo = 0) const {
        return {std::move(base), deletions, std::move(inserted), Date{Date::now().timeIntervalSince1970 - secondsAgo}};
    }
};

TEST_F(ReconcilePendingEditsTest, TheFieldConfirmsExtendsOrDropsTheSession) {
    const IRC::SessionState typing{"ld again", {}, "Hello wor"};
    const IRC::SessionState terminalTyping{"mit -m", {}, "$ git com"};
    const IRC::SessionState listing{"  -la", {}, "$ ls"};
    const IRC::EM correction = edit("I liek", 4, "like this");
    auto pending = [](std::string remaining, std::vector<IRC::EM> edits) {
        return IRC::SessionState::init(std::move(remaining), std::move(edits));
    };
    const auto twoWords = pending("", {edit("I am", 0, " going"), edit("I am going", 0, " to")});
    struct Case {
        const char* name;
        std::optional<IRC::SessionState> before;
        std::optional<std::string> observed;
        std::optional<std::string> bundle;
        bool settling;
        std::optional<IRC::SessionState> after;
    };
    const std::string terminal = "com.apple.Terminal";
    const Case cases[] = {
        {"no session", std::nullopt, "anything", kEditor, false, std::nullopt},
        {"type-through of one character", typing, "Hello worl", kEditor, false,
         IRC::SessionState{"d again", {}, "Hello worl"}},
        {"the rest used up", typing, "Hello world again", kEditor, false, std::nullopt},
        {"typed text departs from the rest", typing, "Hello worx", kEditor, false, std::nullopt},
        {"the reference line as it was", typing, "Hello wor", kEditor, false, typing},
        {"no snapshot without pending edits", typing, std::nullopt, kEditor, false, typing},
        {"the correction applied", pending("", {correction}), "I like this", kEditor, false, std::nullopt},
        {"applied with a space of the field's own", pending("", {correction}), "I  like this", kEditor, false,
         std::nullopt},
        {"applied with text still to come", pending(" now", {correction}), "I like this", kEditor, false,
         IRC::SessionState{" now", {}, "I like this"}},
        {"extended", pending(" now", {correction}), "I like this!", kEditor, false, std::nullopt},
        {"deletions under way", pending("", {correction}), "I li", kEditor, true, pending("", {correction})},
        {"the last deletion", pending("", {correction}), "I l", kEditor, true, pending("", {correction})},
        {"insertion under way", pending("", {correction}), "I like th", kEditor, true, pending("", {correction})},
        {"the untouched base", pending("", {correction}), "I liek", kEditor, true, pending("", {correction})},
        {"something else while fresh", pending("", {correction}), "Dear", kEditor, true, pending("", {correction})},
        {"no snapshot while fresh", pending("", {correction}), std::nullopt, kEditor, true, pending("", {correction})},
        {"the first of two edits confirmed", twoWords, "I am going", kEditor, true,
         IRC::SessionState{"", {twoWords.pendingMutations[1]}, "I am going to"}},
        {"a terminal redrew the line with other spacing", terminalTyping, "$  git commit", terminal, false,
         IRC::SessionState{"-m", {}, "$  git commit"}},
        {"a terminal line that departs", terminalTyping, "$ git cox", terminal, false, std::nullopt},
        {"whitespace only as far as the line ends in it", listing, "$  ls ", terminal, false,
         IRC::SessionState{" -la", {}, "$  ls "}},
        {"two trailing spaces take both", listing, "$  ls  ", terminal, false, IRC::SessionState{"-la", {}, "$  ls  "}},
        {"the same redraw outside a terminal ends the session", terminalTyping, "$  git commit", kEditor, false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        const Outcome outcome = reconcile(c.before, c.observed, c.bundle);
        EXPECT_EQ(outcome.settling, c.settling) << c.name;
        EXPECT_EQ(outcome.state, c.after) << c.name;
    }
}

TEST_F(ReconcilePendingEditsTest, PendingEditsWaitUntilTheTimeOutCountedFromTheOldest) {
    struct Case {
        const char* name;
        double timeout;
        double secondsAgo;
        std::optional<std::string> observed;
        bool settling;
    };
    const Case cases[] = {
        {"exactly the time-out is still fresh", 1.0, 1.0, "I li", true},
        {"past the time-out", 1.0, 1.001, "I li", false},
        {"no snapshot past the time-out", 1.0, 1.5, std::nullopt, false},
        {"a longer time-out", 3.0, 2.5, "I like th", true},
    };
    for (const Case& c : cases) {
        InsertionSettings::pendingEditTimeout().setValue(c.timeout);
        const auto before = IRC::SessionState::init("", {edit("I liek", 4, "like this", c.secondsAgo)});
        const Outcome outcome = reconcile(before, c.observed);
        EXPECT_EQ(outcome.settling, c.settling) << c.name;
        EXPECT_EQ(outcome.state.has_value(), c.settling) << c.name << ": a stale session is cleared";
    }

    // After a partial confirmation the next edit's own commit time counts.
    InsertionSettings::pendingEditTimeout().reset();
    const auto two = IRC::SessionState::init("", {edit("I am", 0, " going", 5), edit("I am going", 0, " to", 0.5)});
    EXPECT_TRUE(reconcile(two, "I am going").settling);
    onActor([&] { EXPECT_TRUE(manager->reconcilePendingEdits(std::nullopt)) << "the second edit is 0.5 s old"; });
}

TEST_F(ReconcilePendingEditsTest, ThePollRerunsTheCycleOnceTheTimeOutHasPassed) {
    const AXUIElement element = field->element();
    std::uint64_t runs = 0;
    const auto session = IRC::SessionState::init("", {edit("I liek", 4, "like this")});
    onActor([&] {
        sessionOf(*manager).insertion.beginInsertion(Session{session, target(editor->pid()), std::nullopt});
        manager->startInsertionPoll(element);
    });
    runs = manager->updateCycleRunCount;
    runtime.advance(fromSeconds(1.04));
    EXPECT_EQ(manager->updateCycleRunCount, runs);
    runtime.advance(fromSeconds(0.01));
    EXPECT_EQ(manager->updateCycleRunCount, runs + 1);

    // Without pending edits by then, the poll does nothing.
    runs = manager->updateCycleRunCount;
    onActor([&] {
        manager->startInsertionPoll(element);
        SessionPartsTestAccess::insertedState(sessionOf(*manager).insertion).pendingMutations.clear();
    });
    runtime.advance(fromSeconds(2));
    EXPECT_EQ(manager->updateCycleRunCount, runs);
}

TEST_F(ReconcilePendingEditsTest, AConfirmationRestartsThePollAndASettledFieldStopsIt) {
    const AXUIElement element = field->element();
    std::uint64_t runs = 0;
    onActor([&] { manager->_observedUIElement.withLock([&](auto& holder) { holder.setValue(element); }); });
    const auto two = IRC::SessionState::init("", {edit("I am", 0, " going"), edit("I am going", 0, " to")});
    onActor([&] {
        sessionOf(*manager).insertion.beginInsertion(Session{two, target(editor->pid()), std::nullopt});
        manager->startInsertionPoll(element);
    });
    runtime.advance(fromSeconds(0.5));
    runs = manager->updateCycleRunCount;
    // The first edit shows: the poll starts again from now.
    EXPECT_TRUE(reconcile(sessionOf(*manager).insertion.openSession()->state, "I am going").settling);
    runtime.advance(fromSeconds(1.0));
    EXPECT_EQ(manager->updateCycleRunCount, runs) << "the first poll was replaced";
    runtime.advance(fromSeconds(0.05));
    EXPECT_EQ(manager->updateCycleRunCount, runs + 1);

    // Every edit shows: the poll is cancelled.
    runs = manager->updateCycleRunCount;
    onActor([&] { manager->startInsertionPoll(element); });
    EXPECT_FALSE(reconcile(sessionOf(*manager).insertion.openSession()->state, "I am going to").settling);
    runtime.advance(fromSeconds(2));
    EXPECT_EQ(manager->updateCycleRunCount, runs);
    onActor([&] { EXPECT_FALSE(sessionOf(*manager).insertion.insertionPollTask().task.value().has_value()); });
}

TEST_F(ReconcilePendingEditsTest, ALaterReadConfirmsWhatWasInserted) {
    // The accept's view of one insertion: an edit committed, the text typed into the field, and
    // the next cycle's read of the field.
    field->text()->setText("I liek");
    runtime.runUntilIdle();
    const auto session = IRC::SessionState::init(" now", {edit("I liek", 4, "like this")});
    onActor([&] {
        sessionOf(*manager).field.noteApplication(kEditor);
        sessionOf(*manager).insertion.beginInsertion(Session{session, target(editor->pid()), std::nullopt});
    });
    const auto task = CompletionManager::correctingInsertionTask(manager, std::nullopt, 4, target(editor->pid()),
                                                                 "like this", false, false, 0);
    runtime.runUntilIdle();
    ASSERT_TRUE(task.isFinished());
    EXPECT_EQ(fieldText(*field), "I like this");
    CursorAttributes read;
    read.textUpToCursorSanitizedLastLine = field->text()->text();
    onActor([&] {
        EXPECT_FALSE(manager->reconcilePendingEdits(read));
        ASSERT_TRUE(sessionOf(*manager).insertion.openSession());
        EXPECT_EQ(sessionOf(*manager).insertion.openSession()->state, (IRC::SessionState{" now", {}, "I like this"}));
    });
}

// ---- Insertion tasks -------------------------------------------------------------------------------

class InsertionTasksTest : public InsertionTestBase {
protected:
    void SetUp() override {
        InsertionTestBase::SetUp();
        stats = std::make_shared<RecordingStats>();
        previousStats = CompletionStatsRepository::install(stats);
    }
    void TearDown() override {
        CompletionStatsRepository::install(previousStats);
        InsertionTestBase::TearDown();
    }

    void pasteInTheEditor() {
        AppOverrides paste;
        paste.stringInjectionChunkSize = 0;
        AppOverridesStore::shared().setOverrides(std::string("app:") + kEditor, paste);
    }

    // Key-downs as (pid or none for the tap, key code, milliseconds after `from`).
    std::vector<std::tuple<std::optional<pid_t>, CGKeyCode, long long>> downs(Clock::time_point from) {
        std::vector<std::tuple<std::optional<pid_t>, CGKeyCode, long long>> seen;
        for (const auto& e : sim.desktop().postedEvents()) {
            if (!e.keyDown()) continue;
            seen.emplace_back(e.pid, e.keyCode,
                              std::chrono::duration_cast<std::chrono::milliseconds>(e.time - from).count());
        }
        return seen;
    }

    // A task that finishes after d, standing for an insertion still under way.
    static TaskHandle<void> busyFor(Duration d) {
        return Task<void>::spawn(CompletionManagerActor::shared(), [d]() -> Task<void> { co_await sleepFor(d); });
    }

    std::shared_ptr<RecordingStats> stats;
    std::shared_ptr<CompletionStatsRepository> previousStats;
};

TEST_F(InsertionTasksTest, QuickAcceptsLandInAcceptOrder) {
    // Pasting waits between writing the pasteboard and the shortcut: without the chain, each
    // later text would be on the pasteboard before the first shortcut.
    pasteInTheEditor();
    std::optional<TaskHandle<void>> latest;
    for (const char* text : {"one", " two", " three"}) {
        latest = CompletionManager::correctingInsertionTask(manager, latest, 0, target(editor->pid()), text, false,
                                                            false, 0);
    }
    runtime.runUntilIdle();
    for (int i = 0; i < 10 && !latest->isFinished(); ++i) {
        runtime.advance(fromSeconds(0.01));
        runtime.runUntilIdle();
    }
    ASSERT_TRUE(latest->isFinished());
    EXPECT_EQ(fieldText(*field), "one two three");
    EXPECT_EQ(stats->recorded,
              (std::vector<std::pair<std::string, bool>>{{"one", true}, {" two", true}, {" three", true}}));
}

TEST_F(InsertionTasksTest, OnlyANextWordWaitsBeforeInserting) {
    const auto done = busyFor(Duration{0});
    runtime.runUntilIdle();
    struct Case {
        const char* name;
        std::function<TaskHandle<void>()> start;
        long long atMs;
        // The insertion shows what the accept left owed (the overlay's refresh).
        bool refreshes;
    };
    const InsertionTarget to = target(editor->pid());
    const Case cases[] = {
        {"next word", [&] { return CompletionManager::nextWordInsertionTask(manager, done, "word", to, 0); }, 10, true},
        {"plain", [&] { return CompletionManager::plainInsertionTask(manager, done, "word", to); }, 0, false},
        {"correcting",
         [&] { return CompletionManager::correctingInsertionTask(manager, done, 0, to, "word", true, false, 0); }, 0,
         false},
    };
    for (const Case& c : cases) {
        sim.desktop().clearPostedEvents();
        sessionOf(*manager).insertion.oweAcceptDisplay(PendingAcceptDisplay{" rest", true, 0});
        const auto from = Clock::now();
        const auto task = c.start();
        runtime.runUntilIdle();
        runtime.advance(fromSeconds(0.01));
        ASSERT_TRUE(task.isFinished()) << c.name;
        EXPECT_EQ(
            downs(from),
            (std::vector<std::tuple<std::optional<pid_t>, CGKeyCode, long long>>{{editor->pid(), kVK_Space, c.atMs}}))
            << c.name;
        EXPECT_EQ(!sessionOf(*manager).insertion.pendingAcceptDisplay(), c.refreshes) << c.name;
    }
    EXPECT_EQ(fieldText(*field), "wordwordword");
    EXPECT_EQ(stats->recorded,
              (std::vector<std::pair<std::string, bool>>{{"word", false}, {"word", false}, {"word", false}}))
        << "a next word and an alternative count as short";
}

TEST_F(InsertionTasksTest, DeletesGoBeforeTheCorrectionToThePidOrTheTap) {
    field->text()->setText("I liek");
    runtime.runUntilIdle();
    for (const std::optional<std::int32_t> pid :
         {std::optional<std::int32_t>(editor->pid()), std::optional<std::int32_t>()}) {
        sim.desktop().clearPostedEvents();
        field->text()->setText("I liek");
        const auto from = Clock::now();
        const auto task =
            CompletionManager::correctingInsertionTask(manager, std::nullopt, 4, target(pid), "like", false, false, 0);
        runtime.runUntilIdle();
        ASSERT_TRUE(task.isFinished());
        const std::optional<pid_t> to = pid ? std::optional<pid_t>(*pid) : std::nullopt;
        EXPECT_EQ(downs(from),
                  (std::vector<std::tuple<std::optional<pid_t>, CGKeyCode, long long>>{{to, kVK_Delete, 0},
                                                                                       {to, kVK_Delete, 0},
                                                                                       {to, kVK_Delete, 0},
                                                                                       {to, kVK_Delete, 0},
                                                                                       {to, kVK_Space, 0}}));
        EXPECT_EQ(fieldText(*field), "I like");
    }

    // Three Deletes on their own, and none.
    sim.desktop().clearPostedEvents();
    EXPECT_TRUE(CompletionManager::postBackspaces(3, editor->pid(), kEditor));
    EXPECT_EQ(sim.desktop().postedEvents().size(), 6u);
    EXPECT_EQ(fieldText(*field), "I l");
    sim.desktop().clearPostedEvents();
    EXPECT_TRUE(CompletionManager::postBackspaces(0, editor->pid(), kEditor));
    EXPECT_TRUE(CompletionManager::postBackspaces(-1, std::nullopt, kEditor));
    EXPECT_TRUE(sim.desktop().postedEvents().empty());
}

TEST_F(InsertionTasksTest, TheCorrectingTaskForgetsTheSmartInsertTextOnlyWhenNothingWasPasted) {
    for (const bool paste : {false, true}) {
        if (paste) pasteInTheEditor();
        onActor([&] { sessionOf(*manager).insertion.expectSmartInsert(" word"); });
        const auto task = CompletionManager::correctingInsertionTask(manager, std::nullopt, 0, target(editor->pid()),
                                                                     "word", false, false, 0);
        runtime.runUntilIdle();
        runtime.advance(fromSeconds(0.5));
        ASSERT_TRUE(task.isFinished());
        onActor([&] {
            EXPECT_EQ(sessionOf(*manager).insertion.expectedTextWithSmartInsert().has_value(), paste)
                << (paste ? "pasted" : "typed");
        });
    }
    // The other two tasks leave it alone.
    onActor([&] { sessionOf(*manager).insertion.expectSmartInsert(" word"); });
    AppOverridesStore::shared().deleteOverrides(std::string("app:") + kEditor);
    const auto plain = CompletionManager::plainInsertionTask(manager, std::nullopt, "x", target(editor->pid()));
    runtime.runUntilIdle();
    ASSERT_TRUE(plain.isFinished());
    onActor([&] { EXPECT_TRUE(sessionOf(*manager).insertion.expectedTextWithSmartInsert()); });
}

TEST_F(InsertionTasksTest, AManagerGoneOrAStopBeforeTheInsertionPostsNothing) {
    // The manager goes while the earlier insertion still runs: no Delete, no text.
    auto busy = busyFor(fromSeconds(1));
    const auto orphan =
        CompletionManager::correctingInsertionTask(manager, busy, 3, target(editor->pid()), "like", false, false, 0);
    const auto next = CompletionManager::nextWordInsertionTask(manager, busy, "x", target(editor->pid()), 0);
    const auto plain = CompletionManager::plainInsertionTask(manager, busy, "x", target(editor->pid()));
    runtime.runUntilIdle();
    manager.reset();
    runtime.advance(fromSeconds(1.1));
    ASSERT_TRUE(orphan.isFinished() && next.isFinished() && plain.isFinished());
    EXPECT_TRUE(sim.desktop().postedEvents().empty());
    EXPECT_TRUE(stats->recorded.empty());

    // A stop cancels the latest queued insertion; the one it waits for still inserts.
    manager = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    busy = busyFor(fromSeconds(1));
    const auto first =
        CompletionManager::correctingInsertionTask(manager, busy, 0, target(editor->pid()), "kept", false, false, 0);
    const auto second =
        CompletionManager::correctingInsertionTask(manager, first, 0, target(editor->pid()), " gone", false, false, 0);
    runtime.runUntilIdle();
    second.cancel();
    runtime.advance(fromSeconds(1.1));
    ASSERT_TRUE(second.isFinished());
    EXPECT_EQ(fieldText(*field), "kept");
}

TEST_F(InsertionTasksTest, NothingReachesAnotherApplicationThatCameToTheFront) {
    // The accept targeted the editor through the tap; Mail is frontmost by the time it runs.
    field->text()->setText("I liek");
    sim.desktop().activate(*mail);
    runtime.runUntilIdle();
    sim.desktop().clearPostedEvents();
    const auto task = CompletionManager::correctingInsertionTask(manager, std::nullopt, 4, target(std::nullopt), "like",
                                                                 false, false, 0);
    runtime.runUntilIdle();
    ASSERT_TRUE(task.isFinished());
    EXPECT_TRUE(sim.desktop().postedEvents().empty());
    EXPECT_EQ(fieldText(*mailField), "");
    EXPECT_EQ(fieldText(*field), "I liek");
    EXPECT_EQ(stats->recorded, (std::vector<std::pair<std::string, bool>>{{"like", true}}))
        << "the accept still counts";
}

TEST_F(InsertionTasksTest, TheTasksReportTheirLatencyFromTheAcceptsStart) {
    const ScopedRecordingLatencyTelemetry telemetry;
    // No pause inside the typed events, which would count too.
    InsertionSettings::stringInjectionDelay().setValue(0);
    onActor([&] {
        sessionOf(*manager).field.noteApplication(kEditor);
        sessionOf(*manager).marks.noteMidLine(7, true);
    });
    const std::string segment = manager->telemetryAppSegment();
    const InsertionTarget to = target(editor->pid());
    const double start = CACurrentMediaTime();
    const auto next = CompletionManager::nextWordInsertionTask(manager, std::nullopt, "word", to, start);
    runtime.runUntilIdle();
    runtime.advance(fromSeconds(0.01));
    ASSERT_TRUE(next.isFinished());
    const auto plain = CompletionManager::plainInsertionTask(manager, next, " alt", to);
    const auto correcting = CompletionManager::correctingInsertionTask(manager, plain, 0, to, " fix", false, false,
                                                                       CACurrentMediaTime() - 0.25);
    runtime.runUntilIdle();
    ASSERT_TRUE(correcting.isFinished());
    // Whole milliseconds: the media clock is a double.
    std::vector<LatencyTelemetry::InsertionSample> samples = telemetry.collector->calls().insertions;
    for (auto& sample : samples) sample.completionTriggeredMs = std::round(sample.completionTriggeredMs);
    EXPECT_EQ(samples, (std::vector<LatencyTelemetry::InsertionSample>{{segment, 10, true, true, true},
                                                                       {segment, 250, false, false, false}}))
        << "a next word from the session, mid-line from the cycle; the alternative records none";
}

TEST_F(InsertionTasksTest, APollThatFindsEditsPendingIsCounted) {
    const ScopedRecordingLatencyTelemetry telemetry;
    onActor([&] {
        sessionOf(*manager).field.noteApplication(kEditor);
        sessionOf(*manager).insertion.beginInsertion(Session{
            IRC::SessionState::init("", {{"I am", 0, " going", Date::now()}}), target(editor->pid()), std::nullopt});
        manager->startInsertionPoll(field->element());
    });
    runtime.advance(fromSeconds(1.05));
    using Record = RecordingLatencyTelemetryCollector::Record;
    LatencyTelemetry::BucketAggregate one;
    one.addCounter(1, "insertionPollRuns");
    EXPECT_EQ(telemetry.collector->calls().records,
              (std::vector<Record>{{LatencyTelemetry::Family::insertion, {manager->telemetryAppSegment()}, one}}));
}

TEST_F(InsertionTasksTest, TextAfterBytePrefix) {
    auto bytes = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    struct Case {
        std::string bytes;
        std::string prefix;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"hello world", "hello", " world"},
        {"hello", "help", std::nullopt},
        {"hello", "hello", ""},
        {"hi", "", "hi"},
        {"he", "hello", std::nullopt},
        {"caf\xC3\xA9", "caf\xC3", std::nullopt},  // the rest starts inside a character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompletionManager::textAfterBytePrefix(bytes(c.bytes), bytes(c.prefix)), c.expected) << c.bytes;
    }
}

TEST_F(InsertionTasksTest, TargetProcessIdentifier) {
    PromptCoordinator::Context context;
    context.appProperties.bundleIdentifier = kEditor;
    context.appProperties.pid = editor->pid();
    EXPECT_EQ(manager->targetProcessIdentifier(context), editor->pid());
    sessionOf(*manager).field.noteGlobalEventPosting(true);
    EXPECT_EQ(manager->targetProcessIdentifier(context), std::nullopt);

    // The split-input host's events go to its helper while it runs, global posting or not.
    auto& host = sim.desktop().launch({.bundleIdentifier = std::string(kKeyEventHostBundleIdentifier), .name = "Host"});
    context.appProperties.bundleIdentifier = std::string(kKeyEventHostBundleIdentifier);
    context.appProperties.pid = host.pid();
    EXPECT_EQ(manager->targetProcessIdentifier(context), std::nullopt) << "no helper yet";
    auto& helper =
        sim.desktop().launch({.bundleIdentifier = std::string(kKeyEventHelperBundleIdentifier), .name = "Helper"});
    EXPECT_EQ(manager->targetProcessIdentifier(context), helper.pid());
    sessionOf(*manager).field.noteGlobalEventPosting(false);
    EXPECT_EQ(manager->targetProcessIdentifier(context), helper.pid());
    sim.desktop().terminate(helper);
    EXPECT_EQ(manager->targetProcessIdentifier(context), host.pid());
}

}  // namespace
}  // namespace quillet
