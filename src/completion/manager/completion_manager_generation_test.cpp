// The completion manager's generation manager over the generated models: its limits from the
// settings, the cache and the retries, the model-load record, the adapter, and the trainer's
// trigger, run and teardown.
#include <gtest/gtest.h>
#include <llama.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "completion/manager/completion_manager.h"
#include "diagnostics/logging/diagnostic_capture.h"
#include "foundation/installed.h"
#include "generation/generation_manager.h"
#include "generation/generation_manager_builder.h"
#include "generation/generation_preference_keys.h"
#include "generation/generation_settings.h"
#include "history/history_preference_keys.h"
#include "history/personalization_table.h"
#include "history/personalization_trainer.h"
#include "models/model_repository.h"
#include "platform/concurrency/concurrent_perform.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_system.h"
#include "preferences/preference_observer.h"
#include "preferences/preferences_holder.h"
#include "preferences/system/battery_power_manager.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/model.h"
#include "runtime/runtime_test_support.h"
#include "storage/database_manager.h"
#include "storage/storage_test_support.h"
#include "telemetry/latency/latency_telemetry_collector.h"
#include "telemetry/latency/model_load_record.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using A = LatencyTelemetry::ModelLoadAttributes;

constexpr std::uint64_t kGiB = 1ull << 30;

class RecordingCollector final : public LatencyTelemetryCollector {
public:
    RecordingCollector()
        : LatencyTelemetryCollector(
              [] { return true; },
              [this](const std::string&, const JSONValue::Object& attributes) { sent.push_back(attributes); }) {}
    void recordPromptLoadWork(const LatencyTelemetry::PromptLoadWork&) override {}
    std::vector<JSONValue::Object> sent;
};

BatteryPowerManager::Hooks completionLengthOf(std::int64_t length) {
    BatteryPowerManager::Hooks hooks;
    hooks.maxCompletionLength = [length] { return length; };
    return hooks;
}

class GenerationConstructionTest : public ::testing::Test {
protected:
    void SetUp() override {
        clearCacheFolder();
        testing::useModelThreads();
        system_->setPhysicalMemory(16 * kGiB);
        model_ = Model::load(testing::specNamed("tiny-llama3"));
        ASSERT_TRUE(model_);
        manager_ = makeManager();
    }
    void TearDown() override {
        manager_.reset();
        GenerationManagerBuilder::setLibraryCallsForTesting({});
        NBT::setCheckpointHookForTesting(nullptr);
        for (auto key : {GenerationPreferenceKeys::maxPrefixLength, GenerationPreferenceKeys::llamaThreadCount}) {
            store().removeValue(key);
        }
        GenerationSettings::parkedSequencesEnabledSetting().reset();
        GenerationSettings::parkedSequenceCapacitySetting().reset();
        GenerationSettings::parkedMaxDivergenceSetting().reset();
        GenerationSettings::personalizationEnabledSetting().reset();
        LatencyTelemetryCollector::install(nullptr);
        runtime_.runUntilIdle();
        clearCacheFolder();
    }
    static void clearCacheFolder() {
        std::error_code ignored;
        fs::remove_all(ModelRepository::cacheDirectoryPath(), ignored);
    }
    static const MainAppPreferences& store() { return MainAppPreferences::sharedInstance(); }

    // Over the loaded model unless told otherwise, with an estimate and reserve of 1000.
    std::shared_ptr<CompletionManager> makeManager(bool withModel = true, const char* adapter = nullptr) {
        auto manager = std::make_shared<CompletionManager>(
            testing::specNamed("tiny-llama3", adapter ? std::optional<std::string>(adapter) : std::nullopt), 4);
        manager->promptCoordinator = coordinator();
        if (withModel) manager->model = model_;
        return manager;
    }

    static std::shared_ptr<PromptCoordinator> coordinator() {
        auto coordinator = std::make_shared<PromptCoordinator>();
        coordinator->maxPromptLengthEstimate = 970;
        coordinator->customInstructionsReserve = 30;
        return coordinator;
    }

