// What one llama_decode of a search step costs by its shape, and which shapes give the same
// bits, on the bench model (the shapes of a 0.5-billion-parameter Qwen 2.5;
// QUILLET_BENCH_MODEL=FILE.gguf for a real one) with the engine's context parameters, after a
// shared 1,150-token prompt (the keystroke trace's size):
//
// - BM_DecodeStep/n/r: one token on each of n sequences, logits for r of them (a search step);
// - BM_DecodeRun/n: n tokens continuing one sequence, logits for the last (a prompt's growth);
// - BM_SameBits: counters only. The library computes a one-token batch on other kernels than a
//   batch of two or more (matrix products and attention), so a row or a cell made in a
//   one-token call differs in its low bits from the same row made beside other tokens, while
//   batches of two or more agree with each other whatever their size, order and companions.
//   Attention in a one-token call is also split over the threads, so its bits follow the
//   thread count; batches of two or more do not. Any change to how the engine groups its
//   tokens into calls keeps its results bit-equal only within these lines. The counters:
//   alone_equal and alone_cells_equal (a token alone against the same token beside another,
//   its row and the row of the token after it; 0 or 1), batches_equal and batch_cells_equal
//   (batches of 2 to 17 tokens, the probe first or last, against a batch of 2; out of
//   `compositions`), batch_threads_equal and alone_threads_equal (a batch of 5 and a token
//   alone under 1 to 4 threads against the same under the benchmark's threads; out of
//   `thread_counts`).
//
// QUILLET_BENCH_THREADS sets the threads (default 2, the keystroke benchmark's usual setting).
#include <llama.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "generation/batch_fill.h"
#include "generation/generation_manager.h"
#include "generation/generation_manager_builder.h"
#include "platform/concurrency/threaded_runtime.h"
#include "runtime/model.h"
#include "support/bench_main.h"
#include "support/engine_bench_support.h"

