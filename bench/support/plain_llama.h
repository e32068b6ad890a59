// Plain llama.cpp as an editor plugin would drive it, the physical limit the engine is judged
// by: one context, llama_tokenize, the longest common token prefix kept, the rest decoded in
// batches, then greedy tokens. Shared by the benchmarks that compare against it.
#pragma once

#include <benchmark/benchmark.h>
#include <llama.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quillet::bench {

// Keeps one rule throughout: held_ lists the tokens of sequence 0 in the context's memory, in
// order, so its size is the next free position. The context and the batch are owned here; the
// model is not freed, and it must outlive this object because vocab_ points into it.
class PlainLlama {
public:
    // onRecordedDecode(tokens, cpuMs) hears every decode of a recorded keystroke.
    PlainLlama(llama_model* model, llama_context_params params, int predicted,
               std::function<void(int tokens, double cpuMs)> onRecordedDecode = {})
        : vocab_(llama_model_get_vocab(model)),
          batchCapacity_(params.n_batch),
          predicted_(predicted),
          onRecordedDecode_(std::move(onRecordedDecode)) {
        context_ = llama_init_from_model(model, params);
        if (!context_) std::abort();
        // Room for n_batch tokens, no embeddings and one sequence id per token; decode never fills
        // more than that.
        batch_ = llama_batch_init(static_cast<std::int32_t>(params.n_batch), 0, 1);
    }
    ~PlainLlama() {
        llama_batch_free(batch_);
        llama_free(context_);
    }
    // A copy would free the same context and batch twice.
    PlainLlama(const PlainLlama&) = delete;
    PlainLlama& operator=(const PlainLlama&) = delete;

    // Both are emptied together: with held_ left as it was, the next keystroke would skip tokens
    // the context no longer has.
    void reset() {
        llama_memory_clear(llama_get_memory(context_), true);
        held_.clear();
    }

    // Sums over all decodes of one keystroke, the prompt's and those of the generated tokens.
    struct Keystroke {
        double decodeCpuMs = 0;
        double decodeWallMs = 0;
        double tokenizeMs = 0;
        int decodeCalls = 0;
        int decodedTokens = 0;
    };

    // The prompt decoded past what the context holds, then the predicted greedy tokens.
    Keystroke type(const std::string& text, bool record) {
        Keystroke k;
        const auto start = std::chrono::steady_clock::now();
        // Never empty, since tokenize aborts on zero tokens; the size() - 1 below relies on it.
        const std::vector<std::int32_t> tokens = tokenize(text);
        k.tokenizeMs = msSince(start);
        // Held tokens 5 6 7 8 and a prompt of 5 6 9 give 2: positions from 2 on are dropped and 9
        // alone is decoded.
        std::size_t lcp = 0;
        while (lcp < held_.size() && lcp < tokens.size() && held_[lcp] == tokens[lcp]) ++lcp;
        // The last prompt token is always decoded again: its logits are not kept.
        lcp = std::min(lcp, tokens.size() - 1);
        // An end of -1 means to the last position. This comes before the decode, which writes to
        // these same positions, and it also drops generated tokens that the new prompt does not
        // repeat.
        llama_memory_seq_rm(llama_get_memory(context_), 0, static_cast<llama_pos>(lcp), -1);
        held_.resize(lcp);
        decode(std::span(tokens).subspan(lcp), k, record);
        generated_.clear();
        // Four predicted tokens take three rounds here, each decoding the token it picked; the
        // fourth is picked below and not decoded, as nothing follows it. It is therefore missing
        // from held_.
        for (int i = 0; i + 1 < predicted_; ++i) {
            const std::int32_t one[] = {greedy()};
            generated_.push_back(one[0]);
            decode(one, k, record);
        }
        generated_.push_back(greedy());
        benchmark::DoNotOptimize(generated_.back());
        return k;
    }

    // The tokens the context holds.
    std::size_t heldTokens() const { return held_.size(); }

