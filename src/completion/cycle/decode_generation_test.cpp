// The generation run of a decode job with the engine's call stood in for, on the manual
// runtime: cancellation before and after the hop, the emoji search without a constraint, the
// chunk map, the input check's answers and the generation sample.
#include "completion/cycle/decode_generation.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "completion/cycle/decode_test_support.h"
#include "completion/manager/collaborators_test_support.h"
#include "completion/manager/completion_manager.h"
#include "generation/generation_manager.h"
#include "generation/generation_settings.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_system.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/model.h"
#include "runtime/runtime_test_support.h"
#include "telemetry/latency/latency_telemetry_metric_names.h"
#include "telemetry/latency/latency_telemetry_test_support.h"

namespace quillet {
namespace {

using testing::bytesOf;
using testing::tzsOf;
using Work = GenerationManager::GenerationWorkTelemetry;
using Load = GenerationManager::PromptLoadTelemetry;
using Continuations = std::optional<std::vector<TZS>>;

// Drives the manager's generation run on a manual runtime, with a fake in place of the engine's
// generate. A test sets the fake, the prompt and the latest typed line, queues a run with start,
// and then lets runUntilIdle carry it out; until then nothing of it has executed, which leaves
// room to cancel at a chosen point. The results come back through the task, the two boxes handed
// to the run, the engine's own telemetry fields and a recording collector. The sample's arithmetic
// is also checked alone, without the fixture.
Work workWithLoad() {
    Work work;
    // The values go by position: a common prefix of 40 tokens, a prompt of 100, 50 tokens decoded
    // for the hole in 3 batches, and 7 saved by the parked seed. Reordering the fields of the
    // struct would silently change what the tests check.
    work.promptLoad = Load{LatencyTelemetry::ReuseKind::lcpAppend, 40, 100, 50, 3, 7};
    work.promptLoadMs = 12;
    work.beamDecodeMs = 30;
    // Added to the 50 hole tokens, this gives the 60 decoded tokens expected below.
    work.firstDecodeTokens = 10;
    work.decodeSteps = 6;
    work.generatedTokens = 14;
    work.wasFirstGeneration = true;
    work.kvReusedTokens = 40;
    work.wasFirstOfFieldSession = true;
    return work;
}

// Each test gets its own runtime, simulated system, manager and loaded model, so telemetry left on
// one engine cannot reach another test. Only the chunk setting outlives the fixture, and TearDown
// resets it.
class DecodeGenerationTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::useModelThreads();
        manager_->model = Model::load(testing::specNamed("tiny-llama3"));
        // A fatal failure in SetUp keeps the test body from running, so the tests use the model
        // and engine_ without checking them again.
        ASSERT_TRUE(manager_->model);
        auto coordinator = std::make_shared<PromptCoordinator>();
        coordinator->maxPromptLengthEstimate = 970;
        coordinator->customInstructionsReserve = 30;
        manager_->promptCoordinator = coordinator;
        // The engine is asked for on the completion manager's actor. The call is only queued here,
        // and engine_ is filled once the runtime has run, so the order of these lines matters.
        CompletionManagerActor::shared().enqueue([this] { engine_ = manager_->generationManager(); });
        runtime_.runUntilIdle();
        ASSERT_TRUE(engine_);
        prompt_.promptTokens = {1, 2, 3};
        prompt_.completionRequest.completionType = EmojiCompletionType::regular();
        prompt_.completionRequest.expansionLimit = 2;
        prompt_.completionRequest.prefixExpansionLimit = 5;
        prompt_.completionRequest.transitionExpansionLimit = 5;
    }
    // The setting is reached through a static accessor, so a value left by one test would change
    // what the next one sends to the engine.
    void TearDown() override { GenerationSettings::chunkRegroupingEnabled().reset(); }