namespace {

using namespace quillet;
using Row = std::vector<float>;

constexpr int kPrompt = 1150;
constexpr int kSequences = GenerationManager::kSequenceCount;

// Two threads unless QUILLET_BENCH_THREADS says otherwise.
int benchThreads() { return bench::threadsFromEnvironment(2); }

// The model and one context whose every sequence holds the same prompt.
struct Setup {
    Setup() {
        home = std::filesystem::temp_directory_path() / ("quillet-batch-shape-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        ::setenv("QUILLET_HOME", home.c_str(), 1);
        model = bench::loadModelFile(bench::benchModelPath());
        if (!model) std::abort();
        GenerationManagerBuilder::Options options;
        options.promptTokens = 2048;
        options.completionLength = 4;
        options.threads = benchThreads();
        const auto sizes = GenerationContextSizes::make(options.promptTokens, options.prefixLength,
                                                        options.completionLength, 0, 0, false);
        context = llama_init_from_model(model->model(), GenerationManagerBuilder::contextParams(sizes, options));
        if (!context) std::abort();
        vocabulary = llama_vocab_n_tokens(llama_model_get_vocab(model->model()));
        batch = llama_batch_init(static_cast<std::int32_t>(sizes.batchSize), 0, kSequences);
        std::mt19937 random(11);
        std::uniform_int_distribution<std::int32_t> pick(1000, 60000);
        for (int p = 0; p < kPrompt; ++p) appendToBatch(batch, kPrompt, pick(random), p, 0, false);
        if (llama_decode(context, batch) != 0) std::abort();
        for (int s = 1; s < kSequences; ++s) llama_memory_seq_cp(memory(), 0, s, 0, kPrompt);
    }
    ~Setup() {
        llama_batch_free(batch);
        llama_free(context);
        model.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    llama_memory_t memory() const { return llama_get_memory(context); }

    // Decodes the batch as it is filled and returns the logits of `row` (-1: the last).
    Row decode(int row) {
        if (llama_decode(context, batch) != 0) std::abort();
        const float* logits = llama_get_logits_ith(context, row);
        if (!logits) std::abort();
        return Row(logits, logits + vocabulary);
    }

    // Every sequence back to the prompt alone.
    void trim() {
        for (int s = 0; s < kSequences; ++s) llama_memory_seq_rm(memory(), s, kPrompt, -1);
    }

    ThreadedRuntime runtime;
    std::filesystem::path home;
    std::shared_ptr<Model> model;
    llama_context* context = nullptr;
    llama_batch batch{};
    int vocabulary = 0;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

// Args: n sequences with one token each, r of them with logits.
void BM_DecodeStep(benchmark::State& state) {
    auto& s = setup();
    const int n = static_cast<int>(state.range(0));
    const int r = static_cast<int>(state.range(1));
    std::int32_t next = 0;
    for (auto _ : state) {
        s.batch.n_tokens = 0;
        for (int i = 0; i < n; ++i) appendToBatch(s.batch, kSequences, 1000 + (next++ % 50000), kPrompt, i, i < r);
        if (llama_decode(s.context, s.batch) != 0) state.SkipWithError("decode failed");
        for (int i = 0; i < r; ++i) benchmark::DoNotOptimize(llama_get_logits_ith(s.context, i));
        s.trim();
    }
    state.counters["tokens"] = n;
    state.counters["logits_rows"] = r;
}

// Args: n tokens continuing one sequence, logits for the last.
void BM_DecodeRun(benchmark::State& state) {
    auto& s = setup();
    const int n = static_cast<int>(state.range(0));
    std::int32_t next = 0;
    for (auto _ : state) {
        s.batch.n_tokens = 0;
        for (int i = 0; i < n; ++i)
            appendToBatch(s.batch, kSequences, 1000 + (next++ % 50000), kPrompt + i, 0, i == n - 1);
        if (llama_decode(s.context, s.batch) != 0) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(llama_get_logits_ith(s.context, -1));
        s.trim();
    }
    state.counters["tokens"] = n;
}

// One probe: token 4242 on sequence 0 with `others` companions on sequences 1.., placed first
// or last; its logits row, and the row of the token after it decoded beside a companion (which
// reads the probe's cell).
struct Probe {
    Row row;
    Row next;
};

Probe probe(Setup& s, int others, bool last) {
    Probe p;
    s.batch.n_tokens = 0;
    if (!last) appendToBatch(s.batch, kSequences, 4242, kPrompt, 0, true);
    for (int i = 1; i <= others; ++i) appendToBatch(s.batch, kSequences, 1000 + 37 * i, kPrompt, i, i % 3 == 0);
    if (last) appendToBatch(s.batch, kSequences, 4242, kPrompt, 0, true);
    p.row = s.decode(last ? s.batch.n_tokens - 1 : 0);
    s.batch.n_tokens = 0;
    appendToBatch(s.batch, kSequences, 777, kPrompt + 1, 0, true);
    if (others > 0) appendToBatch(s.batch, kSequences, 778, kPrompt + 1, 1, true);
    p.next = s.decode(0);
    s.trim();
    return p;
}

void BM_SameBits(benchmark::State& state) {
    auto& s = setup();
    const int threads = benchThreads();
    int aloneEqual = 0, aloneCellsEqual = 0, batchesEqual = 0, batchCellsEqual = 0;
    int batchThreadsEqual = 0, aloneThreadsEqual = 0;
    const std::vector<int> companions = {1, 2, 4, 7, 16};
    const std::vector<int> threadCounts = {1, 2, 3, 4};
    for (auto _ : state) {
        // The probe alone: its next token decoded alone too, so that only the probe's cell differs.
        s.batch.n_tokens = 0;
        appendToBatch(s.batch, kSequences, 4242, kPrompt, 0, true);
        const Row alone = s.decode(0);
        s.batch.n_tokens = 0;
        appendToBatch(s.batch, kSequences, 777, kPrompt + 1, 0, true);
        const Row aloneNext = s.decode(0);
        s.trim();
        s.batch.n_tokens = 0;
        appendToBatch(s.batch, kSequences, 4242, kPrompt, 0, true);
        appendToBatch(s.batch, kSequences, 1037, kPrompt, 1, true);
        const Row beside = s.decode(0);
        s.batch.n_tokens = 0;
        appendToBatch(s.batch, kSequences, 777, kPrompt + 1, 0, true);
        const Row besideNext = s.decode(0);
        s.trim();
        aloneEqual = alone == beside;
        aloneCellsEqual = aloneNext == besideNext;

        const Probe first = probe(s, 1, false);
        batchesEqual = batchCellsEqual = 0;
        for (const int others : companions) {
            for (const bool last : {false, true}) {
                const Probe p = probe(s, others, last);
                batchesEqual += p.row == first.row;
                batchCellsEqual += p.next == first.next;
            }
        }

        batchThreadsEqual = aloneThreadsEqual = 0;
        for (const int t : threadCounts) {
            llama_set_n_threads(s.context, t, t);
            batchThreadsEqual += probe(s, 4, false).row == first.row;
            s.batch.n_tokens = 0;
            appendToBatch(s.batch, kSequences, 4242, kPrompt, 0, true);
            aloneThreadsEqual += s.decode(0) == alone;
            s.trim();
        }
        llama_set_n_threads(s.context, threads, threads);
    }
    state.counters["alone_equal"] = aloneEqual;
    state.counters["alone_cells_equal"] = aloneCellsEqual;
    state.counters["batches_equal"] = batchesEqual;
    state.counters["batch_cells_equal"] = batchCellsEqual;
    state.counters["compositions"] = static_cast<double>(companions.size() * 2);
    state.counters["batch_threads_equal"] = batchThreadsEqual;
    state.counters["alone_threads_equal"] = aloneThreadsEqual;
    state.counters["thread_counts"] = static_cast<double>(threadCounts.size());
}

BENCHMARK(BM_DecodeStep)
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({2, 2})
    ->Args({3, 3})
    ->Args({5, 1})
    ->Args({5, 5})
    ->Args({6, 5})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeRun)->DenseRange(1, 5)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameBits)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