    // The greedy tokens of the last keystroke as text, special tokens as nothing.
    std::string generatedText() const {
        std::string text;
        for (const std::int32_t token : generated_) {
            char piece[256];
            const int n = llama_token_to_piece(vocab_, token, piece, sizeof piece, 0, false);
            if (n > 0) text.append(piece, static_cast<std::size_t>(n));
        }
        return text;
    }

    // Counts the time of all threads in the process, so eight busy threads add about 80 ms in 10
    // ms of wall time.
    static double processCpuMs() {
        timespec now{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
    }
    static double msSince(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

private:
    std::vector<std::int32_t> tokenize(const std::string& text) {
        std::vector<std::int32_t> tokens(text.size() + 8);
        int n = llama_tokenize(vocab_, text.data(), static_cast<std::int32_t>(text.size()), tokens.data(),
                               static_cast<std::int32_t>(tokens.size()), false, false);
        // A negative result is the token count needed, so the second call has exactly enough room.
        // Both calls add no special tokens and read special-token text as plain text.
        if (n < 0) {
            tokens.resize(static_cast<std::size_t>(-n));
            n = llama_tokenize(vocab_, text.data(), static_cast<std::int32_t>(text.size()), tokens.data(),
                               static_cast<std::int32_t>(tokens.size()), false, false);
        }
        if (n <= 0) std::abort();
        tokens.resize(static_cast<std::size_t>(n));
        return tokens;
    }

    // Decodes the tokens after what the context holds, logits for the last.
    void decode(std::span<const std::int32_t> tokens, Keystroke& k, bool record) {
        const auto capacity = static_cast<std::size_t>(batchCapacity_);
        // With a capacity of 512, 1200 tokens go in three calls: 512, 512 and 176.
        for (std::size_t start = 0; start < tokens.size(); start += capacity) {
            const std::size_t end = std::min(tokens.size(), start + capacity);
            batch_.n_tokens = 0;
            for (std::size_t i = start; i < end; ++i) {
                const int at = batch_.n_tokens++;
                batch_.token[at] = tokens[i];
                // Read before the push_back below, so the token gets the position it is about to
                // take in held_.
                batch_.pos[at] = static_cast<llama_pos>(held_.size());
                batch_.n_seq_id[at] = 1;
                batch_.seq_id[at][0] = 0;
                // True for the last token of the whole span, not of each batch; greedy reads that
                // one row.
                batch_.logits[at] = i + 1 == tokens.size();
                held_.push_back(tokens[i]);
            }
            const double before = processCpuMs();
            const auto began = std::chrono::steady_clock::now();
            if (llama_decode(context_, batch_) != 0) std::abort();
            const double wall = msSince(began);
            const double cpu = processCpuMs() - before;
            k.decodeCpuMs += cpu;
            k.decodeWallMs += wall;
            k.decodeCalls += 1;
            k.decodedTokens += batch_.n_tokens;
            // Called after both clocks are read, so its own cost stays out of this decode's
            // figures.
            if (record && onRecordedDecode_) onRecordedDecode_(batch_.n_tokens, cpu);
        }
    }

    std::int32_t greedy() {
        // Index -1 is the last row of logits from the latest decode, so a decode must come first.
        const float* logits = llama_get_logits_ith(context_, -1);
        const int n = llama_vocab_n_tokens(vocab_);
        // On equal logits the lowest token id wins, which keeps the output repeatable.
        return static_cast<std::int32_t>(std::max_element(logits, logits + n) - logits);
    }

    const llama_vocab* vocab_;
    const std::uint32_t batchCapacity_;
    const int predicted_;
    std::function<void(int, double)> onRecordedDecode_;
    llama_context* context_ = nullptr;
    llama_batch batch_{};
    std::vector<std::int32_t> held_;
    std::vector<std::int32_t> generated_;
};

}  // namespace quillet::bench
