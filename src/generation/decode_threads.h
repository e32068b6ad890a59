// The decode threads of one context: how many there are, and the pool they live in.
//
// A decode step waits for all its threads at barriers that spin; one thread without a core
// stalls the others, so past the free cores every added thread makes a step many times slower.
// The count is therefore at most the cores that are free now (the process's affinity less what
// other processes kept busy lately), at most the count past which more threads stop helping a
// single-sequence decode, and at most the stored setting; it is chosen again before decode
// jobs, at most every few seconds. The threads live in one pool for the context's life and
// sleep between steps instead of polling for the next one.
#pragma once

#include <llama.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/concurrency/cpu_availability.h"

struct ggml_threadpool;

namespace quillet {

struct DecodeThreadInputs {
    int affinityCores = 1;
    double othersBusyCores = 0;
    int measuredCap = 1;
    std::optional<std::int64_t> setting;  // the stored count; none or below 1: no cap of its own
};

// Past this many threads a one-token decode of a model of about half a billion parameters
// gains little: 8 threads decode 99 tokens a second on a quiet 15-core machine, 12 threads 112.
inline constexpr int kDecodeThreadCap = 8;
// On a machine with no core free, this many threads still decode nearly at their quiet speed
// (2 threads beside one busy loop per core: 37 tokens a second against 42 quiet), and more
// than one beats one; 8 threads there decode 1.5.
inline constexpr int kSaturatedDecodeThreads = 2;

// The most threads a context may use: the affinity, the measured cap and the setting.
int decodeThreadLimit(const DecodeThreadInputs& inputs);
// The count for the next decode job: the free cores within the limit, and never fewer than
// kSaturatedDecodeThreads (within the limit) or one.
int chooseDecodeThreads(const DecodeThreadInputs& inputs);

class DecodeThreads {
public:
    using Sampler = std::function<CpuAvailability()>;
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kResampleInterval{2};

    // Exactly `threads` (at least one): the benchmarks' rows and the tests.
    static std::unique_ptr<DecodeThreads> fixed(std::int64_t threads);
    // Chosen from what `sampler` reads; `setting` as the stored count (0: none).
    static std::unique_ptr<DecodeThreads> adaptive(std::int64_t setting, Sampler sampler = {});

    ~DecodeThreads();
    DecodeThreads(const DecodeThreads&) = delete;
    DecodeThreads& operator=(const DecodeThreads&) = delete;

    // The pool's size, the most a decode uses.
    int limit() const { return limit_; }
    // The count the context decodes with now.
    int current() const { return current_; }

    // Gives the context the pool and the current count. The pool must outlive the context's
    // decodes: free the context first.
    void attach(llama_context* context);
    // Before a decode job: the count chosen again when the last choice is older than the
    // interval, and handed to the context when it changed.
    void refresh(llama_context* context, Clock::time_point now = Clock::now());

private:
    DecodeThreads(int limit, int current, std::optional<std::int64_t> setting, Sampler sampler);

    int limit_;
    int current_;
    std::optional<std::int64_t> setting_;
    Sampler sampler_;  // none: fixed
    std::optional<Clock::time_point> chosenAt_;
    ggml_threadpool* pool_ = nullptr;
};

}  // namespace quillet
