// Autocorrection's spelling checks: the whole-text check of what lies before the caret (it
// grows with the field) against hunspell's own check of the one word that matters, and the
// single-word check and guesses that follow a flagged word.
//
// The probes on the bench model (QUILLET_BENCH_MODEL=FILE.gguf for a real one;
// QUILLET_BENCH_THREADS sets the decode threads): the previous-word probe (spelling check,
// tokenising, scoring of the word and its guesses) and the mid-word check (the same through
// the engine's sequence extension), with a warm result cache (/0: every row cached by the
// probe before) and a cold one (/1: the context's row only, as right after the probe's prompt
// load), and the scorer's part alone, against plain llama.cpp scoring the same candidates: the context's cells copied
// to one sequence per candidate, every candidate decoded in one batch, a full log-softmax per row.

#include <llama.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <hunspell.hxx>
#include <memory>
#include <string>
#include <vector>

#include "completion/acceptance/autocorrection_support.h"
#include "completion/cycle/candidate_scoring.h"
#include "foundation/installed.h"
#include "foundation/text/unicode.h"
#include "generation/batch_fill.h"
#include "generation/generation_manager.h"
#include "generation/generation_manager_builder.h"
#include "platform/appkit/hunspell_dictionaries.h"
#include "platform/appkit/ns_spell_checker.h"
#include "platform/concurrency/threaded_runtime.h"
#include "runtime/model.h"
#include "runtime/tokenized_string.h"
#include "support/bench_main.h"
#include "support/engine_bench_support.h"

