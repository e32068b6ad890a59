// The completion manager's work at a field start and at every cycle.
//
// Field start, on the focus-to-first-suggestion path: the general-information block and the
// four phase-1 sections from five earlier inputs of about 1,500 characters, 2,000 characters of
// screen text and a pasteboard text, with the tokenizer's cache warm (the inputs were seen at an
// earlier field) and cold (heads it has not seen), against llama_tokenize of the same texts
// whole. The summary prints the cache ratio, cold over warm.
//
// Every cycle: whether the shown suggestion still matches, what of it is left untyped and the
// first completion that fits, over nine completions on a 2,000-byte line, against a bare memcmp
// of the same bytes.
//
// The vocabulary is the bench model's (QUILLET_BENCH_MODEL=FILE.gguf for a real model).

#include <llama.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "completion/manager/completion_manager.h"
#include "prompt/prompt_templates.h"
#include "runtime/tokenizer.h"
#include "support/bench_main.h"
#include "support/engine_bench_support.h"

namespace {

using namespace quillet;
using Tokens = std::vector<std::int32_t>;

bench::VocabularySetup& setup() {
    static bench::VocabularySetup instance("completion-manager-bench");
    return instance;
}

// An earlier input of about 1,500 characters over several lines; `salt` makes its head new.
std::string earlierInput(int index, std::int64_t salt) {
    std::string text = "Note " + std::to_string(index) + "." + std::to_string(salt) + "\n";
    text += bench::documentHead(1450).substr(0, 1450);
    text += "\nKind regards, and see you on Thursday " + std::to_string(index);
    return text;
}

std::vector<std::string> earlierInputs(std::int64_t salt) {
    std::vector<std::string> inputs;
    for (int i = 0; i < 5; ++i) inputs.push_back(earlierInput(i, salt));
    return inputs;
}

std::string screenText() {
    std::string text;
    const std::string lines[] = {"Inbox (12)", "Reply", "Forward",
                                 "Maria Lindqvist: Library wing, revised estimate and the next meeting",
                                 "The architects took out the second staircase, which saves a little over a tenth."};
    for (int i = 0; text.size() < 2000; ++i) text += lines[i % 5] + "\n";
    return text.substr(0, 2000);
}

const std::string kPasteboard = "Room 2.14, Thursday 10:00 to 11:30, with the architects and the fire officer.";

PromptCoordinator::Context::AppProperties appProperties() {
    PromptCoordinator::Context::AppProperties app;
    app.osUsername = "Ada Lovelace (ada)";
    app.bundleIdentifier = "com.example.mail";
    app.name = "Mail";
    app.windowTitle = "Re: Library wing, revised estimate";
    app.url = "https://mail.example.com/inbox/42";
    return app;
}

// What a field start computes from the gathered texts.
void fieldStart(const std::vector<std::string>& inputs) {
    auto& s = setup();
    static const PromptTemplates templates = PromptTemplates::makeDefault();
    const Tokens general = CompletionManager::environmentContextDescription(Date{1736154000}, appProperties(), false,
                                                                            std::nullopt, *s.tokenizer, templates);
    const Tokens pasteboard = s.tokenizer->tokenize(kPasteboard, false, false);
    const Tokens screen = s.tokenizer->tokenize(screenText(), false, false);
    const auto extras =
        CompletionManager::buildContextExtras(inputs, pasteboard, screen, {}, {}, *s.tokenizer, templates, 600);
    benchmark::DoNotOptimize(general.data());
    benchmark::DoNotOptimize(extras.previousUserInputs.data());
}

void BM_FieldStartSectionsWarmCache(benchmark::State& state) {
    const auto inputs = earlierInputs(0);
    fieldStart(inputs);  // an earlier field saw them
    for (auto _ : state) fieldStart(inputs);
}

void BM_FieldStartSectionsColdCache(benchmark::State& state) {
    std::int64_t salt = 1;
    for (auto _ : state) {
        state.PauseTiming();
        const auto inputs = earlierInputs(salt++);
        state.ResumeTiming();
        fieldStart(inputs);
    }
}

// The library's tokeniser over the same texts, each whole.
void BM_LlamaTokenizeFieldStartTexts(benchmark::State& state) {
    auto& s = setup();
    std::vector<std::string> texts = earlierInputs(0);
    texts.push_back(screenText());
    texts.push_back(kPasteboard);
    texts.push_back(
        "Mon 6 Jan 2025 09:00\nMy name: Ada Lovelace (ada)\nActive app: Mail\n"
        "Window title: Re: Library wing, revised estimate\nDomain: mail.example.com");
    std::vector<llama_token> tokens(4096);
    for (auto _ : state) {
        for (const std::string& text : texts) {
            benchmark::DoNotOptimize(llama_tokenize(s.model->vocab(), text.c_str(),
                                                    static_cast<std::int32_t>(text.size()), tokens.data(),
                                                    static_cast<std::int32_t>(tokens.size()), false, false));
        }
    }
}

QUILLET_BENCH_REFERENCE(BM_FieldStartSectionsWarmCache, BM_LlamaTokenizeFieldStartTexts);
QUILLET_BENCH_REFERENCE(BM_FieldStartSectionsColdCache, BM_LlamaTokenizeFieldStartTexts);

// ---- Every cycle ------------------------------------------------------------------------------

using Records = CompletionManagerRecords;

struct CycleInputs {
    CycleInputs() {
        const std::string head = bench::documentHead(2000).substr(0, 1990);
        base.assign(head.begin(), head.end());
        const char* words[] = {" and", " but", " so", " then", " the", " we", " it", " to", " and then"};
        for (const char* word : words) {
            Records::CompletionResult::Completion completion;
            for (const char* piece : {word, " agreed", " to", " meet", " again"}) {
                completion.tokenizedString.tokens.push_back({1, Bytes(piece, piece + std::strlen(piece)), {}, {}});
            }
            result.completions.push_back(std::move(completion));
        }
        result.userInputLastLine = base;
        result.completionRequest.completionType = EmojiCompletionType::regular();
        // The last completion is the one that fits: the others diverge after the base line.
        snapshot.userInputLastLine = head;
        snapshot.completionText = " and then agreed";
        snapshot.completionRequest = result.completionRequest;
        typed = base;
        for (char c : std::string(" and th")) typed.push_back(static_cast<std::uint8_t>(c));
    }
    Bytes base;
    Records::CompletionResult result;
    Records::DisplayedAcceptSnapshot snapshot;
    Bytes typed;
};

const CycleInputs& cycleInputs() {
    static const CycleInputs inputs;
    return inputs;
}

void BM_StillMatches(benchmark::State& state) {
    const auto& in = cycleInputs();
    for (auto _ : state) benchmark::DoNotOptimize(in.snapshot.stillMatches(in.result, in.typed));
}

void BM_UntypedRemainder(benchmark::State& state) {
    const auto& in = cycleInputs();
    for (auto _ : state) benchmark::DoNotOptimize(in.snapshot.untypedRemainder(in.typed));
}

void BM_FirstCompletionMatching(benchmark::State& state) {
    const auto& in = cycleInputs();
    for (auto _ : state) benchmark::DoNotOptimize(Records::firstCompletionMatching(in.typed, in.result));
}

// What a naive check costs: comparing the typed bytes with the base line once per completion.
void BM_MemcmpNineLines(benchmark::State& state) {
    const auto& in = cycleInputs();
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < 9; ++i) {
            const std::uint8_t* typed = in.typed.data();
            benchmark::DoNotOptimize(typed);
            sum += std::memcmp(typed, in.base.data(), in.base.size());
        }
        benchmark::DoNotOptimize(sum);
    }
}