    // The fake engine: notes the request, leaves `work` as its telemetry, answers `answer`.
    DecodeGeneration::Generate fakeEngine(std::optional<Work> work = workWithLoad(),
                                          std::vector<TZS> answer = {tzsOf(" world")}) {
        // The telemetry and the answer are captured by value, so the fake can be called repeatedly
        // with the same outcome. It asks the progress check once per call and keeps the answer in
        // progress_. An empty work leaves the engine without telemetry.
        return [this, work, answer](GenerationManager& engine, const GenerationManager::GenerateRequest& request) {
            ++calls_;
            lastRequest_ = request;
            if (request.progressCheck) progress_ = request.progressCheck();
            engine.lastGenerationTelemetry = work;
            return answer;
        };
    }

    // The two boxes are shared with the running job, so a test can read what the run wrote after
    // the task has ended, even when it ended with an exception.
    struct Run {
        TaskHandle<Continuations> task;
        std::shared_ptr<Locked<bool>> cancelledBeforeLoad = std::make_shared<Locked<bool>>(false);
        CompletionManager::LoadTelemetryBox load =
            std::make_shared<Locked<std::optional<CompletionManager::InFlightDecode::LoadTelemetry>>>();
    };
    // Only queues the job on the actor. The prompt is copied when the job's body runs, so it must
    // stay as it is until the runtime has been run. The boxes are new for each call, and no run
    // sees the flag or figures of an earlier one.
    Run start(CompletionDecodeJob job = CompletionDecodeJob::preload(0)) {
        auto cancelledBeforeLoad = std::make_shared<Locked<bool>>(false);
        auto load = std::make_shared<Locked<std::optional<CompletionManager::InFlightDecode::LoadTelemetry>>>();
        auto task = Task<Continuations>::spawn(
            CompletionManagerActor::shared(), [this, job, cancelledBeforeLoad, load]() -> Task<Continuations> {
                // The run is for the line "Hello", while latest_ is shared, so what a test puts
                // there before running decides the answer of the input check. The run is the first
                // of its field session, and the session epoch is 4.
                co_return co_await CompletionManager::runDecodeGeneration(
                    manager_->generationExecutor, job, prompt_, engine_,
                    CompletionManager::makeInputCheck(bytesOf("Hello"), true, latest_), load, true, 4,
                    cancelledBeforeLoad,
                    std::make_shared<const CompletionManager::Collaborators>(collaborators_.forManager()));
            });
        return Run{task, cancelledBeforeLoad, load};
    }
    // Tells a cancelled task by the error get rethrows. Another error passes through and fails the
    // test instead of being taken for a cancellation.
    static bool cancelled(const TaskHandle<Continuations>& task) {
        try {
            (void)task.get();
        } catch (const CancellationError&) {
            return true;
        }
        return false;
    }

    // Members are built in this order and destroyed in reverse: the manager is created with the
    // runtime, the simulated system and the models folder in place, and goes away before them.
    ManualRuntime runtime_;
    std::shared_ptr<sim::SimSystem> system_ = std::make_shared<sim::SimSystem>();
    ScopedInstall<std::shared_ptr<SystemBackend>> systemInstall_{&SystemBackend::install, system_};
    testing::ScopedModelsFolder models_;
    // What each test's run generates through (the engine unless a test sets its fake).
    testing::SwitchableCollaborators collaborators_;
    std::shared_ptr<CompletionManager> manager_ =
        std::make_shared<CompletionManager>(testing::specNamed("tiny-llama3"), 4);
    // The same engine the run is given, so tests can seed its telemetry before a run and read it
    // afterwards.
    std::shared_ptr<GenerationManager> engine_;
    // An empty value means no latest line is known, and the input check then lets the generation
    // go on.
    std::shared_ptr<Locked<std::optional<Bytes>>> latest_ = std::make_shared<Locked<std::optional<Bytes>>>();
    PromptCoordinator::PAR prompt_;
    int calls_ = 0;
    std::optional<GenerationManager::GenerateRequest> lastRequest_;
    std::optional<GenerationManager::Progress> progress_;
};

