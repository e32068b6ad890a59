// The caret-line alignment on the main thread: the cycle's entry on a cache hit and the
// display's lookup of a finished entry, both on every suggestion (each iteration includes the
// per-application override lookup the entry makes), and one whole run on the simulated
// desktop (caret line by markers, strip capture, size search), reported as a share of a 16 ms
// frame in the "frame%" column.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/concurrency/executor.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_platform.h"
#include "screencontext/cursor_line_alignment.h"
#include "screencontext/cursor_line_alignment_cache.h"
#include "storage/overrides/app_overrides_store.h"
#include "support/bench_main.h"
#include "support/frame_share.h"

namespace {

using namespace quillet;
using CursorLineAlignment::CLAR;

const std::string kLine = "Thanks for the notes, I will send the revised draft tonight.";

struct Desktop {
    Desktop() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) ::setenv("QUILLET_HOME", pattern.c_str(), 1);
    }
    ManualRuntime runtime;
    sim::SimPlatform sim;
    sim::SimApp& app = sim.desktop().launch({.bundleIdentifier = "com.example.editor", .name = "Editor"});
    sim::SimWindow& window = app.addWindow({.title = "Doc", .frame = {100, 60, 900, 300}});
    sim::SimElement& field = window.addTextArea({.frame = CGRect{120, 100, 840, 160},
                                                 .text = kLine + "\nand the next line",
                                                 .insets = NSEdgeInsets{6, 6, 6, 6},
                                                 .font = sim::SimFont{"DejaVu Sans", 15}});
    NSFont font = NSFont::fontWithName("DejaVu Sans", 15).value();
    AppOverridesStore overrides{nullptr};

    CGRect caret() {
        field.text()->select(CFRange{static_cast<std::int64_t>(kLine.size()), 0});
        return field.text()->caretRect();
    }
    // Runs the body as one task on the main queue until it finishes.
    template <class F>
    void onMain(F body) {
        auto task = Task<void>::spawn(mainQueue(), std::move(body));
        runtime.runUntilIdle();
    }
};

Desktop& desktop() {
    static Desktop* d = [] {
        auto* made = new Desktop();
        CursorLineAlignment::setOverridesStore(&made->overrides);
        return made;
    }();
    return *d;
}

// A finished entry for the caret's key, as a run that measured 60 characters leaves it.
void storeFinishedEntry(Desktop& d, const CGRect& caret) {
    d.onMain([&]() -> Task<void> {
        CLAC::shared().removeAll();
        CLAC::shared().setRun(
            [](CLAC::Request) -> Task<std::optional<CLAR>> { co_return CLAR{1, 0.97, 0.95, false, 15, true, 60}; });
        co_await CursorLineAlignment::alignCaretLine(d.field.element(), caret, d.font, d.window.windowNumber(),
                                                     "com.example.editor", 60);
    });
}

void BM_AlignCaretLineCacheHit(benchmark::State& state) {
    Desktop& d = desktop();
    const CGRect caret = d.caret();
    storeFinishedEntry(d, caret);
    const AXUIElement element = d.field.element();
    d.onMain([&]() -> Task<void> {
        for (auto _ : state) {
            co_await CursorLineAlignment::alignCaretLine(element, caret, d.font, d.window.windowNumber(),
                                                         "com.example.editor", 60);
        }
    });
}
BENCHMARK(BM_AlignCaretLineCacheHit);

void BM_AwaitAlignmentFinishedEntry(benchmark::State& state) {
    Desktop& d = desktop();
    const CGRect caret = d.caret();
    storeFinishedEntry(d, caret);
    d.onMain([&]() -> Task<void> {
        for (auto _ : state) {
            auto result = co_await CursorLineAlignment::awaitAlignment(d.window.windowNumber(), d.font, caret);
            benchmark::DoNotOptimize(result);
        }
    });
}
BENCHMARK(BM_AwaitAlignmentFinishedEntry);

void BM_WholeRun(benchmark::State& state) {
    Desktop& d = desktop();
    const CGRect caret = d.caret();
    const AXUIElement element = d.field.element();
    bool measured = true;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        d.onMain([&]() -> Task<void> {
            const auto result = co_await CursorLineAlignment::runAlignment(
                element, caret, d.font, d.window.windowNumber(), "com.example.editor");
            measured = measured && result.has_value();
        });
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!measured) state.SkipWithError("a run found no match");
    bench::reportFrameShare(state, elapsed);
}
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond);

}  // namespace
