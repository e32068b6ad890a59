// Text utilities that run for every suggestion shown: first-word extraction, truncation, quote styling
// and spelling variants, on strings of the size completions and field texts have.

#include <string>
#include <vector>

#include "foundation/text/english_spelling_variants.h"
#include "foundation/text/extract_first_word.h"
#include "foundation/text/quote_delimiters.h"
#include "foundation/text/truncation.h"
#include "runtime/tokenized_string.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;

// Each benchmark here prepares its input before the timed loop, then passes each result to
// DoNotOptimize so that the call can't be optimised away. The sample texts are picked by position:
// registration walks the list, later benchmarks name indexes 0 and 2, and the truncation benchmark
// takes an index modulo 5. Reordering the list or changing its length therefore changes what
// several rows measure.
const std::vector<std::string> kSuggestions = {
    " the meeting is scheduled for tomorrow afternoon", "Script and the rest of the build",
    "n't think that's going to work, honestly.",        "\u6F22\u5B57\u3068\u304B\u306A\u306E\u6587\u3067\u3059",
    " caf\u00E9 au lait, s'il vous pla\u00EEt",
};
// The names the suggestions' benchmarks carry, in the same order.
const char* const kSuggestionNames[] = {"english", "wordContinued", "contraction", "japanese", "french"};

// Cuts by bytes, not characters, so a piece may end inside a multi-byte character. Each token's
// number is its byte offset, not a vocabulary entry: " the meeting" gives 0 for " the", 4 for "
// mee" and 8 for "ting". Empty text gives no tokens.
TZS tokenized(std::string_view text, std::size_t piece = 4) {
    TZS tzs;
    for (std::size_t i = 0; i < text.size(); i += piece) {
        const std::string_view bytes = text.substr(i, piece);
        tzs.tokens.push_back(TWP{static_cast<std::int32_t>(i), Bytes(bytes.begin(), bytes.end()), -1.0, -0.5});
    }
    return tzs;
}

void BM_ExtractFirstWordPlain(benchmark::State& state, std::size_t suggestion) {
    const std::string& text = kSuggestions[suggestion];
    for (auto _ : state) benchmark::DoNotOptimize(extractFirstWord(text));
}

// The next-word accept's defaults: camel case on, one character per word in Han and kana.
void BM_ExtractFirstWordNextWordAccept(benchmark::State& state, std::size_t suggestion) {
    const std::string& text = kSuggestions[suggestion];
    // Built once, so the loop times the extraction and not the setup of the segmenters.
    FirstWordOptions options;
    options.splitCamelCase = true;
    options.segmenters = WSS::characterSegmenters();
    for (auto _ : state) benchmark::DoNotOptimize(extractFirstWord(text, options));
}

// One instance per suggestion, named after it.
[[maybe_unused]] const bool kRegistered = [] {
    // Runs during static initialisation, after the two arrays above it, which it reads. A
    // suggestion added without a name would make the lookup read past the end of kSuggestionNames.
    for (std::size_t i = 0; i < kSuggestions.size(); ++i) {
        const std::string name = std::string("/") + kSuggestionNames[i];
        benchmark::RegisterBenchmark(("BM_ExtractFirstWordPlain" + name).c_str(), BM_ExtractFirstWordPlain, i);
        benchmark::RegisterBenchmark(("BM_ExtractFirstWordNextWordAccept" + name).c_str(),
                                     BM_ExtractFirstWordNextWordAccept, i);
    }
    return true;
}();

void BM_WordUnitCount(benchmark::State& state) {
    const std::string& text = kSuggestions[0];
    for (auto _ : state) benchmark::DoNotOptimize(wordUnitCount(text));
}
BENCHMARK(BM_WordUnitCount);

void BM_CompletionOverlapLength(benchmark::State& state) {
    // Its first 19 characters, " tomorrow afternoon", are also the last 19 of the suggestion, so
    // there is a real overlap to find.
    const std::string following = " tomorrow afternoon. See you then";
    for (auto _ : state) benchmark::DoNotOptimize(completionOverlapLength(following, kSuggestions[0]));
}
BENCHMARK(BM_CompletionOverlapLength);

void BM_TruncatedTail(benchmark::State& state) {
    // The index follows the current size: 0 picks the 48-byte English text, 48 % 5 = 3 the 27-byte
    // Japanese one, and 75 % 5 = 0 English again, so the two alternate. For 150 it stops at
    // exactly 150 bytes.
    std::string field;
    while (field.size() < static_cast<std::size_t>(state.range(0))) field += kSuggestions[field.size() % 5];
    for (auto _ : state) benchmark::DoNotOptimize(truncated(field, 200, TruncatePosition::tail));
}
// 150 bytes stay below the limit of 200; the two larger fields exceed it.
BENCHMARK(BM_TruncatedTail)->ArgName("fieldBytes")->Arg(150)->Arg(1000)->Arg(10000);

void BM_TruncatedForAnalytics(benchmark::State& state) {
    const std::string value(500, 'x');
    for (auto _ : state) benchmark::DoNotOptimize(truncatedForAnalytics(value, 100));
}
BENCHMARK(BM_TruncatedForAnalytics);

const QuoteDelimiters kEnglish{"\u201C", "\u201D", "\u2018", "\u2019"};

void BM_QuoteStyleWithoutQuotes(benchmark::State& state) {
    const TZS completion = tokenized(kSuggestions[0]);
    for (auto _ : state) benchmark::DoNotOptimize(completion.applyingQuoteStyle());
}
BENCHMARK(BM_QuoteStyleWithoutQuotes);

void BM_QuoteStyleWithQuotes(benchmark::State& state) {
    const TZS completion = tokenized(" \"Don't,\" she said, \"it's the caf\u00E9's last day.\"");
    for (auto _ : state) benchmark::DoNotOptimize(completion.applyingQuoteStyle(kEnglish));
}
BENCHMARK(BM_QuoteStyleWithQuotes);

void BM_QuoteStyleCurrentDelimiters(benchmark::State& state) {
    // This suggestion has two straight apostrophes, in "n't" and "that's", whereas suggestion 0
    // has no quote marks.
    const TZS completion = tokenized(kSuggestions[2]);
    for (auto _ : state) benchmark::DoNotOptimize(completion.applyingQuoteStyle());
}
BENCHMARK(BM_QuoteStyleCurrentDelimiters);

void BM_SpellingVariantsUnchanged(benchmark::State& state) {
    const TZS completion = tokenized(kSuggestions[0]);
    for (auto _ : state) {
        benchmark::DoNotOptimize(BESM::applyToCompletion(std::string_view("sched"), completion, BESM::wordTable()));
    }
}
BENCHMARK(BM_SpellingVariantsUnchanged);

void BM_SpellingVariantsConverted(benchmark::State& state) {
    // The completion's first letter finishes the typed "colo", so that word spans both arguments.
    // "organized" is itself spread over three tokens: " org", "aniz" and "ed c".
    const TZS completion = tokenized("r of the organized center is gray");
    for (auto _ : state) {
        benchmark::DoNotOptimize(BESM::applyToCompletion(std::string_view("colo"), completion, BESM::wordTable()));
    }
}
BENCHMARK(BM_SpellingVariantsConverted);

}  // namespace
