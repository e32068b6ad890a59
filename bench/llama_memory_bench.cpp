// The cache-cell ledger's cost on the bench model's context, against the library calls it
// stands beside: forking a 2,000-cell sequence (llama_memory_seq_cp) and the bookkeeping of an
// 18-token decode (llama_decode). Also the bench model's load time.
//
// The model is the generated one with the shapes of a 0.5-billion-parameter Qwen 2.5
// (QUILLET_BENCH_MODEL=FILE.gguf for a real model).

#include <llama.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "models/model_repository.h"
#include "platform/concurrency/threaded_runtime.h"
#include "runtime/cell_ledger.h"
#include "runtime/llama_memory.h"
#include "runtime/model.h"
#include "support/bench_main.h"
#include "support/engine_bench_support.h"

namespace {

using namespace quillet;

constexpr std::int32_t kSequenceCells = 2000;
constexpr std::int32_t kDecodeTokens = 18;

ModelSpec benchSpec() {
    ModelSpec modelInfo;
    modelInfo.identifier = bench::benchModelPath().stem().string();
    return modelInfo;
}

// The bench model with a context of 4,096 cells whose sequence 0 holds 2,000 of them.
struct Setup {
    Setup() {
        home = std::filesystem::temp_directory_path() / ("quillet-memory-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        ::setenv("QUILLET_HOME", home.c_str(), 1);
        ModelRepository::setModelsDirectoryPath(bench::benchModelPath().parent_path());
        model = Model::load(benchSpec());
        if (!model) std::abort();
        llama_context_params params = llama_context_default_params();
        params.n_ctx = 4096;
        params.n_batch = 2048;
        params.n_ubatch = 512;
        params.n_seq_max = 8;
        params.kv_unified = true;
        context = llama_init_from_model(model->model(), params);
        if (!context) std::abort();
        memory = std::make_unique<LlamaMemory>(context);
        batch = llama_batch_init(kSequenceCells, 0, 1);
        fill(0, kSequenceCells);
        if (memory->decode(batch) != 0) std::abort();
    }
    ~Setup() {
        llama_batch_free(batch);
        memory.reset();
        llama_free(context);
        model.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    // Tokens at positions start.. of sequence 0, the last one with logits.
    void fill(std::int32_t start, std::int32_t count) {
        batch.n_tokens = count;
        for (std::int32_t i = 0; i < count; ++i) {
            batch.token[i] = 1000 + (i * 7919) % 50000;
            batch.pos[i] = start + i;
            batch.n_seq_id[i] = 1;
            batch.seq_id[i][0] = 0;
            batch.logits[i] = i == count - 1;
        }
    }

    ThreadedRuntime runtime;
    std::filesystem::path home;
    std::shared_ptr<Model> model;
    llama_context* context = nullptr;
    std::unique_ptr<LlamaMemory> memory;
    llama_batch batch{};
};

Setup& setup() {
    static Setup instance;
    return instance;
}

// A ledger holding what the bench context holds: one 2,000-cell sequence.
CellLedger sequenceLedger() {
    CellLedger ledger(4096);
    const std::int32_t zero = 0;
    for (std::int32_t p = 0; p < kSequenceCells; ++p) ledger.add(p, std::span<const std::int32_t>(&zero, 1));
    return ledger;
}

// Fork and drop again, so that every iteration starts from the same cache.
void BM_LedgerFork(benchmark::State& state) {
    CellLedger ledger = sequenceLedger();
    for (auto _ : state) {
        ledger.seqCp(0, 1, -1, -1);
        ledger.seqRm(1, -1, -1);
        benchmark::DoNotOptimize(ledger.usedCells());
    }
}

void BM_LlamaMemoryFork(benchmark::State& state) {
    auto& s = setup();
    llama_memory_t memory = llama_get_memory(s.context);
    for (auto _ : state) {
        llama_memory_seq_cp(memory, 0, 1, -1, -1);
        llama_memory_seq_rm(memory, 1, -1, -1);
    }
}

BENCHMARK(BM_LedgerFork)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LlamaMemoryFork)->Unit(benchmark::kMicrosecond);
QUILLET_BENCH_REFERENCE(BM_LedgerFork, BM_LlamaMemoryFork);

// The ledger's part of a decode: one cell per token, and their removal again.
void BM_LedgerDecodeBookkeeping(benchmark::State& state) {
    CellLedger ledger = sequenceLedger();
    const std::int32_t zero = 0;
    for (auto _ : state) {
        for (std::int32_t i = 0; i < kDecodeTokens; ++i) {
            ledger.add(kSequenceCells + i, std::span<const std::int32_t>(&zero, 1));
        }
        ledger.seqRm(0, kSequenceCells, -1);
        benchmark::DoNotOptimize(ledger.usedCells());
    }
}

void BM_LlamaDecode18(benchmark::State& state) {
    auto& s = setup();
    llama_memory_t memory = llama_get_memory(s.context);
    for (auto _ : state) {
        s.fill(kSequenceCells, kDecodeTokens);
        if (llama_decode(s.context, s.batch) != 0) state.SkipWithError("decode failed");
        llama_memory_seq_rm(memory, 0, kSequenceCells, -1);
    }
}

// The same through LlamaMemory: the library call with the ledger and the clocks around it.
void BM_LlamaMemoryDecode18(benchmark::State& state) {
    auto& s = setup();
    for (auto _ : state) {
        s.fill(kSequenceCells, kDecodeTokens);
        if (s.memory->decode(s.batch) != 0) state.SkipWithError("decode failed");
        s.memory->seqRm(0, kSequenceCells, -1);
    }
}

BENCHMARK(BM_LedgerDecodeBookkeeping)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LlamaDecode18)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LlamaMemoryDecode18)->Unit(benchmark::kMillisecond);
QUILLET_BENCH_REFERENCE(BM_LedgerDecodeBookkeeping, BM_LlamaDecode18);
QUILLET_BENCH_REFERENCE(BM_LlamaMemoryDecode18, BM_LlamaDecode18);

// For the closing note: how long the bench model takes to load (memory-mapped, page cache warm
// after the first).
void BM_BenchModelLoad(benchmark::State& state) {
    setup();
    for (auto _ : state) {
        auto model = Model::load(benchSpec());
        if (!model) state.SkipWithError("bench model does not load");
        benchmark::DoNotOptimize(model.get());
    }
}

BENCHMARK(BM_BenchModelLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
