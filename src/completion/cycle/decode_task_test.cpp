// The task of one decode job on the manual runtime, with the engine's call stood in for: the
// delay, the manager gone, nothing to decode, the slot of a newer job, a changed field, the
// preload outcomes, the diagnostic line of a failure, the rewrite and the serve at staging.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "completion/cycle/cycle_preference_keys.h"
#include "completion/cycle/decode_generation.h"
#include "completion/cycle/decode_test_support.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/collaborators_test_support.h"
#include "completion/manager/completion_manager.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "foundation/text/text_settings.h"
#include "generation/generation_manager.h"
#include "platform/accessibility/ax_calls.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_system.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/model.h"
#include "runtime/runtime_test_support.h"

namespace quillet {
namespace {

using testing::bytesOf;
using testing::tzsOf;
using Outcome = CompletionManager::InFlightDecode::Outcome;
using Continuations = std::optional<std::vector<TZS>>;

// Fixes the delimiters as opening and closing double, then opening and closing single quotes.
// Straight quotes in an answer then come out curly, which makes the rewrite visible.
TextSettings typographicQuotes() {
    TextSettings settings;
    settings.quoteDelimitersOverride = [] {
        return std::optional<std::vector<std::string>>({"\u201C", "\u201D", "\u2018", "\u2019"});
    };
    return settings;
}

// Nothing runs by itself here: a test scripts the engine, starts a job, then drains the manual
// runtime or advances its clock before it looks at the session, the counters and the number of
// generations.
class DecodeTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::useModelThreads();
        // Without a generation manager a job ends as nothing to decode, so the manager gets a
        // model and a coordinator here.
        manager_->model = Model::load(testing::specNamed("tiny-llama3"));
        ASSERT_TRUE(manager_->model);
        auto coordinator = std::make_shared<PromptCoordinator>();
        coordinator->maxPromptLengthEstimate = 970;
        coordinator->customInstructionsReserve = 30;
        manager_->promptCoordinator = coordinator;
        // An inactive manager would have its results discarded as a changed field.
        manager_->active = true;
        // These tokens come back as the result's scoringPrompt, which the first test compares.
        prompt_.promptTokens = {1, 2, 3};
        prompt_.completionRequest.prompt = "She said";
        prompt_.completionRequest.expansionLimit = 2;
        prompt_.completionRequest.prefixExpansionLimit = 5;
        prompt_.completionRequest.transitionExpansionLimit = 5;
    }

    // The engine answers `answer` (or throws `error`), after running `during`.
    void engineAnswers(std::vector<TZS> answer, std::exception_ptr error = nullptr,
                       std::function<void()> during = nullptr) {
        // The script is captured by value, so it outlives this call and serves later generations
        // until it is replaced.
        collaborators_.generate = [this, answer, error, during](GenerationManager&,
                                                                const GenerationManager::GenerateRequest&) {
            // Counted before anything can throw, so a failed generation counts too.
            ++generations_;
            // Runs inside the engine's call, which lets a test act in the middle of a generation.
            if (during) during();
            if (error) std::rethrow_exception(error);
            return answer;
        };
    }

