// The decode job on the manual runtime with a generated model whose generation is scripted:
// declining, re-serving the previous result, joining, cancelling and deferring to the running
// decode, the staged preload ahead of the field, a fresh decode, the autocorrect-only path and
// a cycle that went stale while the job waited.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/acceptance/autocorrect_settings.h"
#include "completion/cycle/decode_generation.h"
#include "completion/cycle/decode_test_support.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/collaborators_test_support.h"
#include "completion/manager/completion_manager.h"
#include "foundation/installed.h"
#include "generation/generation_manager.h"
#include "platform/concurrency/task.h"
#include "platform/sim/sim_test.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/model.h"
#include "runtime/runtime_test_support.h"

namespace quillet {
namespace {

using testing::bytesOf;
using testing::resultFor;
using testing::tzsOf;
using Outcome = CompletionManager::InFlightDecode::Outcome;
using ServePath = LatencyTelemetryCycleServePath;
using Shown = std::optional<std::pair<std::string, std::string>>;

// Builds the expected value for JobEnd::shown, so cases can write the line and the completion side
// by side.
Shown shows(const std::string& line, const std::string& completion) { return std::pair(line, completion); }

// The text ends at the caret and the caret is at the end of its line, as after ordinary typing.
CursorAttributes caretAfter(const std::string& text) {
    CursorAttributes attributes;
    attributes.isAtEndOfLine = true;
    return CursorAttributes::withTextUpToCursor(attributes, text);
}

std::string textOf(const CompletionManager::CompletionResult::Completion& completion) {
    const Bytes bytes = completion.tokenizedString.bytes();
    return {bytes.begin(), bytes.end()};
}

// How one job ended, seen from the update cycle.
struct JobEnd {
    // Stays false in the default JobEnd that endOf returns for a job that is still waiting.
    bool finished = false;
    // Two levels of optional: the outer one is empty when the job threw, the inner one when it
    // returned with nothing to show. Tests of a quiet ending therefore check returned &&
    // !*returned.
    std::optional<CompletionManager::DecodeJobResult> returned;
    std::optional<CompletionGenerationDeferral> deferral;
    bool cancelled = false;

    // The line and the text of the completion to show; none when nothing is shown.
    Shown shown() const {
        // A throw and an empty return both come out as none here, so this alone does not tell them
        // apart.
        if (!returned || !*returned) return std::nullopt;
        const Bytes& line = (*returned)->first.userInputLastLine;
        return std::pair(std::string(line.begin(), line.end()), textOf((*returned)->second));
    }
};

// The defaults describe a plain key press: nothing deleted, and waiting for a preload is
// permitted.
struct JobOptions {
    bool allowsPreloadDeferral = true;
    bool textWasDeleted = false;
};

class DecodeJobTest : public sim::SimTest {
protected:
    void SetUp() override {
        // The reuse step's spelling checks are the autocorrection tests' business.
        AutocorrectSettings::autocorrectEnabled().setValue(false);
        testing::useModelThreads();
        prepare(*manager_);
        ASSERT_TRUE(manager_->model);
        // Stands in for the model: counts the call, leaves telemetry on the engine, runs the
        // test's hook and then hands out the next scripted answer. The hook runs before the answer
        // is returned, so it sees the decode while it is still recorded as running.
        collaborators_.generate = [this](GenerationManager& engine, const GenerationManager::GenerateRequest&) {
            ++generations_;
            GenerationManager::GenerationWorkTelemetry work;
            // This 7 comes back as the prompt token count in the fresh-decode serve path.
            work.firstDecodeTokens = 7;
            // Tied to the counter, so a test that sets generations_ back to 0 makes its next
            // decode count as the first generation again.
            work.wasFirstGeneration = generations_ == 1;
            engine.lastGenerationTelemetry = work;
            if (during_) during_();
            // Used when the queue is empty, so a test without scripted answers gets " world" from
            // each decode.
            std::vector<TZS> answer = {tzsOf(" world")};
            if (!answers_.empty()) {
                answer = answers_.front();
                answers_.pop_front();
            }
            return answer;
        };
    }
    void TearDown() override {
        // The settings outlive a single test, so both are put back even when an assertion ended
        // the test early.
        AutocorrectSettings::autocorrectEnabled().reset();
        AutocorrectSettings::autocorrectDisplayEnabled().reset();
    }