// Follows one undisturbed run from the request to the sample. The job is a confirmed one here,
// against the preload that start uses by default, so the sample's isPreloadJob must be false.
TEST_F(DecodeGenerationTest, ARunGeneratesAndRecordsOneSample) {
    ScopedRecordingLatencyTelemetry telemetry;
    collaborators_.generate = fakeEngine();
    // The latest line is the run's "Hello" with " w" after it, so the check must answer with just
    // those two bytes.
    latest_->exchange(bytesOf("Hello w"));
    Run run = start(CompletionDecodeJob::confirmed());
    runtime_.runUntilIdle();
    ASSERT_TRUE(run.task.isFinished());
    EXPECT_EQ(run.task.get(), (Continuations{{tzsOf(" world")}}));
    EXPECT_EQ(calls_, 1);
    ASSERT_TRUE(lastRequest_);
    EXPECT_EQ(lastRequest_->promptTokens, prompt_.promptTokens);
    EXPECT_EQ(lastRequest_->expansionLimit, 2);
    EXPECT_EQ(lastRequest_->prefixExpansionLimit, 5);
    EXPECT_EQ(lastRequest_->transitionExpansionLimit, 5);
    EXPECT_FALSE(lastRequest_->maxCompletionLength) << "the engine's own maximum applies";
    EXPECT_FALSE(lastRequest_->stopAtWordEnd);
    EXPECT_EQ(lastRequest_->sessionEpoch, 4u);
    EXPECT_TRUE(engine_->isFirstGenerationOfFieldSession);
    // The input check reaches the engine as its progress answer.
    ASSERT_TRUE(progress_);
    EXPECT_EQ(progress_->kind, GenerationManager::Progress::Kind::typed);
    EXPECT_EQ(progress_->typedBytes, bytesOf(" w"));

    const auto calls = telemetry.collector->calls();
    ASSERT_EQ(calls.promptLoads.size(), 1u);
    EXPECT_FALSE(calls.promptLoads[0].cancelled);
    EXPECT_FALSE(calls.promptLoads[0].sample.isPreloadJob);
    // A finished run reaches the collector as a prompt load; the plain records are used by runs
    // that are only counted.
    EXPECT_TRUE(calls.records.empty());
    const auto figures = run.load->value();
    ASSERT_TRUE(figures);
    // 50 hole tokens plus 10 of the first decode.
    EXPECT_EQ(figures->decodedPromptTokens, 60);
    EXPECT_EQ(figures->reuseKind, LatencyTelemetry::ReuseKind::lcpAppend);
    EXPECT_TRUE(figures->wasFirstGeneration);
    // A run that succeeds never writes the flag, so it keeps the false it started with.
    EXPECT_FALSE(run.cancelledBeforeLoad->value());
}

TEST_F(DecodeGenerationTest, TheInputCheckAnswersMapOntoTheEngine) {
    collaborators_.generate = fakeEngine();
    using Kind = GenerationManager::Progress::Kind;
    // Against the run's line "Hello": no latest line or the same line goes on, "Hello!" adds one
    // byte, and both a shorter line and one that diverges at its last letter stop the generation.
    const std::pair<std::optional<std::string>, Kind> cases[] = {
        {std::nullopt, Kind::carryOn}, {"Hello", Kind::carryOn}, {"Hello!", Kind::typed},
        {"Hell", Kind::stop},          {"Help", Kind::stop},
    };
    for (const auto& [latest, kind] : cases) {
        latest_->exchange(latest ? std::optional<Bytes>(bytesOf(*latest)) : std::nullopt);
        Run run = start(CompletionDecodeJob::confirmed());
        runtime_.runUntilIdle();
        ASSERT_TRUE(progress_);
        EXPECT_EQ(progress_->kind, kind) << latest.value_or("<none>");
    }
}