    // The defaults describe a confirmed job without delay, on the same line as the fixture's
    // prompt and with no field element. Tests override only what they are about.
    struct Job {
        std::int64_t delayMs = 0;
        bool anchorConfirmed = true;
        std::string line = "She said";
        bool noPrompt = false;
        std::optional<AXUIElement> field = std::nullopt;
        bool inSlot = true;  // the job is the decode work's running one
    };
    // An omitted manager is an expired weak_ptr and is replaced by the fixture's own. The prompt
    // is copied here, so changes to prompt_ must be made before this call.
    TaskHandle<Outcome> start(const Job& job, std::weak_ptr<CompletionManager> manager = {}) {
        if (manager.expired()) manager = manager_;
        const UUID id = UUID::random();
        auto prompt = job.noPrompt ? std::optional<PromptCoordinator::PAR>() : std::optional(prompt_);
        CompletionManager::KeyTriggeredPromptProvider operation =
            [prompt]() -> Task<std::optional<PromptCoordinator::PAR>> { co_return prompt; };
        auto load = std::make_shared<Locked<std::optional<CompletionManager::InFlightDecode::LoadTelemetry>>>();
        const auto kind = job.anchorConfirmed ? CompletionDecodeJob::confirmed() : CompletionDecodeJob::preload(0);
        // Spawning only queues the job; it first runs when the test drains the runtime. That
        // leaves time to fill the slot below, which needs the task handle.
        auto task = Task<Outcome>::spawn(
            CompletionManagerActor::shared(), [=, executor = manager_->generationExecutor]() -> Task<Outcome> {
                co_return co_await CompletionManager::runDecodeTask(job.delayMs, "", Date::now(), job.anchorConfirmed,
                                                                    manager, operation, id, bytesOf(job.line), executor,
                                                                    kind, load, job.field);
            });
        // The slot filled is that of the fixture's session, even when the job runs against another
        // manager.
        if (job.inSlot) {
            sessionOf(*manager_).decode.start(CompletionManager::InFlightDecode{
                id, job.line, job.line, bytesOf(job.line), job.anchorConfirmed, task, load});
        }
        return task;
    }
    // Tells a cancelled job from one that failed otherwise or yielded continuations; both of the
    // latter give false. Callers assert that the task has finished first.
    static bool failedWithCancellation(const TaskHandle<Outcome>& task) {
        const Outcome outcome = task.get();
        const auto* error = std::get_if<std::exception_ptr>(&outcome);
        if (!error) return false;
        try {
            std::rethrow_exception(*error);
        } catch (const CancellationError&) {
            return true;
        } catch (...) {
        }
        return false;
    }
    std::vector<std::string> counters() const { return testing::preloadCounters(*telemetry_.collector); }
    // Builds the full counter name, so expectations can be written with the bare outcome.
    static std::string counter(std::string_view outcome) {
        return std::string(PreloadOutcome::kCounterPrefix) + std::string(outcome);
    }

    // Members are destroyed in reverse order. The manager therefore goes before the collaborators,
    // the models folder, the installed settings and backend, and the runtime it depends on.
    ManualRuntime runtime_;
    std::shared_ptr<sim::SimSystem> system_ = std::make_shared<sim::SimSystem>();
    ScopedInstall<std::shared_ptr<SystemBackend>> systemInstall_{&SystemBackend::install, system_};
    ScopedInstall<TextSettings> quotes_{&TextSettings::install, typographicQuotes()};
    ScopedRecordingLatencyTelemetry telemetry_;
    testing::ScopedModelsFolder models_;
    // The manager generates through the engine engineAnswers scripts.
    testing::SwitchableCollaborators collaborators_;
    std::shared_ptr<CompletionManager> manager_ =
        std::make_shared<CompletionManager>(testing::specNamed("tiny-llama3"), 4, collaborators_.forManager());
    PromptCoordinator::PAR prompt_;
    int generations_ = 0;
};

// Follows a confirmed job through all its steps: generation, rewrite, staging and serving against
// its own line.
TEST_F(DecodeTaskTest, AConfirmedJobStagesItsRewrittenResultAndServesIt) {
    // The straight quotes separate the two views of the result: the task's outcome keeps them,
    // while the served completion has curly ones.
    engineAnswers({tzsOf(" \"hello\" twice"), tzsOf(" it")});
    const TaskHandle<Outcome> task = start({.delayMs = 0});
    runtime_.runUntilIdle();
    ASSERT_TRUE(task.isFinished()) << "a delay of 0 does not sleep";
    EXPECT_EQ(std::get<Continuations>(task.get()), (Continuations{{tzsOf(" \"hello\" twice"), tzsOf(" it")}}))
        << "the task yields the continuations as generated";
    EXPECT_FALSE(sessionOf(*manager_).decode.running()) << "the job cleared its own slot";
    // Serving has already emptied the staged place, since a confirmed job's typed line equals its
    // job line.
    EXPECT_FALSE(sessionOf(*manager_).decode.staged());
    ASSERT_TRUE(sessionOf(*manager_).shown.servedResult());
    const auto& result = *sessionOf(*manager_).shown.servedResult();
    EXPECT_EQ(result.userInputLastLine, bytesOf("She said"));
    ASSERT_EQ(result.completions.size(), 2u);
    const Bytes first = result.completions[0].tokenizedString.bytes();
    EXPECT_EQ(std::string(first.begin(), first.end()), " \u201Chello\u201D twice") << "rewritten before staging";
    EXPECT_EQ(result.scoringPrompt, prompt_.promptTokens);
    EXPECT_FALSE(result.autocorrect);
    EXPECT_TRUE(result.wordAlternatives.empty());
    EXPECT_TRUE(counters().empty()) << "a confirmed job records no preload outcome";
}