    // An active manager with the model, a prompt coordinator and a field context.
    static void prepare(CompletionManager& manager) {
        // Takes the manager as an argument because the decline test prepares a fresh one for each
        // of its cases.
        manager.model = Model::load(testing::specNamed("tiny-llama3"));
        auto coordinator = std::make_shared<PromptCoordinator>();
        coordinator->maxPromptLengthEstimate = 970;
        coordinator->customInstructionsReserve = 30;
        manager.promptCoordinator = coordinator;
        manager.active = true;
        PromptCoordinator::Context fieldContext;
        fieldContext.appProperties.bundleIdentifier = "com.apple.TextEdit";
        manager.context.withLock([&](auto& held) { held = fieldContext; });
    }

    // Runs the body on the manager's actor and returns its value. Capturing locals by reference
    // works because the runtime is run until idle before this returns; a body that did not get to
    // run by then would leave the result empty.
    template <class F>
    auto onActor(F body) {
        std::optional<std::invoke_result_t<F&>> result;
        CompletionManagerActor::shared().enqueue([&] { result.emplace(body()); });
        runtime.runUntilIdle();
        return std::move(*result);
    }

    // A decode already running when the job starts: the per-key handler's preload, or a job of
    // an earlier cycle. It works after delayMs. The scripted engine ignores the prompt's tokens,
    // so every such decode loads one of an ordinary line (the builder refuses a prompt that ends
    // at a line break).
    TaskHandle<Outcome> startRunning(const std::string& input, bool confirmed, std::int64_t delayMs = 50) {
        // The decode is recorded with its whole text and its last line, because the job compares
        // both.
        const std::string line = CursorAttributes::lastLine(input);
        const UUID id = UUID::random();
        auto load = std::make_shared<Locked<std::optional<CompletionManager::InFlightDecode::LoadTelemetry>>>();
        const auto kind = confirmed ? CompletionDecodeJob::confirmed() : CompletionDecodeJob::preload(0);
        const std::shared_ptr<CompletionManager> manager = manager_;
        const CursorAttributes attributes = caretAfter("She said");
        CompletionManager::KeyTriggeredPromptProvider operation =
            [manager, attributes]() -> Task<std::optional<PromptCoordinator::PAR>> {
            // Looked up when the provider runs inside the task, so a preload's prompt is built
            // after its delay and not when the decode is recorded.
            const std::shared_ptr<GenerationManager> engine = manager->generationManager();
            co_return manager->promptCoordinator->buildPrompt(*manager->context.value(), attributes, engine->tokenizer,
                                                              false, 0);
        };
        std::weak_ptr<CompletionManager> weak = manager_;
        auto task = Task<Outcome>::spawn(
            CompletionManagerActor::shared(), [=, executor = manager_->generationExecutor]() -> Task<Outcome> {
                co_return co_await CompletionManager::runDecodeTask(delayMs, "", Date::now(), confirmed, weak,
                                                                    operation, id, bytesOf(line), executor, kind, load,
                                                                    std::nullopt);
            });
        // Recorded at once, while the task is still in its delay, so a job started next finds a
        // running decode.
        sessionOf(*manager_).decode.start(
            CompletionManager::InFlightDecode{id, input, line, bytesOf(line), confirmed, task, load});
        return task;
    }