// The cancel comes before the runtime has run anything, so the run ends at its first check, ahead
// of the hop.
TEST_F(DecodeGenerationTest, CancelledBeforeTheHopRecordsNothing) {
    ScopedRecordingLatencyTelemetry telemetry;
    collaborators_.generate = fakeEngine();
    // Seeded so that the test can see the fields survive: had the run reached the resets, this
    // would be gone.
    engine_->lastGenerationTelemetry = workWithLoad();
    Run run = start();
    run.task.cancel();
    runtime_.runUntilIdle();
    EXPECT_TRUE(cancelled(run.task));
    EXPECT_TRUE(run.cancelledBeforeLoad->value());
    EXPECT_EQ(calls_, 0);
    EXPECT_TRUE(engine_->lastGenerationTelemetry) << "the engine's telemetry is untouched";
    EXPECT_FALSE(run.load->value());
    const auto calls = telemetry.collector->calls();
    EXPECT_TRUE(calls.promptLoads.empty());
    EXPECT_TRUE(calls.records.empty());
}

// The cancel must land between the two checks, after the job has left the actor and before it goes
// on at the generation executor. The run has then reset the engine's fields but has not called
// generate.
TEST_F(DecodeGenerationTest, CancelledAfterTheHopCountsOnceWithACollector) {
    struct Case {
        bool collector;
        CompletionDecodeJob job;
    };
    for (const Case& c : {Case{true, CompletionDecodeJob::preload(0)}, Case{true, CompletionDecodeJob::confirmed()},
                          Case{false, CompletionDecodeJob::preload(2)}}) {
        SCOPED_TRACE(c.collector ? "with a collector" : "without a collector");
        // Built anew in each pass and destroyed at its end, so the last pass really runs without a
        // collector.
        std::optional<ScopedRecordingLatencyTelemetry> telemetry;
        if (c.collector) telemetry.emplace();
        collaborators_.generate = fakeEngine();
        calls_ = 0;
        Run run = start(c.job);
        // Runs on the generation executor before the task's hop arrives there.
        manager_->generationExecutor->executor().enqueue([task = run.task] { task.cancel(); });
        runtime_.runUntilIdle();
        EXPECT_TRUE(cancelled(run.task));
        EXPECT_EQ(calls_, 0);
        EXPECT_FALSE(engine_->lastGenerationTelemetry) << "reset at the hop";
        // The false in the pass without a collector also shows where the run stopped: the check
        // before the hop would have set the flag to true regardless.
        EXPECT_EQ(run.cancelledBeforeLoad->value(), c.collector);
        // Without a collector there are no calls to look at, and the flag above is all that the
        // pass can check.
        if (!telemetry) continue;
        const auto calls = telemetry->collector->calls();
        EXPECT_TRUE(calls.promptLoads.empty());
        ASSERT_EQ(calls.records.size(), 1u);
        EXPECT_EQ(calls.records[0].family, LatencyTelemetry::Family::generation);
        EXPECT_EQ(calls.records[0].bucketParts, std::vector<std::string>{"counters"});
        using Names = LatencyTelemetry::MetricNames;
        // A counted run adds one to each of these three counters, and a preload adds a fourth for
        // its kind.
        std::map<std::string, std::int64_t> expected{
            {Names::generations, 1}, {Names::untimedGenerations, 1}, {Names::untimedSamples, 1}};
        if (c.job.isPreloadJob()) expected[Names::preloadGenerations] = 1;
        EXPECT_EQ(calls.records[0].applied.counters, expected);
    }
}

