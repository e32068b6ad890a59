// The suggestion lists' cost on the main thread, every time a list is shown, each also as a
// share of a 16 ms frame ("frame%"): a content change of a three-row inline list (rows rebuilt,
// intrinsic size, both anchor offsets), numbered and after a typed prefix, and the
// word-alternatives panel's fitting size for five words, cold and with its row-metrics cache
// warm. Beside them the floor the caches keep from repeating: one bare CoreText line and its
// typographic bounds per row.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "overlays/inline_suggestions_overlay.h"
#include "overlays/word_alternatives_list_view.h"
#include "platform/appkit/text/ct_line.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_platform.h"
#include "support/bench_main.h"
#include "support/frame_share.h"

namespace {

using namespace quillet;

struct Scene {
    Scene() { sim.system().setOperatingSystemVersion({26, 0, 0}); }
    ManualRuntime runtime;
    sim::SimPlatform sim;
};

const std::vector<std::string> kFirst = {" tonight, once the figures are in", " tomorrow", " on Monday"};
const std::vector<std::string> kSecond = {" this evening", " after the call", " next week, with the slides"};
const std::vector<std::string> kRests = {"lo there", "p with the figures", "met"};
const std::vector<std::string> kOtherRests = {"lp desk", "lo again", "ping hand"};
const std::vector<std::string> kWords = {"lo", "p", "met", "ium", "lo there"};

void contentChange(benchmark::State& state, bool typedPrefix) {
    Scene scene;
    InlineSuggestionsOverlayViewController controller;
    const NSFont font = NSFont::systemFont(14);
    const std::optional<std::string> prefix = typedPrefix ? std::optional<std::string>("he") : std::nullopt;
    bool flip = false;
    bench::measureFrameShare(state, [&] {
        flip = !flip;
        const auto& rows = typedPrefix ? (flip ? kRests : kOtherRests) : (flip ? kFirst : kSecond);
        benchmark::DoNotOptimize(controller.showSuggestions(rows, false, prefix, font, false, std::nullopt));
        benchmark::DoNotOptimize(controller.listView->textLeadingInset());
        benchmark::DoNotOptimize(controller.listView->caretAnchorOffset());
    });
}

void BM_InlineListContentChange(benchmark::State& state) { contentChange(state, false); }
BENCHMARK(BM_InlineListContentChange)->Unit(benchmark::kMicrosecond);

void BM_InlineListTypedPrefixContentChange(benchmark::State& state) { contentChange(state, true); }
BENCHMARK(BM_InlineListTypedPrefixContentChange)->Unit(benchmark::kMicrosecond);

void BM_WordListFittingSizeCold(benchmark::State& state) {
    Scene scene;
    auto list = WordAlternativesListView::make();
    list->setWords(kWords, "hel", NSFont::systemFont(14), false);
    bench::measureFrameShare(state, [&] {
        list->rowMetricsCache.reset();
        benchmark::DoNotOptimize(list->fittingSize());
    });
}
BENCHMARK(BM_WordListFittingSizeCold)->Unit(benchmark::kMicrosecond);

void BM_WordListFittingSizeWarm(benchmark::State& state) {
    Scene scene;
    auto list = WordAlternativesListView::make();
    list->setWords(kWords, "hel", NSFont::systemFont(14), false);
    bench::measureFrameShare(state, [&] { benchmark::DoNotOptimize(list->fittingSize()); });
}
BENCHMARK(BM_WordListFittingSizeWarm)->Unit(benchmark::kMicrosecond);
QUILLET_BENCH_REFERENCE(BM_WordListFittingSizeWarm, BM_WordListFittingSizeCold);

// One CoreText line per row and its bounds: what the caches keep from being repeated.
void bareLineBounds(benchmark::State& state, std::size_t rows) {
    Scene scene;
    std::vector<NSAttributedString> texts;
    for (std::size_t i = 0; i < rows; ++i) {
        texts.emplace_back(
            "hel" + kWords[i % kWords.size()],
            NSAttributedString::Attributes{{NSAttributedString::NSFontAttributeName, NSFont::systemFont(14)}});
    }
    bench::measureFrameShare(state, [&] {
        for (const auto& text : texts) {
            benchmark::DoNotOptimize(
                CTLineGetTypographicBounds(CTLineCreateWithAttributedString(text), nullptr, nullptr, nullptr));
        }
    });
}

void BM_BareLineBoundsThreeRows(benchmark::State& state) { bareLineBounds(state, 3); }
BENCHMARK(BM_BareLineBoundsThreeRows)->Unit(benchmark::kMicrosecond);
QUILLET_BENCH_REFERENCE(BM_InlineListTypedPrefixContentChange, BM_BareLineBoundsThreeRows);

void BM_BareLineBoundsFiveRows(benchmark::State& state) { bareLineBounds(state, 5); }
BENCHMARK(BM_BareLineBoundsFiveRows)->Unit(benchmark::kMicrosecond);
QUILLET_BENCH_REFERENCE(BM_WordListFittingSizeCold, BM_BareLineBoundsFiveRows);

}  // namespace