    // Starts a job the way a new cycle does (with a new token) and runs what is due.
    TaskHandle<JobEnd> startJob(const std::string& text, JobOptions options = {}) {
        // Raising the token makes this job the latest cycle; an older job still waiting would now
        // find itself stale.
        const std::uint64_t token = ++manager_->latestUpdateCycleToken;
        // Accepting is allowed before the job starts, so finding it disallowed afterwards shows
        // that the job cleared the display. The epoch saved next gives the count its starting
        // point.
        sessionOf(*manager_).shown.allowAccept();
        epochBeforeJob_ = manager_->displayEpoch;
        const CursorAttributes attributes = caretAfter(text);
        const std::shared_ptr<CompletionManager> manager = manager_;
        auto task = Task<JobEnd>::spawn(
            CompletionManagerActor::shared(), [manager, attributes, token, options]() -> Task<JobEnd> {
                JobEnd end;
                // Both exceptions are turned into fields, so a test can look at a deferral or a
                // cancellation like an ordinary result.
                try {
                    end.returned = co_await manager->runDecodeJob(attributes, 3, token, options.allowsPreloadDeferral,
                                                                  options.textWasDeleted);
                } catch (const CompletionGenerationDeferral& deferral) {
                    end.deferral = deferral;
                } catch (const CancellationError&) {
                    end.cancelled = true;
                }
                end.finished = true;
                co_return end;
            });
        return task;
    }
    // Any decode the job waits for finishes within the time given.
    static JobEnd endOf(const TaskHandle<JobEnd>& task) {
        // An unfinished job fails the expectation and gives a default JobEnd, so get is not called
        // on a task without a value.
        EXPECT_TRUE(task.isFinished());
        return task.isFinished() ? task.get() : JobEnd{};
    }
    // The first step runs what is due at once; the 100 ms then cover the 50 ms delay of a decode
    // from startRunning, so a job that joined it can finish too.
    JobEnd runJob(const std::string& text, JobOptions options = {}) {
        TaskHandle<JobEnd> task = startJob(text, options);
        runtime.runUntilIdle();
        runtime.advance(std::chrono::milliseconds(100));
        return endOf(task);
    }

    // The mark carries the token of its cycle. One left by an earlier job is reported as none, so
    // a test cannot pass on an old mark.
    std::optional<ServePath> servePath() const {
        if (!sessionOf(*manager_).marks.cycleServePath() ||
            sessionOf(*manager_).marks.cycleServePath()->first != manager_->latestUpdateCycleToken)
            return std::nullopt;
        return sessionOf(*manager_).marks.cycleServePath()->second;
    }
    // What took the shown suggestion away during the last job: how many clears and hides, and
    // whether a clear was among them. Each raises displayEpoch, and only a clear takes
    // canInsertCompletions away.
    struct TakeDowns {
        std::uint64_t count = 0;
        bool cleared = false;
        friend bool operator==(const TakeDowns&, const TakeDowns&) = default;
    };
    TakeDowns takeDowns() const {
        // One clear gives a count of 1 with accepting disallowed; one hide also gives 1 but leaves
        // accepting allowed.
        return TakeDowns{manager_->displayEpoch - epochBeforeJob_, !sessionOf(*manager_).shown.acceptAllowed()};
    }
    static constexpr TakeDowns kNone{0, false};
    static constexpr TakeDowns kHidden{1, false};
    static constexpr TakeDowns kCleared{1, true};
    // The usual trace of a job that finds nothing: one clear before the prompt is built and one
    // when the job gives up.
    static constexpr TakeDowns kClearedTwice{2, true};

