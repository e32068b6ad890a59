// The request and the section assembly of the single prompt layout on the path every keystroke
// takes, against plain llama_tokenize of the same text in the same program: a document of about
// 6,900 characters whose last word grows by one character per call, with the tokenization cache
// and the vocabulary tables warm.
//
// The vocabulary is the bench model's (QUILLET_BENCH_MODEL=FILE.gguf for a real model).

#include <llama.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/concurrency/threaded_runtime.h"
#include "prompt/completion_request.h"
#include "prompt/section_assembly.h"
#include "runtime/model.h"
#include "runtime/tokenizer.h"
#include "support/bench_main.h"
#include "support/engine_bench_support.h"

namespace {

using namespace quillet;

bench::VocabularySetup& setup() {
    static bench::VocabularySetup instance("request-bench");
    return instance;
}

std::string documentHead() { return bench::documentHead(6820) + "We hope the new plans will be "; }

// The word being typed, one character longer on each call, starting again when it is whole.
std::string typedWord(std::int64_t call) {
    static const std::string kWord = "extraordinarily";
    return kWord.substr(0, 1 + static_cast<std::size_t>(call % static_cast<std::int64_t>(kWord.size())));
}

// What prompt building hands the assembler in the single layout: the far text after the caret
// in its wrapping, and the request's prompt tokens, both cut semantically, in the budget left
// beside a prompt of about 800 tokens.
PAO assembleSingleLayout(const CompletionRequest& request, const std::vector<std::int32_t>& after,
                         const std::vector<std::int32_t>& afterHeading, const std::vector<std::int32_t>& afterFooter,
                         Tokenizer& tokenizer) {
    constexpr std::int64_t kRemaining = 1161;
    constexpr std::int64_t kStep = 32;
    constexpr double kUtilization = 0.85;
    std::vector<PSD> sections;
    sections.reserve(2);
    sections.push_back({PSID::afterCursor, SectionContent::tokens(after), afterHeading, afterFooter, kRemaining, 1,
                        SectionTruncation::semantic(TokenizerProtocol::TruncationMode::tail, kUtilization)});
    sections.push_back({PSID::beforeCursor,
                        SectionContent::tokens(request.promptTokens),
                        {},
                        {},
                        kRemaining,
                        1,
                        SectionTruncation::semantic(TokenizerProtocol::TruncationMode::head, kUtilization)});
    return PAO::assemble(std::move(sections), tokenizer, kRemaining, kStep);
}

void BM_RequestAndAssemblyPerKeystroke(benchmark::State& state) {
    auto& s = setup();
    Tokenizer& tokenizer = *s.tokenizer;
    const std::string head = documentHead();
    const auto after = tokenizer.tokenize(" and ready before the summer, as the members asked.", false, false);
    const auto afterHeading = tokenizer.tokenize("<after>", false, false);
    const auto afterFooter = tokenizer.tokenize("</after>", false, false);
    for (int i = 0; i < 40; ++i) {  // warm caches
        const auto request = CompletionRequest::make(head + typedWord(i), tokenizer, true, std::nullopt, std::nullopt);
        if (!request) std::abort();
        assembleSingleLayout(*request, after, afterHeading, afterFooter, tokenizer);
    }
    std::int64_t call = 0;
    std::size_t healed = 0;
    std::size_t promptTokens = 0;
    for (auto _ : state) {
        const auto request =
            CompletionRequest::make(head + typedWord(call++), tokenizer, true, std::nullopt, std::nullopt);
        const PAO assembled = assembleSingleLayout(*request, after, afterHeading, afterFooter, tokenizer);
        healed += request->requiredPrefix ? 1 : 0;
        promptTokens += PAO::sectionTokens(PSID::beforeCursor, assembled.sections).size();
        benchmark::DoNotOptimize(assembled.sections.data());
    }
    state.counters["characters"] = static_cast<double>(head.size() + 8);
    state.counters["healed"] = benchmark::Counter(static_cast<double>(healed), benchmark::Counter::kAvgIterations);
    state.counters["beforeCursorTokens"] =
        benchmark::Counter(static_cast<double>(promptTokens), benchmark::Counter::kAvgIterations);
}

void BM_LlamaTokenizeWholeText(benchmark::State& state) {
    bench::tokenizeWithLibrary(state, setup().model->vocab(), documentHead(), typedWord);
}

BENCHMARK(BM_RequestAndAssemblyPerKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LlamaTokenizeWholeText)->Unit(benchmark::kMicrosecond);
QUILLET_BENCH_REFERENCE(BM_RequestAndAssemblyPerKeystroke, BM_LlamaTokenizeWholeText);

}  // namespace
