// The emoji trigger check runs at every keystroke and the shortcode search at every typed
// letter of a shortcode; both against the plain work they cannot avoid.

#include <stdlib.h>
#include <string.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/text/unicode.h"
#include "platform/concurrency/threaded_runtime.h"
#include "platform/system/bundle.h"
#include "prompt/emoji/emoji_completion_support.h"
#include "prompt/emoji/emoji_inventory.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"
#include "support/bench_main.h"

namespace {

using namespace quillet;

const std::string kParagraph =
    "Thanks for sending the draft over. I read it on the train this morning and I think the second "
    "section works much better now that the examples come first; the numbers in the table still "
    "need a source, and the closing paragraph repeats the introduction almost word for word. "
    "Could we talk it through tomorrow after lunch, or on Thursday if that suits you better? ";

// The settings and the generated lists, under a home folder of their own removed at exit.
struct Setup {
    Setup() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) home = pattern;
        ::setenv("QUILLET_HOME", home.c_str(), 1);
        Bundle::setResourcePathForTesting(std::filesystem::path(QUILLET_BENCH_RESOURCES_DIR));
        for (int i = 0; i < 6; ++i) text += kParagraph;
        (void)EmojiInventory::shortcodeSearchTable();
    }
    ~Setup() {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    // Observers announce on the main queue: a runtime for the program's life.
    ThreadedRuntime runtime;
    std::filesystem::path home;
    std::string text;
    AppOverridesStore store{nullptr};
    AppOverridesManager overrides{store};
};

Setup& setup() {
    static Setup s;
    return s;
}

// One keystroke after another: the text typed so far grows by one byte each time.
void BM_CompletionTypePlainText(benchmark::State& state) {
    Setup& s = setup();
    std::size_t length = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EmojiCompletionSupport::completionType(
            std::string_view(s.text).substr(0, length), true, "com.example.mail", std::nullopt, s.overrides));
        length = length == s.text.size() ? 1 : length + 1;
    }
}
BENCHMARK(BM_CompletionTypePlainText);

// What every check needs at least: the start of the current line, found from the end.
void BM_LastLineBreakPlainText(benchmark::State& state) {
    Setup& s = setup();
    std::size_t length = 1;
    for (auto _ : state) {
        const std::string_view typed = std::string_view(s.text).substr(0, length);
        std::size_t end = typed.size();
        while (end > 0) {
            const unicode::DecodedScalar scalar = unicode::decodeScalarBefore(typed, end);
            if (unicode::isLineBreak(scalar.value)) break;
            end -= scalar.length;
        }
        benchmark::DoNotOptimize(end);
        length = length == s.text.size() ? 1 : length + 1;
    }
}
BENCHMARK(BM_LastLineBreakPlainText);
QUILLET_BENCH_REFERENCE(BM_CompletionTypePlainText, BM_LastLineBreakPlainText);

// A shortcode being typed after the paragraph: the pattern runs every time.
void BM_CompletionTypeShortcode(benchmark::State& state) {
    Setup& s = setup();
    const std::string name = " :sweat_smile";
    std::vector<std::string> typed;
    for (std::size_t n = 3; n <= name.size(); ++n) typed.push_back(s.text + name.substr(0, n));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            EmojiCompletionSupport::completionType(typed[i], true, "com.example.mail", std::nullopt, s.overrides));
        i = (i + 1) % typed.size();
    }
}
BENCHMARK(BM_CompletionTypeShortcode);
QUILLET_BENCH_REFERENCE(BM_CompletionTypeShortcode, BM_LastLineBreakPlainText);

void BM_SearchShortcodes(benchmark::State& state) {
    setup();
    for (auto _ : state) benchmark::DoNotOptimize(EmojiInventory::searchShortcodes("smi"));
    state.counters["lines"] = static_cast<double>(EmojiInventory::shortcodeSearchTable().size());
}
BENCHMARK(BM_SearchShortcodes);

// The same bytes, each line searched once, nothing collected.
void BM_MemmemOverShortcodeLines(benchmark::State& state) {
    setup();
    const auto& rows = EmojiInventory::shortcodeSearchTable();
    for (auto _ : state) {
        std::size_t hits = 0;
        for (const auto& row : rows)
            hits += memmem(row.lowercasedLine.data(), row.lowercasedLine.size(), "smi", 3) != nullptr;
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_MemmemOverShortcodeLines);
QUILLET_BENCH_REFERENCE(BM_SearchShortcodes, BM_MemmemOverShortcodeLines);

}  // namespace