// The cancel arrives during the sleep, so the job leaves through the interrupted branch before it
// locks the manager. It never reaches the session, which is why its slot stays occupied.
TEST_F(DecodeTaskTest, ACancelledDelayEndsAtOnce) {
    engineAnswers({tzsOf(" world")});
    const TaskHandle<Outcome> task = start({.delayMs = 120, .anchorConfirmed = false});
    runtime_.runUntilIdle();
    EXPECT_FALSE(task.isFinished()) << "sleeping";
    task.cancel();
    runtime_.runUntilIdle();
    ASSERT_TRUE(task.isFinished());
    EXPECT_TRUE(failedWithCancellation(task));
    EXPECT_EQ(generations_, 0);
    EXPECT_TRUE(sessionOf(*manager_).decode.running()) << "left to its owner";
    EXPECT_EQ(counters(), (std::vector<std::string>{counter(PreloadOutcome::cancelledBeforeStart)}));
}

// Checks both sides of the boundary: at 119 ms nothing has been generated, and one more
// millisecond completes the 120.
TEST_F(DecodeTaskTest, ADelayIsSleptBeforeTheWork) {
    engineAnswers({tzsOf(" world")});
    const TaskHandle<Outcome> task = start({.delayMs = 120});
    runtime_.advance(std::chrono::milliseconds(119));
    EXPECT_EQ(generations_, 0);
    runtime_.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(task.isFinished());
    EXPECT_EQ(generations_, 1);
}

TEST_F(DecodeTaskTest, TheTaskDoesNotKeepTheManagerAlive) {
    engineAnswers({tzsOf(" world")});
    std::weak_ptr<CompletionManager> weak = manager_;
    // Kept out of the slot, because the session that holds the slot belongs to the manager about
    // to be released.
    const TaskHandle<Outcome> task = start({.delayMs = 50, .anchorConfirmed = false, .inSlot = false}, weak);
    // Lets the job reach its sleep while the manager still exists.
    runtime_.runUntilIdle();
    // Drops the fixture's strong reference; the job has only a weak one, so its lock() after the
    // sleep returns null.
    manager_.reset();
    runtime_.advance(std::chrono::milliseconds(50));
    ASSERT_TRUE(task.isFinished());
    EXPECT_TRUE(failedWithCancellation(task));
    EXPECT_EQ(generations_, 0);
    EXPECT_EQ(counters(), (std::vector<std::string>{counter(PreloadOutcome::managerReleased)}));
}