namespace {

using namespace quillet;

constexpr const char* kFolder = "/usr/share/hunspell";

// English prose of about `bytes` bytes, ending in a misspelled word.
std::string textBeforeCaret(std::size_t bytes) {
    static const std::vector<std::string> words = {
        "the",   "meeting", "is",   "moved",   "to",   "Thursday", "because", "several", "people",
        "could", "not",     "make", "it",      "on",   "Monday",   "and",     "we",      "would",
        "like",  "to",      "hear", "from",    "you",  "about",    "the",     "plan",    "for",
        "next",  "quarter", "with", "budgets", "that", "still",    "need",    "review.",
    };
    std::string text;
    for (std::size_t i = 0; text.size() + 10 < bytes; ++i) text += words[i % words.size()] + " ";
    return text + "tomorow";
}

struct HunspellInstalled {
    HunspellInstalled()
        : install(&NSSpellChecker::install, HunspellDictionaries::makeSpellChecker(HunspellDictionaries::Options{})) {}
    ScopedInstall<std::shared_ptr<SpellCheckerBackend>> install;
};

// Installed once, with the American dictionary loaded, so that no row measures the loading.
HunspellInstalled& hunspellChecker() {
    static HunspellInstalled installed;
    static const bool loaded = NSSpellChecker::shared().checkSpelling("tomorow", 0, "en", false, 0).location == 0;
    benchmark::DoNotOptimize(loaded);
    return installed;
}

void BM_CheckStringBeforeCaret(benchmark::State& state) {
    hunspellChecker();
    const std::string text = textBeforeCaret(static_cast<std::size_t>(state.range(0)));
    const NSRange whole{0, static_cast<std::int64_t>(unicode::utf16Length(text))};
    for (auto _ : state) {
        std::optional<NSOrthography> orthography;
        benchmark::DoNotOptimize(
            NSSpellChecker::shared().checkString(text, whole, NSTextCheckingTypeSpelling, {}, 0, &orthography));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CheckStringBeforeCaret)->Arg(1 << 10)->Arg(4 << 10)->Arg(10 << 10)->Unit(benchmark::kMicrosecond);

// The isolated re-check of the flagged word alone.
void BM_CheckSpellingOneWord(benchmark::State& state) {
    hunspellChecker();
    for (auto _ : state) {
        benchmark::DoNotOptimize(NSSpellChecker::shared().checkSpelling("tomorow", 0, "en", false, 0));
    }
}
BENCHMARK(BM_CheckSpellingOneWord)->Unit(benchmark::kMicrosecond);

void BM_GuessesOneWord(benchmark::State& state) {
    hunspellChecker();
    const std::string text = textBeforeCaret(10 << 10);
    const auto length = static_cast<std::int64_t>(unicode::utf16Length(text));
    for (auto _ : state) {
        benchmark::DoNotOptimize(NSSpellChecker::shared().guesses({length - 7, 7}, text, "en", 0));
    }
}
BENCHMARK(BM_GuessesOneWord)->Unit(benchmark::kMicrosecond);

// The reference: hunspell asked about the one word, with nothing around it.
void BM_HunspellSpellOneWord(benchmark::State& state) {
    Hunspell hunspell((std::string(kFolder) + "/en_US.aff").c_str(), (std::string(kFolder) + "/en_US.dic").c_str());
    const std::string word = "tomorow";
    for (auto _ : state) benchmark::DoNotOptimize(hunspell.spell(word));
}
BENCHMARK(BM_HunspellSpellOneWord)->Unit(benchmark::kMicrosecond);

void BM_HunspellSuggestOneWord(benchmark::State& state) {
    Hunspell hunspell((std::string(kFolder) + "/en_US.aff").c_str(), (std::string(kFolder) + "/en_US.dic").c_str());
    const std::string word = "tomorow";
    for (auto _ : state) benchmark::DoNotOptimize(hunspell.suggest(word));
}
BENCHMARK(BM_HunspellSuggestOneWord)->Unit(benchmark::kMicrosecond);

QUILLET_BENCH_REFERENCE(BM_CheckStringBeforeCaret, BM_HunspellSpellOneWord);
QUILLET_BENCH_REFERENCE(BM_CheckSpellingOneWord, BM_HunspellSpellOneWord);
QUILLET_BENCH_REFERENCE(BM_GuessesOneWord, BM_HunspellSuggestOneWord);

// ---- Probes on the bench model

// The bench model behind a generation manager whose sequence 0 holds the text before the
// misspelled word, with the context's row cached, as the probe's prompt load leaves it.
struct ProbeSetup {
    ProbeSetup() {
        home = std::filesystem::temp_directory_path() / ("quillet-autocorrect-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(home);
        ::setenv("QUILLET_HOME", home.c_str(), 1);
        model = bench::loadModelFile(bench::benchModelPath());
        if (!model) std::abort();
        GenerationManagerBuilder::Options options;
        options.promptTokens = 512;
        options.parkedCapacity = 8;
        options.parkedMaxDivergence = 64;
        if (const char* text = std::getenv("QUILLET_BENCH_THREADS"); text && *text) {
            options.threads = std::max(1, std::atoi(text));
        } else {
            options.threads = 4;
        }
        manager = GenerationManagerBuilder::build(model, options);
        if (!manager) std::abort();
        precedingText = textBeforeCaret(1200);
        precedingText.resize(precedingText.size() - std::string("tomorow").size());
        context = manager->tokenizer.tokenize(precedingText, true, false);
        if (static_cast<int>(context.size()) + 16 > manager->maxPromptTokens) context.resize(400);
        hold(context);
    }
    ~ProbeSetup() {
        manager.reset();
        model.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }

    // Sequence 0 holds exactly these tokens, the row after them cached, as the probe's prompt
    // load leaves it (decoded here directly, so that no cached row shortcuts the decode).
    void hold(const std::vector<std::int32_t>& tokens) {
        const TokenSequencePtr& s = manager->sequenceManager.allSequences[0];
        KCM& cells = *manager->kvCache;
        cells.seqRm(s->sequenceIndex, 0, -1);
        llama_batch& batch = manager->batch;
        batch.n_tokens = 0;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            appendToBatch(batch, manager->maxBatchSize, tokens[i], static_cast<int>(i), s->sequenceIndex,
                          i + 1 == tokens.size());
        }
        if (cells.decode(batch) != 0) std::abort();
        const float* logits = llama_get_logits_ith(manager->context, batch.n_tokens - 1);
        manager->sequenceManager.resultCache.store(logits,
                                                   static_cast<std::size_t>(manager->sequenceManager.vocabularySize),
                                                   tokens, manager->sequenceManager.currentGeneration);
        batch.n_tokens = 0;
        TZS tzs;
        for (const auto t : tokens) tzs.tokens.push_back(TWP{t, {}, std::nullopt, std::nullopt});
        s->reset(std::move(tzs));
        s->validCount = static_cast<int>(tokens.size());
    }

    std::vector<std::int32_t> tokenize(std::string_view text) {
        return manager->tokenizer.tokenize(std::string(text), false, false);
    }

    ThreadedRuntime runtime;
    std::filesystem::path home;
    std::shared_ptr<Model> model;
    std::unique_ptr<GenerationManager> manager;
    std::string precedingText;
    std::vector<std::int32_t> context;
};

ProbeSetup& probeSetup() {
    static ProbeSetup setup;
    return setup;
}

// Cold rows: each iteration ends the context in another token, so that no candidate's row is
// cached; the context's own row is (the prompt load cached it), outside the timing.
std::vector<std::int32_t> coldContext(ProbeSetup& setup, benchmark::State& state, std::int32_t& next) {
    state.PauseTiming();
    std::vector<std::int32_t> tokens = setup.context;
    tokens.back() = 1000 + (next++ % 20000);
    setup.hold(tokens);
    state.ResumeTiming();
    return tokens;
}

void BM_PreviousWordProbe(benchmark::State& state) {
    hunspellChecker();
    ProbeSetup& setup = probeSetup();
    const bool cold = state.range(0) == 1;
    const ACS::TokenizeFunction tokenize = [&](std::string_view text) { return setup.tokenize(text); };
    const ACS::ScoreFunction score = [&](const std::vector<std::int32_t>& context,
                                         const std::vector<std::vector<std::int32_t>>& sequences) {
        return scoreCandidateTokens(context, sequences, *setup.manager);
    };
    const ACS::Words words{"tomorow", " ", setup.precedingText};
    std::int32_t next = 0;
    std::vector<std::int32_t> context = setup.context;
    setup.hold(context);
    if (!cold) ACS::resolveScoredCandidates(words, context, tokenize, score);
    for (auto _ : state) {
        if (cold) context = coldContext(setup, state, next);
        benchmark::DoNotOptimize(ACS::resolveScoredCandidates(words, context, tokenize, score));
    }
    setup.hold(setup.context);
}
BENCHMARK(BM_PreviousWordProbe)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MidWordCheck(benchmark::State& state) {
    hunspellChecker();
    ProbeSetup& setup = probeSetup();
    const bool cold = state.range(0) == 1;
    std::int32_t next = 0;
    std::vector<std::int32_t> context = setup.context;
    setup.hold(context);
    const std::string textBeforeWord = setup.precedingText;
    const auto check = [&] {
        const auto trailing = ACS::trailingWord(textBeforeWord + "tomo");
        const auto checked = ACS::makeCheckedWord(trailing, "row at noon");
        const ACS::MWSP outcome = ACS::checkMidWord(*checked, textBeforeWord, trailing, "row at noon");
        std::vector<std::vector<std::int32_t>> sequences{setup.tokenize(outcome.leadingWS + checked->word)};
        for (const auto& candidate : outcome.candidates) {
            sequences.push_back(setup.tokenize(outcome.leadingWS + candidate));
        }
        return setup.manager->extendSequences(context, sequences);
    };
    if (!cold) check();
    for (auto _ : state) {
        if (cold) context = coldContext(setup, state, next);
        benchmark::DoNotOptimize(check());
    }
    setup.hold(setup.context);
}
BENCHMARK(BM_MidWordCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The previous-word probe's candidates: the typed word and its first 10 guesses, tokenised.
std::vector<std::vector<std::int32_t>> probeCandidates(ProbeSetup& setup) {
    std::vector<std::vector<std::int32_t>> candidates{setup.tokenize(" tomorow")};
    const auto guesses = NSSpellChecker::shared().guesses({0, 7}, "tomorow", "en", 0);
    for (std::size_t i = 0; guesses && i < guesses->size() && i < 10; ++i) {
        candidates.push_back(setup.tokenize(" " + (*guesses)[i]));
    }
    return candidates;
}

// The model's part of the previous-word probe alone: the scorer over the same candidates.
void BM_ScoreCandidates(benchmark::State& state) {
    hunspellChecker();
    ProbeSetup& setup = probeSetup();
    const bool cold = state.range(0) == 1;
    const auto candidates = probeCandidates(setup);
    std::int32_t next = 0;
    std::vector<std::int32_t> context = setup.context;
    setup.hold(context);
    if (!cold) scoreCandidateTokens(context, candidates, *setup.manager);
    for (auto _ : state) {
        if (cold) context = coldContext(setup, state, next);
        benchmark::DoNotOptimize(scoreCandidateTokens(context, candidates, *setup.manager));
    }
    setup.hold(setup.context);
}
BENCHMARK(BM_ScoreCandidates)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Plain llama.cpp: the candidates of the same probe, each on a copy of the context's cells.
void BM_PlainLlamaScoring(benchmark::State& state) {
    hunspellChecker();
    ProbeSetup& setup = probeSetup();
    setup.hold(setup.context);
    const auto candidates = probeCandidates(setup);
    llama_context* context = setup.manager->context;
    llama_memory_t memory = llama_get_memory(context);
    const auto n = static_cast<llama_pos>(setup.context.size());
    const int vocabulary = setup.manager->sequenceManager.vocabularySize;
    std::size_t total = 0;
    for (const auto& c : candidates) total += c.size() + 1;
    llama_batch batch = llama_batch_init(static_cast<std::int32_t>(total), 0, 1);
    for (auto _ : state) {
        batch.n_tokens = 0;
        std::vector<std::vector<int>> rows(candidates.size());
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const auto seq = static_cast<llama_seq_id>(1 + i);
            llama_memory_seq_rm(memory, seq, 0, -1);
            llama_memory_seq_cp(memory, 0, seq, 0, n - 1);
            // The last context token, then every candidate token but the last.
            std::vector<std::int32_t> tokens{setup.context.back()};
            tokens.insert(tokens.end(), candidates[i].begin(), candidates[i].end() - 1);
            for (std::size_t k = 0; k < tokens.size(); ++k) {
                const int b = batch.n_tokens++;
                batch.token[b] = tokens[k];
                batch.pos[b] = n - 1 + static_cast<llama_pos>(k);
                batch.n_seq_id[b] = 1;
                batch.seq_id[b][0] = seq;
                batch.logits[b] = true;
                rows[i].push_back(b);
            }
        }
        if (llama_decode(context, batch) != 0) std::abort();
        double sum = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            for (std::size_t k = 0; k < candidates[i].size(); ++k) {
                const float* logits = llama_get_logits_ith(context, rows[i][k]);
                float maxLogit = logits[0];
                for (int v = 1; v < vocabulary; ++v) maxLogit = std::max(maxLogit, logits[v]);
                double z = 0;
                for (int v = 0; v < vocabulary; ++v) z += std::exp(static_cast<double>(logits[v] - maxLogit));
                sum += static_cast<double>(logits[candidates[i][k]] - maxLogit) - std::log(z);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        llama_memory_seq_rm(memory, static_cast<llama_seq_id>(1 + i), 0, -1);
    }
    llama_batch_free(batch);
}
BENCHMARK(BM_PlainLlamaScoring)->Unit(benchmark::kMillisecond);

QUILLET_BENCH_REFERENCE(BM_PreviousWordProbe, BM_PlainLlamaScoring);
QUILLET_BENCH_REFERENCE(BM_MidWordCheck, BM_PlainLlamaScoring);
QUILLET_BENCH_REFERENCE(BM_ScoreCandidates, BM_PlainLlamaScoring);

}  // namespace
