// What the engine's benchmarks share: the model they run on, a process with the bench model's
// vocabulary loaded behind a tokenizer, and the document typed into at every keystroke.
#pragma once

#include <benchmark/benchmark.h>
#include <llama.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "models/model_description.h"
#include "models/model_repository.h"
#include "platform/concurrency/threaded_runtime.h"
#include "runtime/model.h"
#include "runtime/tokenizer.h"

namespace quillet::bench {

// QUILLET_BENCH_THREADS when it holds a positive count, else fallback.
inline int threadsFromEnvironment(int fallback) {
    if (const char* text = std::getenv("QUILLET_BENCH_THREADS"); text && *text) {
        if (const int threads = std::atoi(text); threads > 0) return threads;
    }
    return fallback;
}

// The engine benchmarks' thread count: QUILLET_BENCH_THREADS, else the smaller of 8 and the
// hardware threads.
inline int benchThreads() {
    return threadsFromEnvironment(std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8));
}

// A private home folder (QUILLET_HOME) for the benchmark program's whole life, removed at its
// end. Make it before anything reads a setting.
struct PrivateHome {
    explicit PrivateHome(const std::string& name) {
        path = std::filesystem::temp_directory_path() / ("quillet-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        ::setenv("QUILLET_HOME", path.c_str(), 1);
    }
    ~PrivateHome() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;
    std::filesystem::path path;
};

// The generated bench model, or QUILLET_BENCH_MODEL=FILE.gguf for a real one.
inline std::filesystem::path benchModelPath() {
    if (const char* path = std::getenv("QUILLET_BENCH_MODEL"); path && *path) return path;
    return QUILLET_BENCH_MODEL_FILE;
}

// The model in a .gguf file, loaded as the program loads a model of its models folder.
inline std::shared_ptr<Model> loadModelFile(const std::filesystem::path& path) {
    ModelRepository::setModelsDirectoryPath(path.parent_path());
    ModelSpec modelInfo;
    modelInfo.identifier = path.stem().string();
    return Model::load(modelInfo);
}

// A runtime, a private home folder and the bench model's vocabulary behind a tokenizer with
// the shipped split threshold, for the benchmark program's whole life.
struct VocabularySetup {
    explicit VocabularySetup(const std::string& name) {
        home = std::filesystem::temp_directory_path() / ("quillet-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        ::setenv("QUILLET_HOME", home.c_str(), 1);
        Tokenizer::setCacheSplitThresholdForTesting(200);
        model = Model::loadVocabularyOnly(benchModelPath());
        if (!model) std::abort();
        tokenizer = std::make_unique<Tokenizer>(model);
    }
    ~VocabularySetup() {
        tokenizer.reset();
        model.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    ThreadedRuntime runtime;
    std::filesystem::path home;
    std::shared_ptr<Model> model;
    std::unique_ptr<Tokenizer> tokenizer;
};

// Prose over many lines, as a document around the caret, of at least `characters` bytes.
inline std::string documentHead(std::size_t characters = 6800) {
    static const std::string kLines[] = {
        "The committee met on Tuesday to review the proposal for the new library wing.",
        "Several members raised concerns about the budget, which had grown by a third since spring.",
        "After a long discussion, they agreed to ask the architects for a revised estimate.",
        "Meanwhile, the reading room will stay open on weekends, with volunteers at the desk.",
        "Questions about the schedule should go to the secretary before the end of the month.",
    };
    std::string text;
    for (int i = 0; text.size() < characters; ++i) text += kLines[i % 5] + "\n";
    return text;
}

// The floor each tokenising benchmark is judged by: the library's own tokeniser over the head
// and a tail that changes on every call, as a keystroke changes it.
template <typename Tail>
void tokenizeWithLibrary(benchmark::State& state, const llama_vocab* vocab, const std::string& head, Tail tail,
                         std::int64_t firstCall = 0) {
    std::vector<llama_token> tokens(head.size() + 200);
    std::int64_t call = firstCall;
    for (auto _ : state) {
        const std::string text = head + tail(call++);
        benchmark::DoNotOptimize(llama_tokenize(vocab, text.c_str(), static_cast<std::int32_t>(text.size()),
                                                tokens.data(), static_cast<std::int32_t>(tokens.size()), false, false));
    }
}

}  // namespace quillet::bench