// Covers both halves of the condition: first a missing prompt, then a prompt with no generation
// manager to run it.
TEST_F(DecodeTaskTest, NothingToDecodeClearsOnlyItsOwnSlot) {
    engineAnswers({tzsOf(" world")});
    const TaskHandle<Outcome> task = start({.anchorConfirmed = false, .noPrompt = true});
    runtime_.runUntilIdle();
    // The outcome is an empty optional, which is neither a failure nor an empty list.
    EXPECT_EQ(std::get<Continuations>(task.get()), std::nullopt);
    EXPECT_FALSE(sessionOf(*manager_).decode.running());
    EXPECT_FALSE(sessionOf(*manager_).decode.staged());

    // Without a generation manager there is nothing to decode either.
    const auto bare = std::make_shared<CompletionManager>(ModelSpec{}, 4);
    // The job clears its id from the bare manager's session, while start() recorded it in the
    // fixture's. That slot therefore stays occupied.
    const TaskHandle<Outcome> none = start({.anchorConfirmed = false}, bare);
    runtime_.runUntilIdle();
    EXPECT_EQ(std::get<Continuations>(none.get()), std::nullopt);
    EXPECT_TRUE(sessionOf(*manager_).decode.running()) << "the other manager's job never touches this slot";
    EXPECT_EQ(generations_, 0);
    EXPECT_EQ(counters(), (std::vector<std::string>{counter(PreloadOutcome::nothingToDecode),
                                                    counter(PreloadOutcome::nothingToDecode)}));
}

// Losing the slot does not cancel the older job. It only means that finishing with the older id
// leaves the newer entry in place.
TEST_F(DecodeTaskTest, ANewerJobKeepsItsSlotAndTheOlderResultIsStillStaged) {
    engineAnswers({tzsOf(" world")});
    (void)start({.anchorConfirmed = false, .inSlot = true});
    const UUID newer = UUID::random();
    // The copy differs from the running entry only in its id, and starting it takes over the slot
    // before the first job has run.
    CompletionManager::InFlightDecode renamed = *sessionOf(*manager_).decode.running();
    renamed.id = newer;
    sessionOf(*manager_).decode.start(std::move(renamed));
    runtime_.runUntilIdle();
    ASSERT_TRUE(sessionOf(*manager_).decode.running());
    EXPECT_EQ(sessionOf(*manager_).decode.running()->id, newer);
    EXPECT_TRUE(sessionOf(*manager_).decode.staged()) << "a preload without a read line waits for the next cycle";
    EXPECT_EQ(counters(), (std::vector<std::string>{counter(PreloadOutcome::staged)}));
}

// The job's line "She said" plus the continuation "d world" makes "She saidd world". The line
// read, "She saidd w", is a beginning of that, so the result is served and recorded as kind
// "prefix".
TEST_F(DecodeTaskTest, APreloadIsServedAgainstTheLineReadLast) {
    engineAnswers({tzsOf("d world")});
    CursorAttributes read;
    read.textUpToCursorSanitizedLastLineUTF8 = bytesOf("She saidd w");
    // Noted before the job runs, because the staging step takes the typed line from this snapshot.
    sessionOf(*manager_).shown.noteCaret(read);
    (void)start({.anchorConfirmed = false});
    runtime_.runUntilIdle();
    EXPECT_FALSE(sessionOf(*manager_).decode.staged());
    ASSERT_TRUE(sessionOf(*manager_).shown.servedResult());
    ASSERT_EQ(telemetry_.collector->calls().preloads.size(), 1u);
    EXPECT_EQ(telemetry_.collector->calls().preloads[0].kind, "prefix");
}