    template <class F>
    auto onActor(F body) {
        std::optional<std::invoke_result_t<F&>> result;
        CompletionManagerActor::shared().enqueue([&] { result.emplace(body()); });
        runtime_.runUntilIdle();
        return std::move(*result);
    }
    std::shared_ptr<GenerationManager> build(const std::shared_ptr<CompletionManager>& manager) {
        return onActor([&] { return manager->generationManager(); });
    }
    std::shared_ptr<GenerationManager> build() { return build(manager_); }
    void settle() { runtime_.runUntilIdle(); }
    // The parameters of every context the builds ask the library for.
    void recordContextParams() {
        GenerationManagerBuilder::LibraryCalls calls;
        calls.initFromModel = [this](llama_model* model, llama_context_params params) {
            params_.push_back(params);
            return llama_init_from_model(model, params);
        };
        GenerationManagerBuilder::setLibraryCallsForTesting(std::move(calls));
    }
    std::vector<llama_context_params> params_;

    ManualRuntime runtime_;
    std::shared_ptr<sim::SimSystem> system_ = std::make_shared<sim::SimSystem>();
    ScopedInstall<std::shared_ptr<SystemBackend>> systemInstall_{&SystemBackend::install, system_};
    ScopedInstall<BatteryPowerManager::Hooks> battery_{&BatteryPowerManager::installHooks, completionLengthOf(4)};
    testing::ScopedModelsFolder models_;
    std::shared_ptr<Model> model_;
    std::shared_ptr<CompletionManager> manager_;
};

TEST_F(GenerationConstructionTest, LimitsFollowTheSettings) {
    struct Case {
        const char* what;
        std::optional<std::int64_t> prefix;
        bool parked;
        std::int64_t capacity, divergence;
        int expectedPrefix, expectedWindow;
        std::uint32_t context;
        int budget;
    };
    const Case cases[] = {
        {"the defaults", std::nullopt, false, 40, 0, 20, 24, 1452, 1234},
        {"a stored prefix length", 10, false, 40, 0, 10, 14, 1020 + 18 * 14, (1020 + 18 * 14) * 85 / 100},
        {"parked capacity 300 uses 238", std::nullopt, true, 300, 0, 20, 24, 1452 + 238 * 3,
         (1452 + 238 * 3) * 85 / 100},
        {"parked capacity -5 uses 0", std::nullopt, true, -5, 0, 20, 24, 1452, 1234},
        {"parking off uses 0", std::nullopt, false, 300, 0, 20, 24, 1452, 1234},
        {"a negative divergence takes F + C", std::nullopt, true, 0, -3, 20, 24, 1452, 1234},
        {"a divergence of 30", std::nullopt, true, 0, 30, 20, 30, 1452, 1234},
    };
    recordContextParams();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        params_.clear();
        store().setInt(c.prefix, GenerationPreferenceKeys::maxPrefixLength);
        GenerationSettings::parkedSequencesEnabledSetting().setValue(c.parked);
        GenerationSettings::parkedSequenceCapacitySetting().setValue(c.capacity);
        GenerationSettings::parkedMaxDivergenceSetting().setValue(c.divergence);
        settle();
        const auto manager = makeManager();
        const auto built = build(manager);
        ASSERT_TRUE(built);
        EXPECT_EQ(built->maxPromptTokens, 1020);
        EXPECT_EQ(built->maxBatchSize, 1038);
        EXPECT_EQ(built->maxPrefixLength, c.expectedPrefix);
        EXPECT_EQ(built->maxCompletionLength, 4);
        EXPECT_EQ(built->parkedMaxDivergence, c.expectedWindow);
        EXPECT_EQ(built->parkedCellBudget, c.budget);
        ASSERT_EQ(params_.size(), 1u);
        const llama_context_params& p = params_[0];
        EXPECT_EQ(p.n_ctx, c.context);
        EXPECT_EQ(p.n_batch, 1038u);
        EXPECT_EQ(p.n_seq_max, 18u);
        EXPECT_EQ(p.type_k, GGML_TYPE_F16);
        EXPECT_EQ(p.type_v, GGML_TYPE_F16);
        EXPECT_EQ(p.flash_attn_type, LLAMA_FLASH_ATTN_TYPE_ENABLED);
        EXPECT_TRUE(p.offload_kqv && p.swa_full && p.kv_unified);
        // The library rounds the context up to whole blocks.
        EXPECT_GE(llama_n_ctx(built->context), c.context);
        EXPECT_EQ(llama_n_batch(built->context), 1038u);
    }
    // Everything else keeps the library's defaults, the recurrent-state count among them.
    auto rest = [](const llama_context_params& q) {
        return std::make_tuple(q.n_rs_seq, q.n_outputs_max, q.n_outputs_max_per_seq, q.ctx_type, q.rope_scaling_type,
                               q.pooling_type, q.attention_type, q.rope_freq_base, q.rope_freq_scale, q.yarn_ext_factor,
                               q.yarn_orig_ctx, q.cb_eval, q.abort_callback, q.embeddings, q.no_perf, q.op_offload,
                               q.samplers, q.n_samplers, q.ctx_other);
    };
    EXPECT_TRUE(rest(params_[0]) == rest(llama_context_default_params()));
}