QUILLET_BENCH_REFERENCE(BM_StillMatches, BM_MemcmpNineLines);
QUILLET_BENCH_REFERENCE(BM_UntypedRemainder, BM_MemcmpNineLines);
QUILLET_BENCH_REFERENCE(BM_FirstCompletionMatching, BM_MemcmpNineLines);

void printCacheRatio(const std::map<std::string, bench::ReportedRun>& runs) {
    const auto warm = runs.find("BM_FieldStartSectionsWarmCache");
    const auto cold = runs.find("BM_FieldStartSectionsColdCache");
    if (warm == runs.end() || cold == runs.end() || warm->second.seconds <= 0) return;
    std::printf("\nTokenizer cache at a field start: cold %.1f us, warm %.1f us, cache ratio (cold / warm) %.2f\n",
                cold->second.seconds * 1e6, warm->second.seconds * 1e6, cold->second.seconds / warm->second.seconds);
}

[[maybe_unused]] const bool kSummary = bench::addSummary(printCacheRatio);

}  // namespace

BENCHMARK(BM_FieldStartSectionsWarmCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FieldStartSectionsColdCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LlamaTokenizeFieldStartTexts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StillMatches);
BENCHMARK(BM_UntypedRemainder);
BENCHMARK(BM_FirstCompletionMatching);
BENCHMARK(BM_MemcmpNineLines);
