// Autocorrection's spelling checks: the whole-text check of what lies before the caret (it
// grows with the field) against hunspell's own check of the one word that matters, and the
// single-word check and guesses that follow a flagged word.

#include <hunspell.hxx>
#include <memory>
#include <string>
#include <vector>

#include "foundation/installed.h"
#include "foundation/text/unicode.h"
#include "platform/appkit/hunspell_dictionaries.h"
#include "platform/appkit/ns_spell_checker.h"
#include "support/bench_main.h"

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

}  // namespace
