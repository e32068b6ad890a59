// The way back to the first suggestion after an idle release, and the daily training run.
//
// A context reload: the completion manager builds its generation manager over a model that is
// already loaded (table lookup, tokenizer, context, sequence manager, sampler, buffers), on the
// tiny generated model (0) and the bench model (1; QUILLET_BENCH_MODEL=FILE.gguf for a real
// one), against plain llama_init_from_model with the same parameters.
//
// A training run over 1,000 seeded history rows (read, near-duplicate removal, tokenising,
// counting, encoding, sealing and the atomic write), against plain llama_tokenize of the same
// texts. The model's tokenization cache is warm after the first run, as it is for a daily run
// in a process that has been completing.
#include <llama.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "completion/manager/completion_manager.h"
#include "generation/generation_manager.h"
#include "generation/generation_manager_builder.h"
#include "history/personalization_table.h"
#include "history/personalization_trainer.h"
#include "platform/concurrency/executor.h"
#include "platform/concurrency/threaded_runtime.h"
#include "runtime/completion_manager_actor.h"
#include "runtime/model.h"
#include "runtime/tokenizer.h"
#include "storage/database_manager.h"
#include "storage/sqlite/record.h"
#include "storage/user_input_record.h"
#include "support/bench_main.h"
#include "support/engine_bench_support.h"

namespace {

using namespace quillet;

constexpr int kRows = 1000;

// A few sentences of everyday words, different for every row.
std::string rowText(int i) {
    static const char* kWords[] = {
        "the",      "committee", "met",      "on",      "tuesday", "to",        "review",   "proposal",
        "for",      "new",       "library",  "wing",    "several", "members",   "raised",   "concerns",
        "about",    "budget",    "which",    "had",     "grown",   "by",        "a",        "third",
        "since",    "spring",    "after",    "long",    "talk",    "they",      "agreed",   "ask",
        "builders", "revised",   "estimate", "reading", "room",    "will",      "stay",     "open",
        "weekends", "with",      "friends",  "at",      "desk",    "questions", "schedule", "should",
        "go",       "secretary", "before",   "end",     "of",      "month",     "please",   "send",
        "report",   "finance",   "team",     "friday",  "thanks",  "lunch",     "next",     "week"};
    std::mt19937 random(static_cast<std::uint32_t>(i) + 1);
    std::uniform_int_distribution<int> pick(0, 63);
    std::string text;
    for (int w = 0; w < 40; ++w) {
        if (w > 0) text += (w % 11 == 0) ? ", " : " ";
        text += kWords[pick(random)];
    }
    return text + ".";
}

struct Setup {
    Setup() {
        home = std::filesystem::temp_directory_path() / ("quillet-generation-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        ::setenv("QUILLET_HOME", home.c_str(), 1);
        const std::filesystem::path paths[] = {QUILLET_TINY_MODEL_FILE, bench::benchModelPath()};
        for (const auto& path : paths) {
            models.push_back(bench::loadModelFile(path));
            if (!models.back()) std::abort();
        }
        database = std::make_shared<DatabaseManager>();
        database->databaseQueue().write([](Database& db) {
            for (int i = 0; i < kRows; ++i) {
                UserInputRecord record;
                record.id = "0190F7A2-0000-7000-8000-" + std::to_string(100000000000 + i);
                record.createdAt = Date{1736000000.0 + i * 60};
                record.updatedAt = record.createdAt;
                record.appBundleIdentifier = i % 3 == 0 ? "com.apple.mail" : "com.apple.TextEdit";
                record.textUpToCursor = rowText(i);
                record.textAfterCursor = "";
                insertRecord(db, record);
            }
        });
    }
    ~Setup() {
        models.clear();
        database.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    std::shared_ptr<CompletionManager> managerOver(const std::shared_ptr<Model>& model) {
        auto manager = std::make_shared<CompletionManager>(model->modelSpec(), 4);
        manager->model = model;
        Tokenizer tokenizer(model);
        manager->promptCoordinator = std::make_shared<PromptCoordinator>(
            PromptCoordinator::make(tokenizer, model->modelSpec().customProperties.promptTemplates, std::nullopt, {}));
        return manager;
    }

    ThreadedRuntime runtime;
    std::filesystem::path home;
    std::vector<std::shared_ptr<Model>> models;
    std::shared_ptr<DatabaseManager> database;
};

Setup& setup() {
    static Setup s;
    return s;
}

void BM_ContextReload(benchmark::State& state) {
    const auto& model = setup().models[static_cast<std::size_t>(state.range(0))];
    for (auto _ : state) {
        state.PauseTiming();
        auto manager = setup().managerOver(model);
        state.ResumeTiming();
        auto built = CompletionManagerActor::shared().sync([&] { return manager->generationManager(); });
        if (!built) state.SkipWithError("no generation manager");
        state.PauseTiming();
        built.reset();
        manager.reset();
        state.ResumeTiming();
    }
}

// The same parameters the construction gives the library, with the sizes of a built manager.
void BM_PlainContextInit(benchmark::State& state) {
    const auto& model = setup().models[static_cast<std::size_t>(state.range(0))];
    const auto built =
        CompletionManagerActor::shared().sync([&] { return setup().managerOver(model)->generationManager(); });
    if (!built) {
        state.SkipWithError("no generation manager");
        return;
    }
    GenerationManagerBuilder::Options options;
    options.promptTokens = built->maxPromptTokens;
    options.prefixLength = built->maxPrefixLength;
    options.completionLength = built->maxCompletionLength;
    options.threads = llama_n_threads(built->context);
    options.physicalBatch = llama_n_ubatch(built->context);
    const auto sizes =
        GenerationContextSizes::make(options.promptTokens, options.prefixLength, options.completionLength, 0, 0, false);
    const llama_context_params params = GenerationManagerBuilder::contextParams(sizes, options);
    for (auto _ : state) {
        llama_context* context = llama_init_from_model(model->model(), params);
        if (!context) state.SkipWithError("no context");
        state.PauseTiming();
        llama_free(context);
        state.ResumeTiming();
    }
}

void BM_TrainingRun(benchmark::State& state) {
    const auto& model = setup().models[1];
    const std::filesystem::path file = NB::tableFilePath(NBT::tableFolderName(*model));
    for (auto _ : state) {
        std::promise<void> done;
        auto handle = Task<void>::spawn(globalExecutor(), [&] {
            return NBT::startTraining(std::make_shared<Locked<bool>>(true), setup().database, model, file,
                                      [&] { done.set_value(); });
        });
        done.get_future().wait();
    }
    state.counters["rows"] = kRows;
    state.counters["tableBytes"] = static_cast<double>(std::filesystem::file_size(file));
}

void BM_PlainTokenize(benchmark::State& state) {
    const auto& model = setup().models[1];
    std::vector<std::string> texts;
    for (int i = 0; i < kRows; ++i) texts.push_back(rowText(i));
    std::vector<llama_token> tokens(4096);
    for (auto _ : state) {
        std::int64_t total = 0;
        for (const auto& text : texts) {
            total += llama_tokenize(model->vocab(), text.data(), static_cast<std::int32_t>(text.size()), tokens.data(),
                                    static_cast<std::int32_t>(tokens.size()), false, false);
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["rows"] = kRows;
}

BENCHMARK(BM_ContextReload)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainContextInit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrainingRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTokenize)->Unit(benchmark::kMillisecond);
QUILLET_BENCH_REFERENCE(BM_ContextReload, BM_PlainContextInit);
QUILLET_BENCH_REFERENCE(BM_TrainingRun, BM_PlainTokenize);

}  // namespace