TEST_F(GenerationConstructionTest, SlidingWindowAttentionDoublesTheParkedCellBudget) {
    GenerationManagerBuilder::LibraryCalls calls;
    calls.modelSlidingWindow = [](const llama_model*) -> std::int32_t { return 4096; };
    GenerationManagerBuilder::setLibraryCallsForTesting(std::move(calls));
    const auto built = build();
    ASSERT_TRUE(built);
    EXPECT_EQ(built->parkedCellBudget, 2468);
    EXPECT_EQ(llama_n_batch(built->context), 1038u);
}

TEST_F(GenerationConstructionTest, ThePhysicalBatchFollowsTheMemoryAndTheThreadsTheStoredCount) {
    struct Case {
        std::uint64_t memory;
        std::uint32_t physicalBatch;
    };
    for (const Case& c : {Case{16 * kGiB, 256}, Case{20 * kGiB, 512}, Case{24 * kGiB, 512}}) {
        system_->setPhysicalMemory(c.memory);
        const auto built = build(makeManager());
        ASSERT_TRUE(built);
        EXPECT_EQ(llama_n_ubatch(built->context), c.physicalBatch) << c.memory / kGiB << " GiB";
    }
    // The decode threads are at most the measured cap, the host's threads (whatever the
    // simulated machine claims) and a stored count (one beyond 32 bits included); of those, the
    // engine takes what is free now.
    const int host = hostThreadCount();
    struct Threads {
        std::int64_t cores;
        std::optional<std::int64_t> stored;
        int limit;
    };
    const Threads cases[] = {
        {3, std::nullopt, std::min(kDecodeThreadCap, host)},
        {1024, std::nullopt, std::min(kDecodeThreadCap, host)},
        {3, 2, std::min(2, host)},
        {3, 1, 1},
        {3, 1024, std::min(kDecodeThreadCap, host)},
        {3, 1ll << 40, std::min(kDecodeThreadCap, host)},
    };
    for (const Threads& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cores << " cores, stored " << c.stored.value_or(0));
        system_->setProcessorCount(c.cores, c.cores);
        if (c.stored) {
            store().setInt(*c.stored, GenerationPreferenceKeys::llamaThreadCount);
        } else {
            store().removeValue(GenerationPreferenceKeys::llamaThreadCount);
        }
        const auto built = build(makeManager());
        ASSERT_TRUE(built);
        ASSERT_TRUE(built->decodeThreads);
        EXPECT_EQ(built->decodeThreads->limit(), c.limit);
        const int decode = llama_n_threads(built->context);
        EXPECT_EQ(decode, built->decodeThreads->current());
        EXPECT_EQ(llama_n_threads_batch(built->context), decode);
        EXPECT_GE(decode, std::min(kSaturatedDecodeThreads, c.limit));
        EXPECT_LE(decode, c.limit);
    }
    store().setInt(1, GenerationPreferenceKeys::llamaThreadCount);
}

TEST_F(GenerationConstructionTest, LimitsBeyondThirtyTwoBitsGiveNoManagerAndKeepTheModel) {
    const testing::LogRecorder log;
    struct Case {
        const char* what;
        std::string_view key;
        std::int64_t value;
    };
    const Case cases[] = {
        {"a context beyond 32 bits", GenerationPreferenceKeys::maxPrefixLength, 300'000'000},
        {"a prefix length that overflows", GenerationPreferenceKeys::maxPrefixLength,
         std::numeric_limits<std::int64_t>::max()},
        {"a negative prefix length", GenerationPreferenceKeys::maxPrefixLength, -100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store().setInt(c.value, c.key);
        EXPECT_FALSE(build());
        EXPECT_EQ(manager_->model, model_);
        store().removeValue(c.key);
    }
    const auto messages = log.messages();
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.starts_with("Failed to initialize context: sizes"); }),
              3);
    EXPECT_TRUE(build());
    EXPECT_EQ(manager_->model, model_);
}

TEST_F(GenerationConstructionTest, ASecondCallReturnsTheSameManagerWithoutReadingSettings) {
    const auto first = build();
    ASSERT_TRUE(first);
    store().setInt(30, GenerationPreferenceKeys::maxPrefixLength);
    const auto second = build();
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->maxPrefixLength, 20);
}