// The fake leaves both telemetry fields filled before it throws, as for a generation stopped after
// its prompt was loaded. The run then records a full sample marked as cancelled, where a cancel
// ahead of the generation is only counted.
TEST_F(DecodeGenerationTest, ACancellationInsideTheGenerationRecordsTheCancelledSample) {
    ScopedRecordingLatencyTelemetry telemetry;
    collaborators_.generate = [](GenerationManager& generationManager,
                                 const GenerationManager::GenerateRequest&) -> std::vector<TZS> {
        generationManager.lastGenerationTelemetry = workWithLoad();
        generationManager.lastPromptLoadTelemetry = workWithLoad().promptLoad;
        throw CancellationError();
    };
    Run run = start();
    runtime_.runUntilIdle();
    EXPECT_TRUE(cancelled(run.task));
    EXPECT_FALSE(run.cancelledBeforeLoad->value()) << "the prompt was loaded";
    const auto calls = telemetry.collector->calls();
    ASSERT_EQ(calls.promptLoads.size(), 1u);
    EXPECT_TRUE(calls.promptLoads[0].cancelled);
    EXPECT_TRUE(calls.promptLoads[0].sample.isPreloadJob);
    // The cycle's load figures are filled for a cancelled run too, as long as the engine reported
    // and a collector is there.
    EXPECT_TRUE(run.load->value());
}

// The telemetry is present when the error is thrown, so the missing sample and figures come from
// the kind of error and not from a lack of data.
TEST_F(DecodeGenerationTest, OtherErrorsPassUnchangedWithoutTelemetry) {
    ScopedRecordingLatencyTelemetry telemetry;
    collaborators_.generate = [](GenerationManager& generationManager,
                                 const GenerationManager::GenerateRequest&) -> std::vector<TZS> {
        generationManager.lastGenerationTelemetry = workWithLoad();
        throw GenerationManagerError(GenerationManagerError::Case::llamaDecodeFailed);
    };
    Run run = start();
    runtime_.runUntilIdle();
    ASSERT_TRUE(run.task.isFinished());
    // The error keeps its type on the way through the task.
    EXPECT_THROW((void)run.task.get(), GenerationManagerError);
    EXPECT_FALSE(run.cancelledBeforeLoad->value());
    EXPECT_FALSE(run.load->value());
    const auto calls = telemetry.collector->calls();
    EXPECT_TRUE(calls.promptLoads.empty());
    EXPECT_TRUE(calls.records.empty());
}

// The prompt never gets a constraint here, so both kinds of emoji search take the branch that
// skips the engine. The task finishes normally with nullopt, which is distinct from an empty list
// of completions.
TEST_F(DecodeGenerationTest, AnEmojiSearchWithoutAConstraintAnswersNoneWithoutGenerating) {
    ScopedRecordingLatencyTelemetry telemetry;
    collaborators_.generate = fakeEngine();
    engine_->lastGenerationTelemetry = workWithLoad();  // reset by the run, so no sample follows
    for (EmojiCompletionType type :
         {EmojiCompletionType::emojiSearchLegacy("smi"), EmojiCompletionType::emojiSearchFiltered("smi")}) {
        prompt_.completionRequest.completionType = type;
        Run run = start();
        runtime_.runUntilIdle();
        ASSERT_TRUE(run.task.isFinished());
        EXPECT_EQ(run.task.get(), std::nullopt);
    }
    EXPECT_EQ(calls_, 0);
    EXPECT_TRUE(telemetry.collector->calls().promptLoads.empty());
}

// Both the setting and a non-empty list are needed. With the setting on and no chunks the
// request's field stays unset instead of holding an empty list, and with the setting off two
// chunks are held back.
TEST_F(DecodeGenerationTest, ChunksGoToTheEngineOnlyWithTheSettingOn) {
    collaborators_.generate = fakeEngine();
    struct Case {
        bool setting;
        bool chunks;
        bool passed;
    };
    for (const Case& c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        GenerationSettings::chunkRegroupingEnabled().setValue(c.setting);
        // Default chunks will do, since only the presence of the list in the request is checked.
        prompt_.chunks = c.chunks ? std::vector<PCH>(2) : std::vector<PCH>();
        Run run = start();
        runtime_.runUntilIdle();
        ASSERT_TRUE(lastRequest_);
        EXPECT_EQ(lastRequest_->chunks.has_value(), c.passed) << c.setting << c.chunks;
    }
}