    // The manager generates through the scripted engine (set up before each test).
    testing::SwitchableCollaborators collaborators_;
    // Declared after collaborators_ because its initializer uses them, and members are initialized
    // in the order of declaration.
    std::shared_ptr<CompletionManager> manager_ =
        std::make_shared<CompletionManager>(testing::specNamed("tiny-llama3"), 4, collaborators_.forManager());
    testing::ScopedModelsFolder models_;
    ScopedRecordingLatencyTelemetry telemetry_;
    // Taken from the front, one per generation; each entry is the list of completions for that
    // decode.
    std::deque<std::vector<TZS>> answers_;
    std::function<void()> during_;
    int generations_ = 0;
    std::uint64_t epochBeforeJob_ = 0;
};

// Each case removes one thing the job needs before it may generate. The job must return empty and
// note the decline for its own token, while the published line, the display and the engine stay as
// they were.
TEST_F(DecodeJobTest, DeclinesWithoutTouchingAnything) {
    struct Case {
        const char* name;
        std::function<void(CompletionManager&)> take;
    };
    const Case cases[] = {
        {"inactive", [](CompletionManager& m) { m.active = false; }},
        {"no context", [](CompletionManager& m) { m.context.withLock([](auto& held) { held.reset(); }); }},
        // No generation manager can be built without a prompt coordinator.
        {"no generation manager", [](CompletionManager& m) { m.promptCoordinator.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case, since the one before was left without something it needs.
        manager_ =
            std::make_shared<CompletionManager>(testing::specNamed("tiny-llama3"), 4, collaborators_.forManager());
        prepare(*manager_);
        c.take(*manager_);
        // A known earlier value, so that publishing the typed line would show up as a change.
        manager_->latestInput->withLock([](auto& latest) { latest = bytesOf("before"); });
        const JobEnd end = runJob("She said");
        EXPECT_TRUE(end.returned && !*end.returned);
        EXPECT_EQ(sessionOf(*manager_).marks.preGenerationDeclineToken(), manager_->latestUpdateCycleToken);
        EXPECT_EQ(manager_->latestInput->value(), bytesOf("before")) << "the typed line is not published";
        EXPECT_FALSE(sessionOf(*manager_).decode.running());
        EXPECT_EQ(generations_, 0);
        EXPECT_EQ(takeDowns(), kNone);
    }
}

TEST_F(DecodeJobTest, DecodesTheTypedLineAndShowsWhatTheDecodeStaged) {
    std::optional<CompletionManager::InFlightDecode> running;
    // Copies the record from inside the generation, because it is gone by the time the job has
    // ended.
    during_ = [&] { running = sessionOf(*manager_).decode.running(); };
    const JobEnd end = runJob("Dear Ann,\nShe said");
    EXPECT_EQ(end.shown(), shows("She said", " world"));
    EXPECT_EQ(generations_, 1);
    ASSERT_TRUE(running) << "the decode is recorded while it runs";
    EXPECT_TRUE(running->anchorConfirmed);
    EXPECT_EQ(running->input, "Dear Ann,\nShe said");
    EXPECT_EQ(running->line, "She said");
    EXPECT_EQ(running->userInputLastLine, bytesOf("She said"));
    EXPECT_FALSE(sessionOf(*manager_).decode.running()) << "and gone once it finished";
    EXPECT_EQ(manager_->latestInput->value(), bytesOf("She said"));
    ASSERT_TRUE(sessionOf(*manager_).shown.servedResult()) << "served through the previous result";
    EXPECT_EQ(sessionOf(*manager_).shown.servedResult()->userInputLastLine, bytesOf("She said"));
    EXPECT_EQ(takeDowns(), kCleared) << "nothing earlier applied";
    // The 7 and the first-generation flag come from the scripted telemetry set up for each test.
    EXPECT_EQ(servePath(), ServePath::freshDecode(7, LatencyTelemetry::ReuseKind::coldRebuild, true));
}

TEST_F(DecodeJobTest, ADecodeThatYieldsNothingShowsNothing) {
    // One answer that holds no completions. An empty queue would give the default " world"
    // instead.
    answers_ = {{}};
    const JobEnd end = runJob("She said");
    EXPECT_TRUE(end.returned && !*end.returned);
    EXPECT_EQ(generations_, 1);
    // The first clear comes before the prompt is built, the second once the lookup after the
    // decode finds nothing that applies.
    EXPECT_EQ(takeDowns(), kClearedTwice);
    EXPECT_NE(sessionOf(*manager_).marks.preGenerationDeclineToken(), manager_->latestUpdateCycleToken)
        << "the job did not decline";
}

// In the cases that are served from the joined decode, the result keeps the line it was made for:
// with "She sa" running and "She said" typed, the job shows "She sa" with "id it", and the typed
// "id" is the start of that completion.
TEST_F(DecodeJobTest, JoinsARunningDecodeForTheSameLineOrLess) {
    struct Case {
        const char* name;
        const char* running;
        bool confirmed;
        const char* typed;
        const char* answer;
        Shown shown;
    };
    const Case cases[] = {
        {"confirmed, equal", "She said", true, "She said", " it", shows("She said", " it")},
        {"confirmed, extended", "She sa", true, "She said", "id it", shows("She sa", "id it")},
        {"confirmed, the text before the caret grew", "Dear Ann,\n", true, "Dear Ann,\nShe", " said", std::nullopt},
        {"preload, equal", "She said", false, "She said", " it", shows("She said", " it")},
        {"preload, extended", "She sa", false, "She said", "id it", shows("She sa", "id it")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise the result served in the case before could cover the typed line, and the
        // running decode would not be joined.
        sessionOf(*manager_).shown.forgetServedResult();
        generations_ = 0;
        // The second answer is reached only if the job goes on to a decode of its own, so " fresh"
        // tells the two sources apart.
        answers_ = {{tzsOf(c.answer)}, {tzsOf(" fresh")}};
        const TaskHandle<Outcome> running = startRunning(c.running, c.confirmed);
        const JobEnd end = runJob(c.typed);
        EXPECT_FALSE(running.isCancelled());
        // The exception is the decode for "Dear Ann,\n". The whole typed text starts with it, so
        // it is joined, but its completion " said" does not match the line "She", and a second
        // decode follows.
        if (c.shown) {
            EXPECT_EQ(end.shown(), c.shown) << "served from the joined decode";
            EXPECT_EQ(generations_, 1);
        } else {
            // The joined decode was for an earlier line; the job decodes its own afterwards.
            EXPECT_EQ(end.shown(), shows("She", " fresh"));
            EXPECT_EQ(generations_, 2);
        }
        // This holds for the case with two decodes as well: the mark of the joined wait is not
        // replaced by a fresh-decode mark.
        if (c.confirmed) {
            EXPECT_EQ(servePath(), ServePath::keepAliveWait());
        } else {
            EXPECT_EQ(servePath(), ServePath::preloadPromoted(true)) << "the waited-for preload was adopted";
        }
        // The decode waited for was the first generation, because the counter was reset, and the
        // wait is noted under this cycle's token.
        ASSERT_TRUE(sessionOf(*manager_).marks.cycleWaitedOnFirstGeneration());
        EXPECT_EQ(sessionOf(*manager_).marks.cycleWaitedOnFirstGeneration()->first, manager_->latestUpdateCycleToken);
    }
}

// The last column separates the two ways to take a suggestion down. After a deletion reuse is not
// tried and the old suggestion is only hidden, since it may apply again; otherwise reuse was
// tried, did not apply, and the display is cleared.
TEST_F(DecodeJobTest, CancelsARunningDecodeTheTypedLineLeft) {
    struct Case {
        const char* name;
        const char* running;
        bool confirmed;
        const char* typed;
        JobOptions options;
        TakeDowns takeDowns;
    };
    const Case cases[] = {
        {"confirmed, a character deleted", "She said", true, "She sai", {.textWasDeleted = true}, kHidden},
        {"confirmed, ahead of the field", "She said", true, "She sai", {}, kCleared},
        {"confirmed, an empty line of other text", "Other\n", true, "Dear Ann,\nShe", {}, kCleared},
        {"preload, diverged", "He said", false, "She said", {}, kCleared},
        {"preload ahead, a character deleted", "She said", false, "She sai", {.textWasDeleted = true}, kHidden},
        {"preload ahead, a follow-up", "She said", false, "She sai", {.allowsPreloadDeferral = false}, kCleared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sessionOf(*manager_).shown.forgetServedResult();
        generations_ = 0;
        // The decode is still in its 50 ms delay when the job cancels it, so it does not reach the
        // engine and the count below stays at 1.
        const TaskHandle<Outcome> running = startRunning(c.running, c.confirmed);
        const JobEnd end = runJob(c.typed, c.options);
        // A preload ahead of the field is not cancelled by the first comparison but just before
        // the job starts its own decode; the result seen here is the same.
        EXPECT_TRUE(running.isCancelled());
        EXPECT_EQ(generations_, 1) << "only the job's own decode ran";
        EXPECT_EQ(end.shown(), shows(CursorAttributes::lastLine(c.typed), " world"));
        EXPECT_EQ(takeDowns(), c.takeDowns);
    }
}

TEST_F(DecodeJobTest, DefersToAPreloadAheadOfTheField) {
    // A running preload for more than the field shows: the cycle waits for it.
    const TaskHandle<Outcome> running = startRunning("She said", false);
    const TaskHandle<JobEnd> job = startJob("She sa");
    // Time is not advanced, so the preload is still in its delay. That the job has ended by now
    // shows it did not wait for the preload itself.
    runtime.runUntilIdle();
    const JobEnd end = endOf(job);
    ASSERT_TRUE(end.deferral);
    ASSERT_TRUE(end.deferral->waitFor);
    // Cancelling through the deferral and seeing the original handle cancelled proves that both
    // refer to the same task.
    end.deferral->waitFor->cancel();
    EXPECT_TRUE(running.isCancelled()) << "the deferral carries the running preload";
    ASSERT_TRUE(sessionOf(*manager_).decode.running());
    EXPECT_FALSE(sessionOf(*manager_).decode.running()->anchorConfirmed) << "left in place";
    EXPECT_EQ(takeDowns(), kNone);
    runtime.advance(std::chrono::milliseconds(100));
    // The delay has run out by now, but the cancelled preload did not generate, and the deferred
    // job did not decode either.
    EXPECT_EQ(generations_, 0);

    // A staged one: nothing to wait for.
    sessionOf(*manager_).decode.cancel();
    sessionOf(*manager_).decode.stage(CompletionManager::SR{resultFor("She said", {" it"}), false, 0.1, Date::now()});
    const JobEnd staged = runJob("She sa");
    ASSERT_TRUE(staged.deferral);
    EXPECT_FALSE(staged.deferral->waitFor);
    EXPECT_TRUE(sessionOf(*manager_).decode.staged());

    // Unless a character was deleted, the cycle is a follow-up or the previous result covers the line.
    const JobEnd deleted = runJob("She sa", {.textWasDeleted = true});
    // After a deletion the staged completion for the longer line is passed over and the job
    // decodes "She sa" itself.
    EXPECT_FALSE(deleted.deferral);
    EXPECT_EQ(deleted.shown(), shows("She sa", " world"));
    sessionOf(*manager_).shown.forgetServedResult();
    sessionOf(*manager_).decode.stage(CompletionManager::SR{resultFor("She said", {" it"}), false, 0.1, Date::now()});
    const JobEnd followUp = runJob("She sa", {.allowsPreloadDeferral = false});
    EXPECT_FALSE(followUp.deferral);
    sessionOf(*manager_).decode.stage(CompletionManager::SR{resultFor("She said", {" it"}), false, 0.1, Date::now()});
    // "She" with " said so" covers "She sa", so the previous result is shown although a preload
    // for a longer line is staged.
    sessionOf(*manager_).shown.serve(resultFor("She", {" said so"}));
    // Taken just before the job, so the comparison at the end shows that reuse added no
    // generation.
    const int before = generations_;
    const JobEnd covered = runJob("She sa");
    EXPECT_FALSE(covered.deferral);
    EXPECT_EQ(covered.shown(), shows("She", " said so"));
    EXPECT_EQ(generations_, before);
}

TEST_F(DecodeJobTest, APreviousResultThatCoversTheLineIsShownAgainWithoutADecode) {
    // The typed "She said hel" continues the result's line with the start of " hello there", so
    // the result still applies.
    sessionOf(*manager_).shown.serve(resultFor("She said", {" hello there"}));
    // Even a running decode for another line is left alone meanwhile.
    const TaskHandle<Outcome> running = startRunning("He went", true);
    const JobEnd end = runJob("She said hel");
    EXPECT_EQ(end.shown(), shows("She said", " hello there"));
    // "He went" has left the typed line and would be cancelled, but the running decode is not
    // compared at all while the previous result covers the line.
    EXPECT_FALSE(running.isCancelled());
    EXPECT_EQ(servePath(), ServePath::reuse());
    EXPECT_EQ(takeDowns(), kNone);
    EXPECT_EQ(generations_, 1) << "only the decode that was already running";
}

// Without the scripted function the generated model does the decoding, so the text is not known
// beforehand. The test compares the two jobs with each other and counts decode calls instead of
// expecting fixed words.
TEST_F(DecodeJobTest, OnTheModelKeysThatTypeThroughTheResultAreServedWithoutADecode) {
    collaborators_.generate = nullptr;
    const std::string line = "The weather today is";
    const JobEnd decoded = runJob(line);
    ASSERT_TRUE(decoded.shown());
    EXPECT_EQ(decoded.shown()->first, line);
    const TZS& continuation = (*decoded.returned)->second.tokenizedString;
    // Two tokens are needed so that something is left to show after the first has been typed.
    ASSERT_GE(continuation.tokens.size(), 2u);
    // Fetched on the actor, where the job uses it as well.
    std::shared_ptr<GenerationManager> engine = onActor([&] { return manager_->generationManager(); });
    const std::uint64_t decodeCalls = engine->kvCache->memory().decodeStats().calls;

    // Typing exactly the bytes of the first token keeps the line inside the served completion.
    const Bytes& firstToken = continuation.tokens.front().bytes;
    const JobEnd typedOn = runJob(line + std::string(firstToken.begin(), firstToken.end()));
    EXPECT_EQ(typedOn.shown(), decoded.shown()) << "the same result and completion";
    EXPECT_EQ(engine->kvCache->memory().decodeStats().calls, decodeCalls) << "served without a model call";
    EXPECT_EQ(servePath(), ServePath::reuse());
}

TEST_F(DecodeJobTest, WhetherThePreviousResultCoversTheLine) {
    struct Case {
        const char* typed;
        bool covers;
    };
    // Before anything has been served, no line is covered.
    EXPECT_FALSE(manager_->previousCompletionCoversLine(bytesOf("She said")));
    sessionOf(*manager_).shown.serve(resultFor("She said", {" hello", ""}));
    // The edges are the result's own line and the completion typed to its end, which both count.
    // One more character, a shorter line, a line that differs and an empty line do not.
    for (const Case& c :
         {Case{"She said", true}, Case{"She said hel", true}, Case{"She said hello", true},
          Case{"She said hello!", false}, Case{"She sa", false}, Case{"She sad", false}, Case{"", false}}) {
        EXPECT_EQ(manager_->previousCompletionCoversLine(bytesOf(c.typed)), c.covers) << c.typed;
    }
    // A completion without tokens covers only its own line.
    sessionOf(*manager_).shown.serve(resultFor("She said", {""}));
    EXPECT_TRUE(manager_->previousCompletionCoversLine(bytesOf("She said")));
    EXPECT_FALSE(manager_->previousCompletionCoversLine(bytesOf("She said h")));
}

TEST_F(DecodeJobTest, WithoutAPromptOnlyACorrectionIsShown) {
    AutocorrectSettings::autocorrectEnabled().setValue(true);
    sim.system().spelling().setWords("en", {"i", "use", "willet"});
    const std::string text = "I use Willet ";
    sim.system().languageRecognition().scriptHypotheses(text, {{"en", 0.99}});
    // A context whose own part is longer than any prompt may be.
    manager_->context.withLock([](auto& held) { held->fullPrompt.assign(1100, 1); });
    // Planted to show that the memo is emptied: after the job no entry with this word may be left.
    manager_->correctionMemo.record(ACS::Clean{}, ACS::CMK{bytesOf("Old "), "line", " "});

    const JobEnd end = runJob(text);
    // A correction alone comes with the typed text as its line and an empty completion.
    EXPECT_EQ(end.shown(), shows(text, ""));
    ASSERT_TRUE(end.returned && *end.returned);
    ASSERT_TRUE((*end.returned)->first.autocorrect);
    EXPECT_EQ((*end.returned)->first.autocorrect->correctedWord, "Quillet ");
    EXPECT_EQ(servePath(), ServePath::autocorrectOnly());
    for (const auto& entry : manager_->correctionMemo.entries) EXPECT_NE(entry.first.word, "line") << "emptied first";
    EXPECT_EQ(generations_, 0);

    // Nothing to correct either: the display is cleared and the job declines, unless our own
    // insertion is still being applied.
    AutocorrectSettings::autocorrectEnabled().setValue(false);
    // Both rounds decline and return nothing; they differ in whether the final clear is held back.
    for (const bool insertionPending : {false, true}) {
        SCOPED_TRACE(insertionPending);
        sessionOf(*manager_).shown.forgetServedResult();
        if (insertionPending) {
            CompletionManager::InsertionSession session;
            session.state = IRC::SessionState::init("", {IRC::EM{"I use", 0, " it", Date::now()}});
            // With this session begun, the manager still awaits the edits of its own insertion,
            // and the clear at the end of the job is skipped.
            sessionOf(*manager_).insertion.beginInsertion(session);
        }
        const JobEnd none = runJob(text);
        EXPECT_TRUE(none.returned && !*none.returned);
        EXPECT_EQ(sessionOf(*manager_).marks.preGenerationDeclineToken(), manager_->latestUpdateCycleToken);
        // The first clear is the one before the prompt build.
        EXPECT_EQ(takeDowns(), insertionPending ? kCleared : kClearedTwice);
    }
    EXPECT_EQ(generations_, 0);
}

// The served " Willet there" covers the typed line, so reuse would normally show it. With the
// display of corrections off, the lookup suppresses the completion instead, and the job ends
// without a decode.
TEST_F(DecodeJobTest, ACorrectionNotToBeShownSuppressesTheSuggestionThatCoversTheLine) {
    AutocorrectSettings::autocorrectEnabled().setValue(true);
    AutocorrectSettings::autocorrectDisplayEnabled().setValue(false);
    sim.system().spelling().setWords("en", {"i", "use", "willet", "there"});
    const std::string text = "I use Willet ";
    sim.system().languageRecognition().scriptHypotheses(text, {{"en", 0.99}});
    sessionOf(*manager_).shown.serve(resultFor("I use", {" Willet there"}));
    const JobEnd end = runJob(text);
    AutocorrectSettings::autocorrectDisplayEnabled().reset();
    EXPECT_TRUE(end.returned && !*end.returned);
    // A single clear, because the job returns from the reuse step and does not get to the one
    // before the prompt build.
    EXPECT_EQ(takeDowns(), kCleared);
    EXPECT_EQ(generations_, 0);
    EXPECT_NE(sessionOf(*manager_).marks.preGenerationDeclineToken(), manager_->latestUpdateCycleToken)
        << "not a decline";
}

TEST_F(DecodeJobTest, AnEmptyLineWithNothingToCorrectShowsNothing) {
    // The prompt builder refuses a prompt that ends at a line break.
    const JobEnd end = runJob("Dear Ann,\n");
    EXPECT_TRUE(end.returned && !*end.returned);
    // The line after the break is empty, and it is published as such: this decline comes after the
    // early checks, when the typed line has already been stored.
    EXPECT_EQ(manager_->latestInput->value(), Bytes{});
    EXPECT_EQ(sessionOf(*manager_).marks.preGenerationDeclineToken(), manager_->latestUpdateCycleToken);
    // Corrections are switched off for this test, so the autocorrect-only path has nothing to
    // offer and the job clears a second time before it declines.
    EXPECT_EQ(takeDowns(), kClearedTwice);
    EXPECT_EQ(generations_, 0);
}

// The hook makes the cycle stale in the middle of the generation, so the job finds out only when
// its wait is over. It must then end by cancellation without touching the display again.
TEST_F(DecodeJobTest, ACycleThatWentStaleWhileWaitingEndsAndLeavesTheResult) {
    struct Case {
        const char* name;
        bool joins;        // waits for an earlier cycle's decode, else for its own
        bool cancelsTask;  // the cycle's task is cancelled, else a newer cycle begins
    };
    for (const Case& c : {Case{"own decode, newer cycle", false, false}, Case{"own decode, cancelled", false, true},
                          Case{"joined decode, newer cycle", true, false}}) {
        SCOPED_TRACE(c.name);
        sessionOf(*manager_).shown.forgetServedResult();
        std::optional<TaskHandle<Outcome>> earlier;
        if (c.joins) earlier = startRunning("She said", true);
        // Declared ahead of the hook, which cancels through it. The hook runs once the runtime is
        // driven, after the handle has been assigned.
        std::optional<TaskHandle<JobEnd>> job;
        during_ = [&] {
            if (c.cancelsTask) {
                job->cancel();
            } else {
                // Queued on the actor, where the job compares the token, instead of being changed
                // from inside the generation.
                CompletionManagerActor::shared().enqueue([this] { ++manager_->latestUpdateCycleToken; });
            }
        };
        job = startJob("She said");
        runtime.runUntilIdle();
        runtime.advance(std::chrono::milliseconds(100));
        const JobEnd end = endOf(*job);
        EXPECT_TRUE(end.cancelled);
        ASSERT_TRUE(sessionOf(*manager_).shown.servedResult()) << "the decode's result stays for the next cycle";
        EXPECT_EQ(sessionOf(*manager_).shown.servedResult()->userInputLastLine, bytesOf("She said"));
        // The single clear comes before the wait: on joining in the last case, and before the
        // prompt is built in the others.
        EXPECT_EQ(takeDowns(), kCleared) << "nothing is cleared after the wait";
    }
}

}  // namespace
}  // namespace quillet
