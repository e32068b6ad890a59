/*
 * Works out how many threads a context decodes with and owns the pool they run in. A pure
 * calculation turns affinity, other load, cap and setting into a limit and a count; the limit
 * sizes the pool once, while the count can change later. Attach hands both to the context, and
 * refresh samples the load again and passes on a changed count.
 */
#include "generation/decode_threads.h"

#include <ggml-cpu.h>
#include <ggml.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillet {

// The setting is 64-bit and is compared before the cast, so a huge value cannot wrap. 15 cores, a
// cap of 8 and a setting of 2 give 2.
int decodeThreadLimit(const DecodeThreadInputs& inputs) {
    std::int64_t limit = std::min(std::max(1, inputs.affinityCores), std::max(1, inputs.measuredCap));
    if (inputs.setting && *inputs.setting > 0) limit = std::min(limit, *inputs.setting);
    return static_cast<int>(std::max<std::int64_t>(1, limit));
}

int chooseDecodeThreads(const DecodeThreadInputs& inputs) {
    const int limit = decodeThreadLimit(inputs);
    // NaN and infinity count as no load, and the 1e6 bound below keeps the rounding in range.
    const double busy = std::isfinite(inputs.othersBusyCores) ? std::max(0.0, inputs.othersBusyCores) : 0.0;
    const auto free = static_cast<std::int64_t>(std::max(1, inputs.affinityCores)) -
                      static_cast<std::int64_t>(std::llround(std::min(busy, 1e6)));
    // The floor never exceeds the limit, as std::clamp requires. With 15 cores and 14.7 busy, 0
    // are free and the floor of 2 applies.
    const std::int64_t floor = std::min(kSaturatedDecodeThreads, limit);
    return static_cast<int>(std::clamp<std::int64_t>(free, floor, limit));
}

DecodeThreads::DecodeThreads(int limit, int current, std::optional<std::int64_t> setting, Sampler sampler)
    : limit_(limit), current_(current), setting_(setting), sampler_(std::move(sampler)) {
    ggml_threadpool_params params = ggml_threadpool_params_default(limit_);
    // Idle threads wait on the pool's condition instead of spinning for the next step.
    params.poll = 0;
    pool_ = ggml_threadpool_new(&params);
}

DecodeThreads::~DecodeThreads() {
    if (pool_) ggml_threadpool_free(pool_);
}

std::unique_ptr<DecodeThreads> DecodeThreads::fixed(std::int64_t threads) {
    const int count = static_cast<int>(std::clamp<std::int64_t>(threads, 1, GGML_MAX_N_THREADS));
    // Without a sampler, refresh returns at once and the count stays fixed.
    return std::unique_ptr<DecodeThreads>(new DecodeThreads(count, count, std::nullopt, {}));
}

std::unique_ptr<DecodeThreads> DecodeThreads::adaptive(std::int64_t setting, Sampler sampler) {
    if (!sampler) {
        // std::function needs a copyable callable, hence the shared pointer; it also keeps one
        // sampler object across calls.
        sampler = [host = std::make_shared<CpuLoadSampler>()] { return host->sample(); };
    }
    const std::optional<std::int64_t> stored = setting > 0 ? std::optional<std::int64_t>(setting) : std::nullopt;
    const CpuAvailability now = sampler();
    const DecodeThreadInputs inputs{now.affinityCores, now.othersBusyCores, kDecodeThreadCap, stored};
    auto threads = std::unique_ptr<DecodeThreads>(
        new DecodeThreads(decodeThreadLimit(inputs), chooseDecodeThreads(inputs), stored, std::move(sampler)));
    // Creation counts as a choice, so the first refresh waits a full interval.
    threads->chosenAt_ = Clock::now();
    return threads;
}

void DecodeThreads::attach(llama_context* context) {
    if (!context) return;
    if (pool_) llama_attach_threadpool(context, pool_, pool_);
    llama_set_n_threads(context, current_, current_);
}

void DecodeThreads::refresh(llama_context* context, Clock::time_point now) {
    if (!sampler_ || (chosenAt_ && now - *chosenAt_ < kResampleInterval)) return;
    // Stamped even when the count stays the same, so the load is sampled at most once per
    // interval.
    chosenAt_ = now;
    const CpuAvailability available = sampler_();
    const DecodeThreadInputs inputs{available.affinityCores, available.othersBusyCores, kDecodeThreadCap, setting_};
    // The pool was sized at creation; a wider affinity later stays within it.
    const int chosen = std::min(chooseDecodeThreads(inputs), limit_);
    if (chosen == current_) return;
    current_ = chosen;
    if (context) llama_set_n_threads(context, current_, current_);
}

}  // namespace quillet
