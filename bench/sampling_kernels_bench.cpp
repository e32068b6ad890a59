// The sampler's kernels over whole-vocabulary candidate arrays, as every sequence runs them at
// every search step, against llama.cpp's own sampler chain (top-k, then the distribution
// sampler) over the same records.
#include <llama.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "generation/sampling_kernels.h"
#include "generation/vector_math.h"
#include "support/bench_main.h"

namespace {

// Logits shaped like a model's: most low, a few high.
std::vector<llama_token_data> vocabularyRow(std::size_t n) {
    // The fixed seed makes each call with the same n return the same row, so benchmarks that take
    // this row at one vocabulary size work on identical logits.
    std::mt19937 rng(42);
    std::normal_distribution<float> logit(-2.0f, 3.0f);
    std::vector<llama_token_data> records(n);
    for (std::size_t i = 0; i < n; ++i) records[i] = {static_cast<llama_token>(i), logit(rng), 0.0f};
    return records;
}

// Top 20 and their probabilities, with the whole vocabulary's normaliser (what log-
// probabilities need): the step as the sampler takes it.
void BM_TopK20WholeSoftmax(benchmark::State& state) {
    const auto row = vocabularyRow(static_cast<std::size_t>(state.range(0)));
    std::vector<llama_token_data> records(row.size());
    std::vector<float> work(row.size());
    for (auto _ : state) {
        // The view below points into records, and the selection and softmax work through it, so
        // each iteration starts again from the untouched row. Both vectors have the same size, so
        // the assignment reuses the storage and nothing is allocated inside the timed loop.
        records = row;
        for (std::size_t i = 0; i < row.size(); ++i) work[i] = row[i].logit;
        // Subtracting the maximum first makes 0 the largest exponent, so no term exceeds 1 and the
        // sum cannot overflow. Logits 10 and 8 become 0 and -2, their exponentials 1 and about
        // 0.135, and the sum about 1.135.
        const float maxLogit = quillet::VectorMath::maximum(work);
        quillet::VectorMath::subtract(work, maxLogit);
        quillet::VectorMath::exponential(work);
        benchmark::DoNotOptimize(quillet::VectorMath::sum(work));
        // The view is rebuilt each time because its size, selection and sorted flag describe one
        // run's result: here all records, none selected (-1), not sorted.
        llama_token_data_array view{records.data(), records.size(), -1, false};
        quillet::topKCandidates(&view, 20, 0);
        quillet::softmaxCandidates(&view);
        benchmark::DoNotOptimize(view.data[0].p);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TopK20WholeSoftmax)->ArgName("vocabulary")->Arg(151936)->Arg(262144);

// Top 20 and their probabilities only.
void BM_TopK20Softmax(benchmark::State& state) {
    const auto row = vocabularyRow(static_cast<std::size_t>(state.range(0)));
    std::vector<llama_token_data> records(row.size());
    for (auto _ : state) {
        records = row;
        llama_token_data_array view{records.data(), records.size(), -1, false};
        quillet::topKCandidates(&view, 20, 0);
        quillet::softmaxCandidates(&view);
        benchmark::DoNotOptimize(view.data[0].p);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TopK20Softmax)->ArgName("vocabulary")->Arg(151936)->Arg(262144);

// llama.cpp: llama_sampler_init_top_k(20), then llama_sampler_init_dist, one chain applied.
void BM_LlamaTopK20Dist(benchmark::State& state) {
    const auto row = vocabularyRow(static_cast<std::size_t>(state.range(0)));
    std::vector<llama_token_data> records(row.size());
    llama_sampler* chain = llama_sampler_chain_init(llama_sampler_chain_default_params());
    llama_sampler_chain_add(chain, llama_sampler_init_top_k(20));
    // The seed fixes the sequence of draws, but the sampler's generator moves on with each apply,
    // so the selected token can differ between iterations.
    llama_sampler_chain_add(chain, llama_sampler_init_dist(1234));
    for (auto _ : state) {
        records = row;
        llama_token_data_array view{records.data(), records.size(), -1, false};
        llama_sampler_apply(chain, &view);
        benchmark::DoNotOptimize(view.selected);
    }
    // The chain owns the samplers added to it, so this one call frees them too; freeing them
    // separately would be a double free.
    llama_sampler_free(chain);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LlamaTopK20Dist)->ArgName("vocabulary")->Arg(151936)->Arg(262144);
// Both benchmarks share this reference. The chain's distribution covers only the 20 records that
// top-k keeps, so the whole-vocabulary normaliser is extra work on our side of the first pair.
QUILLET_BENCH_REFERENCE(BM_TopK20WholeSoftmax, BM_LlamaTopK20Dist);
QUILLET_BENCH_REFERENCE(BM_TopK20Softmax, BM_LlamaTopK20Dist);

// The two selection paths alone: a partial selection up to 128, the histogram above.
void BM_TopK(benchmark::State& state) {
    // The vocabulary stays fixed here; the benchmark's argument is k.
    const auto row = vocabularyRow(151936);
    std::vector<llama_token_data> records(row.size());
    for (auto _ : state) {
        records = row;
        llama_token_data_array view{records.data(), records.size(), -1, false};
        quillet::topKCandidates(&view, static_cast<std::int32_t>(state.range(0)), 0);
        benchmark::DoNotOptimize(view.data[0].logit);
    }
}
BENCHMARK(BM_TopK)->ArgName("k")->Arg(5)->Arg(128)->Arg(200)->Arg(1000);

// Copying the records alone: the floor under every benchmark above.
void BM_CopyRecords(benchmark::State& state) {
    // At 12 bytes a record (id, logit, probability) this copies about 1.8 MB per iteration, so it
    // compares only with runs at 151,936 tokens.
    const auto row = vocabularyRow(151936);
    std::vector<llama_token_data> records(row.size());
    for (auto _ : state) {
        records = row;
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(BM_CopyRecords);

void BM_VectorExponential(benchmark::State& state) {
    std::vector<float> values(static_cast<std::size_t>(state.range(0)));
    std::mt19937 rng(7);
    // Inputs of at most 0 match logits after their maximum is subtracted. Even exp(-30), about
    // 9e-14, is still a normal float.
    std::uniform_real_distribution<float> d(-30.0f, 0.0f);
    for (float& v : values) v = d(rng);
    std::vector<float> work(values.size());
    for (auto _ : state) {
        // The exponential overwrites work, so without this copy each pass would feed on the last
        // one's results: 0 gives 1, then 2.7, 15.2, 3.8 million, and then infinity.
        work = values;
        quillet::VectorMath::exponential(work);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_VectorExponential)->Arg(151936);

// std::exp per element over the same values: the reference of the polynomial.
void BM_StdExp(benchmark::State& state) {
    std::vector<float> values(static_cast<std::size_t>(state.range(0)));
    // Seed and range must stay equal to those in BM_VectorExponential, or the two would no longer
    // be timed over the same values.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-30.0f, 0.0f);
    for (float& v : values) v = d(rng);
    std::vector<float> work(values.size());
    for (auto _ : state) {
        work = values;
        for (float& v : work) v = std::exp(v);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_StdExp)->Arg(151936);
QUILLET_BENCH_REFERENCE(BM_VectorExponential, BM_StdExp);

void BM_WidenHalfLogits(benchmark::State& state) {
    const std::size_t n = 151936;
    std::vector<float> values(n);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(-30.0f, 0.0f);
    for (float& v : values) v = d(rng);
    std::vector<quillet::Float16> halves(n);
    // Narrowing happens once, outside the timed loop, so only the widening is measured.
    quillet::Float16::fromFloats(values, halves);
    std::vector<float> widened(n);
    for (auto _ : state) {
        // Input and output are separate buffers, so unlike the in-place kernels above this needs
        // no copy to restore its input.
        quillet::widenHalfLogits(widened.data(), halves.data(), n);
        benchmark::DoNotOptimize(widened.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_WidenHalfLogits);

}  // namespace