TEST_F(GenerationConstructionTest, NoPromptCoordinatorOrNoModelGivesNothingAndLoadsNothing) {
    manager_->promptCoordinator.reset();
    EXPECT_FALSE(build());
    EXPECT_EQ(manager_->model, model_);
    const auto missing = std::make_shared<CompletionManager>(testing::specNamed("no-such-model"), 4);
    missing->promptCoordinator = coordinator();
    const auto collector = std::make_shared<RecordingCollector>();
    LatencyTelemetryCollector::install(collector);
    EXPECT_FALSE(build(missing));
    EXPECT_FALSE(missing->model);
    // No record for a model that did not load.
    EXPECT_FALSE(collector->pendingModelLoad());
}

TEST_F(GenerationConstructionTest, ARefusedContextOrOneWithoutMemoryIsTriedAgainWithoutReloadingTheModel) {
    const testing::LogRecorder log;
    const auto collector = std::make_shared<RecordingCollector>();
    LatencyTelemetryCollector::install(collector);
    manager_->pendingModelLoadMs = 5;
    GenerationManagerBuilder::LibraryCalls refused;
    refused.initFromModel = [](llama_model*, llama_context_params) -> llama_context* { return nullptr; };
    GenerationManagerBuilder::setLibraryCallsForTesting(std::move(refused));
    EXPECT_FALSE(build());
    // The failure still counts as the model load, and the record is made.
    EXPECT_EQ(collector->pendingModelLoad()->at(A::kind), JSONValue("modelLoad"));
    GenerationManagerBuilder::LibraryCalls withoutMemory;
    withoutMemory.getMemory = [](const llama_context*) -> llama_memory_t { return nullptr; };
    GenerationManagerBuilder::setLibraryCallsForTesting(std::move(withoutMemory));
    EXPECT_FALSE(build());
    EXPECT_EQ(collector->pendingModelLoad()->at(A::kind), JSONValue("contextReload"));
    GenerationManagerBuilder::setLibraryCallsForTesting({});
    EXPECT_TRUE(build());
    EXPECT_EQ(manager_->model, model_);
    EXPECT_EQ(collector->sent.size(), 2u);
    const auto messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Failed to initialize context"), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Failed to initialize context: the context has no key-value memory"),
              messages.end());
}

TEST_F(GenerationConstructionTest, TheRecordTellsAModelLoadFromAContextReload) {
    const auto collector = std::make_shared<RecordingCollector>();
    LatencyTelemetryCollector::install(collector);
    // As create leaves it: the model loaded, its time pending.
    manager_->pendingModelLoadMs = 12.7;
    ASSERT_TRUE(build());
    auto record = *collector->pendingModelLoad();
    EXPECT_EQ(record.at(A::kind), JSONValue("modelLoad"));
    EXPECT_EQ(record.at(A::modelLoadMs), JSONValue(12));
    EXPECT_EQ(record.at(A::totalMs), JSONValue(12));  // the manual clock stands still
    EXPECT_EQ(record.at(A::modelWasLoaded), JSONValue(true));
    EXPECT_EQ(record.at(A::modelKey), JSONValue(manager_->modelSpec.key()));
    EXPECT_EQ(record.at(A::modelFamily), JSONValue("other"));
    EXPECT_FALSE(manager_->pendingModelLoadMs);

    // After the idle release the model is loaded again.
    onActor([&] {
        manager_->releaseModelResources();
        return 0;
    });
    EXPECT_FALSE(manager_->model);
    ASSERT_TRUE(build());
    EXPECT_TRUE(manager_->model);
    EXPECT_NE(manager_->model, model_);
    record = *collector->pendingModelLoad();
    EXPECT_EQ(record.at(A::kind), JSONValue("modelLoad"));
    EXPECT_EQ(record.at(A::modelWasLoaded), JSONValue(false));
    EXPECT_TRUE(record.contains(A::modelLoadMs));
    ASSERT_EQ(collector->sent.size(), 1u);
}