TEST_F(DecodeTaskTest, AChangedFieldDiscardsTheResult) {
    engineAnswers({tzsOf(" world")});
    // Elements made for process ids 42 and 43 stand for two different fields.
    const AXUIElement field = AXUIElementCreateApplication(42);
    struct Case {
        const char* name;
        bool active;
        std::optional<AXUIElement> observed;
        std::optional<AXUIElement> jobField;
        bool staged;
    };
    // Each row sets the manager's active flag, the element observed at staging, the element the
    // job was started for, and whether the result should survive. Being inactive discards it even
    // when the elements match.
    const std::vector<Case> cases = {
        {"same element", true, field, field, true},
        {"no element either time", true, std::nullopt, std::nullopt, true},
        {"inactive", false, field, field, false},
        {"another element", true, AXUIElementCreateApplication(43), field, false},
        {"element gone", true, std::nullopt, field, false},
        {"element appeared", true, field, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The collector and the staged result carry over between rows, so both are emptied to make
        // each row see only its own job.
        telemetry_.collector->clear();
        sessionOf(*manager_).decode.dropStaged();
        manager_->active = c.active;
        manager_->_observedUIElement.withLock([&](auto& holder) { holder.setValue(c.observed); });
        (void)start({.anchorConfirmed = false, .field = c.jobField});
        runtime_.runUntilIdle();
        // No caret is noted in this test, so a surviving preload stays staged and can be observed
        // here.
        EXPECT_EQ(sessionOf(*manager_).decode.staged().has_value(), c.staged);
        EXPECT_EQ(
            counters(),
            (std::vector<std::string>{counter(c.staged ? PreloadOutcome::staged : PreloadOutcome::fieldChanged)}));
    }
    manager_->_observedUIElement.withLock([](auto& holder) { holder.setValue(std::nullopt); });
}

// Every row is a preload that reaches the engine step or beyond; the outcomes that end a job
// earlier have tests of their own.
TEST_F(DecodeTaskTest, EveryPreloadOutcomeIsCountedOnce) {
    struct Case {
        std::string_view outcome;
        std::vector<TZS> answer;
        std::exception_ptr error = nullptr;
        bool cancelInside = false;
        bool emojiWithoutConstraint = false;
        bool staged = false;
    };
    // The two cancel rows differ in where the cancel comes from. In the first the task itself is
    // cancelled although the engine still answers; in the second the engine throws a cancellation
    // while the task is not cancelled. An empty first suggestion gets its own counter, yet the
    // result is staged all the same.
    const std::vector<Case> cases = {
        {PreloadOutcome::taskCancelled, {tzsOf(" world")}, nullptr, true},
        {PreloadOutcome::generationCancelled, {}, std::make_exception_ptr(CancellationError())},
        {PreloadOutcome::generationFailed,
         {},
         std::make_exception_ptr(GenerationManagerError(GenerationManagerError::Case::llamaDecodeFailed))},
        {PreloadOutcome::noResult, {}, nullptr, false, true},
        {PreloadOutcome::emptyResult, {}},
        {PreloadOutcome::staged, {tzsOf(" world")}, nullptr, false, false, true},
        {PreloadOutcome::stagedEmptyFirstSuggestion, {tzsOf(""), tzsOf(" world")}, nullptr, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        telemetry_.collector->clear();
        sessionOf(*manager_).decode.dropStaged();
        // Set before start(), which copies the prompt. The emoji type without a constraint is what
        // leads to no result, as opposed to an empty one.
        prompt_.completionRequest.completionType =
            c.emojiWithoutConstraint ? EmojiCompletionType::emojiSearchLegacy("smi") : EmojiCompletionType::regular();
        // Declared before the script because the callback needs the handle of a task that does not
        // exist yet. The handle is assigned before the runtime is drained, so it is set when the
        // callback runs.
        std::optional<TaskHandle<Outcome>> task;
        engineAnswers(c.answer, c.error, [&] {
            if (c.cancelInside) task->cancel();
        });
        task = start({.anchorConfirmed = false});
        runtime_.runUntilIdle();
        ASSERT_TRUE(task->isFinished());
        EXPECT_EQ(sessionOf(*manager_).decode.staged().has_value(), c.staged);
        // Comparing the whole list also proves that no second outcome was recorded.
        EXPECT_EQ(counters(), (std::vector<std::string>{counter(c.outcome)}));
    }
}

// Failures are logged once per session, and the logged line names the kind of failure without any
// typed text.
TEST_F(DecodeTaskTest, OnlyTheFirstFailureReachesTheCapture) {
    // Failures are appended only while the shared log is capturing, so the capture is switched on
    // first.
    DLS::shared().prepareCapture();
    DLS::shared().resumeAtLaunch();
    // Keeps only entries under the "DECODE" label, so other lines in the shared log do not affect
    // the count.
    const auto failureLines = [] {
        std::vector<std::string> lines;
        for (const auto& entry : DLS::shared().state().entries) {
            if (entry.find("DECODE") != std::string::npos) lines.push_back(entry);
        }
        return lines;
    };
    // The cancellation goes first on purpose: had it used up the session's mark, the real failure
    // below would leave no line.
    engineAnswers({}, std::make_exception_ptr(CancellationError()));
    (void)start({});
    runtime_.runUntilIdle();
    EXPECT_TRUE(failureLines().empty()) << "a cancellation is no failure";
    // Two jobs fail in the same session, on different lines. The first sets the mark, so the
    // second adds nothing and one line remains.
    engineAnswers({}, std::make_exception_ptr(GenerationManagerError(GenerationManagerError::Case::llamaDecodeFailed)));
    (void)start({.line = "secret words"});
    (void)start({});
    runtime_.runUntilIdle();
    const auto lines = failureLines();
    // The log is shared by the whole process. Stopping it before the assertions means that a
    // failing one cannot leave the capture running.
    DLS::shared().stopAfterSupportRequest();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("llama_decode failed"), std::string::npos) << lines[0];
    // Both jobs' lines are looked for, so the check does not depend on which of them was logged.
    EXPECT_EQ(lines[0].find("secret"), std::string::npos);
    EXPECT_EQ(lines[0].find("She said"), std::string::npos);
    EXPECT_TRUE(sessionOf(*manager_).marks.hasLoggedGenerationError());
}

// A run cancelled before loading must not use up the mark, or the next generation would no longer
// count as the session's first.
TEST_F(DecodeTaskTest, AnUnusedFirstGenerationMarkIsHandedBack) {
    // Cancelled after the hop, before anything was loaded: with a collector the mark comes back.
    sessionOf(*manager_).decode.awaitFirstGeneration();
    engineAnswers({tzsOf(" world")});
    std::optional<TaskHandle<Outcome>> task = start({});
    // Cancelling directly here would end the job at its early check, before it takes the mark, and
    // the hand-back would go untested. Queued on the generation's own executor, the cancel happens
    // while the runtime is drained.
    manager_->generationExecutor->executor().enqueue([task] { task->cancel(); });
    runtime_.runUntilIdle();
    EXPECT_EQ(generations_, 0);
    // Still awaited, although the job had taken the mark before its generation was called.
    EXPECT_TRUE(SessionPartsTestAccess::firstGenerationAwaited(sessionOf(*manager_).decode));

    // A run that generated uses the mark.
    task = start({});
    runtime_.runUntilIdle();
    EXPECT_EQ(generations_, 1);
    EXPECT_FALSE(SessionPartsTestAccess::firstGenerationAwaited(sessionOf(*manager_).decode));
}

}  // namespace
}  // namespace quillet