// Heat changes one field of the sample and nothing else: serious and critical count as throttled,
// nominal and fair do not.
TEST_F(DecodeGenerationTest, TheThermalStateIsOnlyRecorded) {
    ScopedRecordingLatencyTelemetry telemetry;
    collaborators_.generate = fakeEngine();
    const std::pair<ThermalState, bool> cases[] = {{ThermalState::nominal, false},
                                                   {ThermalState::fair, false},
                                                   {ThermalState::serious, true},
                                                   {ThermalState::critical, true}};
    for (const auto& [state, throttled] : cases) {
        // Set before the run, because the state is read when the sample is made, at the end of the
        // run.
        system_->setThermalState(state);
        // Clears the calls of the previous pass, so that exactly one sample is expected each time.
        telemetry.collector->clear();
        Run run = start();
        runtime_.runUntilIdle();
        EXPECT_EQ(run.task.get(), (Continuations{{tzsOf(" world")}})) << "the generation is the same";
        const auto calls = telemetry.collector->calls();
        ASSERT_EQ(calls.promptLoads.size(), 1u);
        EXPECT_EQ(calls.promptLoads[0].sample.thermalThrottled, throttled) << static_cast<int>(state);
    }
    // One call per state: no state made the run skip the engine.
    EXPECT_EQ(calls_, 4);
}

// Calls makeSample directly and compares whole samples, so a field filled from the wrong source
// fails as well as one left out.
TEST(GenerationSampleTest, FieldsComeFromTheEngineTelemetry) {
    using Sample = LatencyTelemetry::GenerationSample;
    Sample withLoad;
    withLoad.reuseKind = LatencyTelemetry::ReuseKind::lcpAppend;
    withLoad.decodedTokens = 60;  // hole tokens + first decode
    withLoad.promptTokensTotal = 100;
    withLoad.lcpWouldDecodeTokens = 60;  // prompt − lcp
    withLoad.promptDecodeCalls = 4;      // hole batches + the first decode
    withLoad.laneWaitMs = 2.5;
    withLoad.promptLoadMs = 12;
    withLoad.beamDecodeMs = 30;
    withLoad.generatedTokens = 14;
    withLoad.decodeSteps = 6;
    withLoad.isPreloadJob = true;
    withLoad.isFirstGenerationAfterModelLoad = true;
    withLoad.onBattery = true;
    withLoad.thermalThrottled = false;
    withLoad.kvReusedTokens = 40;
    withLoad.parkedSeedSavedTokens = 7;
    withLoad.isFirstOfFieldSession = true;
    EXPECT_EQ(DecodeGeneration::makeSample(workWithLoad(), 2.5, true, true, ThermalState::fair), withLoad);

    // Without a load the reuse kind falls back to a cold rebuild, and the figures taken from the
    // load become 0. Timings, generated tokens and kvReusedTokens stay, since they come from the
    // run's telemetry and not from its load.
    Work noLoad = workWithLoad();
    noLoad.promptLoad.reset();
    noLoad.firstDecodeTokens = 0;
    // Copied from the first expectation, so every field not changed below is checked to be
    // unaffected by the missing load.
    Sample without = withLoad;
    without.reuseKind = LatencyTelemetry::ReuseKind::coldRebuild;
    without.decodedTokens = 0;
    without.promptTokensTotal = 0;
    without.lcpWouldDecodeTokens = 0;
    without.promptDecodeCalls = 0;
    without.parkedSeedSavedTokens = 0;
    without.isPreloadJob = false;
    without.onBattery = false;
    without.thermalThrottled = true;
    EXPECT_EQ(DecodeGeneration::makeSample(noLoad, 2.5, false, false, ThermalState::critical), without);

    // A first decode counts without a load too: 0 and 9 give 9 tokens, in 0 and 1 calls.
    noLoad.firstDecodeTokens = 9;
    const Sample firstOnly = DecodeGeneration::makeSample(noLoad, 0, false, false, ThermalState::nominal);
    EXPECT_EQ(firstOnly.decodedTokens, 9);
    EXPECT_EQ(firstOnly.promptDecodeCalls, 1);
}

}  // namespace
}  // namespace quillet