TEST_F(GenerationConstructionTest, TheAttachedAdapterChangesTheLogits) {
    auto lastLogits = [](const std::shared_ptr<GenerationManager>& built) {
        std::vector<llama_token> tokens{1, 2, 3, 4};
        EXPECT_EQ(llama_decode(built->context, llama_batch_get_one(tokens.data(), 4)), 0);
        const float* row = llama_get_logits_ith(built->context, -1);
        return std::vector<float>(row, row + llama_vocab_n_tokens(built->model->vocab()));
    };
    const auto plain = build(makeManager());
    const auto adapted = build(makeManager(false, "fits"));
    ASSERT_TRUE(plain);
    ASSERT_TRUE(adapted);
    ASSERT_NE(adapted->model->adapter(), nullptr);
    const auto withAdapter = lastLogits(adapted);
    const auto without = lastLogits(plain);
    double difference = 0;
    for (std::size_t i = 0; i < without.size(); ++i) difference += std::abs(withAdapter[i] - without[i]);
    EXPECT_GT(difference, 1e-3);
}

TEST_F(GenerationConstructionTest, ADiagnosticCaptureGetsTheSizesOfEachContext) {
    DLS::shared().prepareCapture();
    DLS::shared().resumeAtLaunch();
    ASSERT_TRUE(build());
    std::vector<std::string> lines;
    for (const auto& entry : DLS::shared().state().entries) {
        if (entry.find("Generation context created") != std::string::npos) lines.push_back(entry);
    }
    DLS::shared().stopAfterSupportRequest();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("context size 1452, batch size 1038"), std::string::npos) << lines[0];
}

// ---- The trainer's trigger

// Two earlier inputs, ten minutes old, that a personalisation table can be trained from.
void insertTwoTypedReports(Database& db) {
    const char* texts[] = {"the quarterly report looks good", "the quarterly report is due on friday"};
    int n = 0;
    for (const char* text : texts) {
        UserInputRecord record;
        record.id = "0190F7A2-0000-7000-8000-10000000000" + std::to_string(n++);
        record.createdAt = Date{ManualRuntime::kInitialSecondsSince1970 - 600 + n};
        record.updatedAt = record.createdAt;
        record.appBundleIdentifier = "com.apple.TextEdit";
        record.textUpToCursor = text;
        record.textAfterCursor = "";
        insertRecord(db, record);
    }
}

class TrainingTriggerTest : public GenerationConstructionTest {
protected:
    void SetUp() override {
        GenerationConstructionTest::SetUp();
        manager_->backgroundRefresher = std::make_shared<NBT>(database_);
        tableFile_ = NB::tableFilePath(NBT::tableFolderName(*model_));
        database_->databaseQueue().write([](Database& db) { insertTwoTypedReports(db); });
    }
    void historyOn() {
        GenerationSettings::personalizationEnabledSetting().setValue(true);
        settle();
    }

    testing::StorageHome home_;
    std::shared_ptr<DatabaseManager> database_ = std::make_shared<DatabaseManager>();
    fs::path tableFile_;
};

TEST_F(TrainingTriggerTest, WithTheHistoryOffNothingTrains) {
    ASSERT_TRUE(build());
    EXPECT_FALSE(manager_->backgroundRefresher->trainingTask);
    EXPECT_FALSE(fs::exists(tableFile_));
}

TEST_F(TrainingTriggerTest, TrainsATableAndRebuildsAsAContextReloadWithIt) {
    const auto collector = std::make_shared<RecordingCollector>();
    LatencyTelemetryCollector::install(collector);
    historyOn();
    manager_->pendingModelLoadMs = 3;
    // The construction starts the run; the run's callback drops the manager it built.
    const auto first = build();
    ASSERT_TRUE(first);
    EXPECT_TRUE(fs::exists(tableFile_));
    EXPECT_FALSE(manager_->backgroundRefresher->isTraining->value());
    EXPECT_EQ(collector->pendingModelLoad()->at(A::kind), JSONValue("modelLoad"));
    const auto second = build();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(manager_->model, model_);
    EXPECT_EQ(collector->pendingModelLoad()->at(A::kind), JSONValue("contextReload"));
    EXPECT_FALSE(collector->pendingModelLoad()->contains(A::modelLoadMs));
    EXPECT_EQ(collector->pendingModelLoad()->at(A::modelWasLoaded), JSONValue(true));
    // The table is a day young now: the second construction trained nothing, and the manager stays.
    EXPECT_EQ(build(), second);
}