namespace quillet {
namespace {

// One decode job on a generated model, end to end: the preload stages its continuations, and
// a typed line that follows the first of them is served without another model call.
TEST(DecodeTaskOnModelTest, AStagedPreloadIsServedWithoutAnotherModelCall) {
    ManualRuntime runtime;
    auto system = std::make_shared<sim::SimSystem>();
    ScopedInstall<std::shared_ptr<SystemBackend>> systemInstall{&SystemBackend::install, system};
    ScopedRecordingLatencyTelemetry telemetry;
    testing::ScopedModelsFolder models;
    auto manager = std::make_shared<CompletionManager>(testing::specNamed("tiny-llama3"), 4);
    manager->model = Model::load(testing::specNamed("tiny-llama3"));
    ASSERT_TRUE(manager->model);
    auto coordinator = std::make_shared<PromptCoordinator>();
    coordinator->maxPromptLengthEstimate = 970;
    coordinator->customInstructionsReserve = 30;
    manager->promptCoordinator = coordinator;
    manager->active = true;

    std::shared_ptr<GenerationManager> engine;
    // Asked for on the manager's actor, where runDecodeTask asks for it too. The capture by
    // reference holds because the runtime is drained before the scope ends.
    CompletionManagerActor::shared().enqueue([&] { engine = manager->generationManager(); });
    runtime.runUntilIdle();
    ASSERT_TRUE(engine);

    const std::string line = "The weather today is";
    // Built with the engine's own tokenizer, so that the prompt tokens belong to the loaded model.
    std::optional<CompletionRequest> request =
        CompletionRequest::make(line, engine->tokenizer, false, std::nullopt, std::nullopt);
    ASSERT_TRUE(request);
    PromptCoordinator::PAR prompt;
    prompt.promptTokens = request->promptTokens;
    prompt.completionRequest = *request;
    CompletionManager::KeyTriggeredPromptProvider operation =
        [prompt]() -> Task<std::optional<PromptCoordinator::PAR>> { co_return prompt; };

    const UUID id = UUID::random();
    auto load = std::make_shared<Locked<std::optional<CompletionManager::InFlightDecode::LoadTelemetry>>>();
    // Goes through the per-key entry point with both confirmed flags false and 0 pending edits,
    // which makes the job a preload.
    auto task = Task<Outcome>::spawn(CompletionManagerActor::shared(), [=]() -> Task<Outcome> {
        co_return co_await CompletionManager::runKeyTriggeredDecode(0, "", Date::now(), false, manager, operation, id,
                                                                    bytesOf(line), manager->generationExecutor, 0,
                                                                    false, load, AXUIElement());
    });
    sessionOf(*manager).decode.start(
        CompletionManager::InFlightDecode{id, line, line, bytesOf(line), false, task, load});
    // The per-key entry point always passes a set element, so an equal one has to be observed; an
    // unset one would discard the result as a changed field.
    manager->_observedUIElement.withLock([](auto& holder) { holder.setValue(AXUIElement()); });
    runtime.runUntilIdle();
    ASSERT_TRUE(task.isFinished());
    manager->_observedUIElement.withLock([](auto& holder) { holder.setValue(std::nullopt); });

    ASSERT_TRUE(sessionOf(*manager).decode.staged()) << "nothing read yet: the preload waits staged";
    EXPECT_FALSE(sessionOf(*manager).decode.running());
    EXPECT_FALSE(sessionOf(*manager).decode.staged()->anchorConfirmed);
    const auto& completions = sessionOf(*manager).decode.staged()->result.completions;
    ASSERT_FALSE(completions.empty());
    // The rewrite kept one completion for each generated continuation.
    EXPECT_EQ(completions.size(), std::get<Continuations>(task.get())->size());
    EXPECT_TRUE(load->value()) << "the load figures reached the job's box";

    // The typed line is the job's line plus the first byte of the first continuation, which is the
    // shortest input that follows the suggestion.
    Bytes typed = bytesOf(line);
    const Bytes first = completions.front().tokenizedString.bytes();
    ASSERT_FALSE(first.empty());
    typed.push_back(first.front());
    // Taken after the preload has finished, so any model call made while serving would show as a
    // difference.
    const std::uint64_t decodeCalls = engine->kvCache->memory().decodeStats().calls;
    // Serving touches the session, so it is queued on the actor, with the same arguments the
    // staging step uses.
    CompletionManagerActor::shared().enqueue([&] { manager->serveStagedResult(typed, 0, true); });
    runtime.runUntilIdle();
    EXPECT_FALSE(sessionOf(*manager).decode.staged());
    ASSERT_TRUE(sessionOf(*manager).shown.servedResult());
    // The served result keeps the line it was generated for, not the longer typed one.
    EXPECT_EQ(sessionOf(*manager).shown.servedResult()->userInputLastLine, bytesOf(line));
    EXPECT_EQ(engine->kvCache->memory().decodeStats().calls, decodeCalls) << "served without a model call";
    const auto calls = telemetry.collector->calls();
    // One prompt load for the whole test, flagged as a preload, confirms again that serving loaded
    // nothing.
    ASSERT_EQ(calls.promptLoads.size(), 1u);
    EXPECT_TRUE(calls.promptLoads[0].sample.isPreloadJob);
    ASSERT_EQ(calls.preloads.size(), 1u);
    EXPECT_EQ(calls.preloads[0].kind, "prefix");
}

}  // namespace
}  // namespace quillet