TEST_F(TrainingTriggerTest, TearingDownDuringARunCancelsItsCallback) {
    historyOn();
    struct Case {
        NBT::Checkpoint checkpoint;
        bool written;
    };
    for (const Case& c : {Case{NBT::Checkpoint::afterCounting, false}, Case{NBT::Checkpoint::afterWriting, true}}) {
        SCOPED_TRACE(static_cast<int>(c.checkpoint));
        std::error_code ignored;
        fs::remove(tableFile_, ignored);
        const auto manager = makeManager();
        manager->backgroundRefresher = std::make_shared<NBT>(database_);
        NBT::setCheckpointHookForTesting([&, weak = std::weak_ptr<CompletionManager>(manager)](NBT::Checkpoint at) {
            if (at != c.checkpoint) return;
            // The teardown runs on the manager's actor while the run is at the checkpoint.
            if (const auto m = weak.lock()) CompletionManagerActor::shared().sync([&] { m->tearDown(); });
        });
        const auto built = build(manager);
        ASSERT_TRUE(built);
        EXPECT_FALSE(manager->backgroundRefresher->trainingTask);
        EXPECT_EQ(fs::exists(tableFile_), c.written);
        // No callback: the manager keeps what it built.
        EXPECT_EQ(onActor([&] { return manager->generationManager(); }), built);
        EXPECT_FALSE(manager->backgroundRefresher->isTraining->value());
    }
}

// ---- Creation, in a process of its own (the shared database starts empty there)

TEST(CompletionManagerCreateTest, AManagerOverAGeneratedModelBuildsOnceTrainsAndRebuildsAsAContextReload) {
    if (!testing::ChildProcess::isChild()) {
        EXPECT_TRUE(testing::ChildProcess().succeeded());
        return;
    }
    ManualRuntime runtime;
    auto system = std::make_shared<sim::SimSystem>();
    const ScopedInstall<std::shared_ptr<SystemBackend>> systemInstall(&SystemBackend::install, system);
    const ScopedInstall<BatteryPowerManager::Hooks> battery(&BatteryPowerManager::installHooks, completionLengthOf(4));
    const testing::ScopedModelsFolder models;
    const auto collector = std::make_shared<RecordingCollector>();
    const ScopedInstall<std::shared_ptr<LatencyTelemetryCollector>> collectorInstall(
        &LatencyTelemetryCollector::install, collector);
    GenerationSettings::personalizationEnabledSetting().setValue(true);
    testing::useModelThreads();
    runtime.runUntilIdle();

    EXPECT_FALSE(CompletionManager::create(testing::specNamed("no-such-model"), std::nullopt));

    const auto database = DatabaseManager::shared();
    ASSERT_TRUE(database);
    database->databaseQueue().write([](Database& db) { insertTwoTypedReports(db); });

    const auto manager = CompletionManager::create(testing::specNamed("tiny-llama3"), std::string("Write briefly."));
    ASSERT_TRUE(manager);
    ASSERT_TRUE(manager->model);
    EXPECT_TRUE(manager->pendingModelLoadMs);
    ASSERT_TRUE(manager->promptCoordinator);
    EXPECT_GT(manager->promptCoordinator->maxPromptLengthEstimate, 0);
    EXPECT_TRUE(manager->promptCoordinator->prefixHasInstructions);
    ASSERT_TRUE(manager->backgroundRefresher);
    const auto model = manager->model;

    auto onActor = [&](auto body) {
        std::optional<std::invoke_result_t<decltype(body)&>> result;
        CompletionManagerActor::shared().enqueue([&] { result.emplace(body()); });
        runtime.runUntilIdle();
        return std::move(*result);
    };
    // The first construction reports the load create made and starts the training, whose
    // callback drops the manager it built.
    const auto first = onActor([&] { return manager->generationManager(); });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->maxPromptTokens, manager->promptCoordinator->maxPromptLengthEstimate +
                                          manager->promptCoordinator->customInstructionsReserve + 20);
    EXPECT_EQ(collector->pendingModelLoad()->at(A::kind), JSONValue("modelLoad"));
    EXPECT_TRUE(fs::exists(NB::tableFilePath(NBT::tableFolderName(*model))));

    const auto second = onActor([&] { return manager->generationManager(); });
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(manager->model, model);
    EXPECT_EQ(collector->pendingModelLoad()->at(A::kind), JSONValue("contextReload"));
    ASSERT_EQ(collector->sent.size(), 1u);
    EXPECT_EQ(collector->sent[0].at(A::kind), JSONValue("modelLoad"));
    // The new manager's sampler has the trained table.
    EXPECT_TRUE(NB::loadForModel(*model, 1));
    EXPECT_EQ(onActor([&] { return manager->generationManager(); }), second);

    onActor([&] {
        manager->tearDown();
        return 0;
    });
    GenerationSettings::personalizationEnabledSetting().reset();
    runtime.runUntilIdle();
}

}  // namespace
}  // namespace quillet
