// One pass of the declarative layer over a 40-row settings page, as every change of a settings
// editor ends in one: evaluation, reconciliation by identity and layout by size proposals,
// after one switch was toggled and after nothing changed. Drawing is measured apart. The
// "frame%" column gives each as a share of a 16 ms main-thread frame. Also the General settings
// pane's pass for one value of a running download, as the pane is evaluated again for every
// value the download delivers.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "foundation/identifiers/calendar_days.h"
#include "foundation/identifiers/date_formatter.h"
#include "models/model_repository.h"
#include "platform/appkit/cg_context.h"
#include "platform/appkit/ns_text_view.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/events/key_codes.h"
#include "platform/sim/sim_desktop.h"
#include "platform/sim/sim_platform.h"
#include "platform/swiftui/charts/chart_view.h"
#include "platform/swiftui/inspector/view_inspector.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/swiftui/text_editor.h"
#include "preferences/preference_keys.h"
#include "preferences/preferences_holder.h"
#include "settings/kit/settings_rows.h"
#include "settings/panes/completion_stats_model.h"
#include "settings/panes/general_settings_pane.h"
#include "settings/panes/personalization_settings_pane.h"
#include "support/bench_main.h"
#include "support/frame_share.h"

namespace {

using namespace quillet;

// Keep this a multiple of ten: root builds kRows / 10 sections of ten rows, so a remainder would
// get no row.
constexpr int kRows = 40;

// The rows' bindings hold this pointer, so a page must stay where it is for as long as a view
// built from it is in use.
struct Page {
    std::vector<bool> values = std::vector<bool>(kRows, false);

    AnyView root() {
        std::vector<AnyView> sections;
        for (int s = 0; s < kRows / 10; ++s) {
            std::vector<AnyView> rows;
            for (int r = 0; r < 10; ++r) {
                // Section 1, row 7 is setting 17, the one the toggle benchmark switches; being
                // odd, it also carries a description with a link.
                const int i = s * 10 + r;
                rows.push_back(ToggleSettingRow{
                    "Setting " + std::to_string(i),
                    i % 2 ? std::optional<std::string>("A description of what the setting does, with a "
                                                       "[link](https://example.com/help).")
                          : std::nullopt,
                    Binding<bool>([this, i] { return bool(values[std::size_t(i)]); },
                                  [this, i](bool v) { values[std::size_t(i)] = v; })});
            }
            sections.push_back(SettingsGroup{"Section " + std::to_string(s), EmptyView(), std::move(rows)});
        }
        return SettingsContainer{std::move(sections)};
    }
};

// Members are destroyed in reverse order: the host goes first, while the page its bindings point
// to, the platform and the runtime still exist.
struct Fixture {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    Page page;
    std::shared_ptr<NSHostingView> host;

    Fixture() {
        host = std::make_shared<NSHostingView>(page.root());
        // With no height proposed, the page answers with the height it wants at a width of 520,
        // and the frame then takes all forty rows.
        const CGFloat height = host->sizeThatFits({520, std::nullopt}).height;
        host->setFrame(CGRect(0, 0, 520, height));
        // The first pass is done here, so the benchmarks measure later passes and not the building
        // of the page.
        host->update();
    }
};

void BM_PassAfterOneToggle(benchmark::State& state) {
    Fixture f;
    ViewInspector inspector(*f.host);
    bool on = false;
    bench::measureFrameShare(state, [&] {
        on = !on;
        inspector.toggle("Setting 17").set(on);
        // Work that the switch left on the runtime is finished inside the measured body, so none
        // of it carries over to the next round.
        f.runtime.runUntilIdle();
        benchmark::DoNotOptimize(f.host->passCount());
    });
    // Compares the stored value with the last one set, so that a toggle that no longer reaches its
    // binding is reported.
    if (f.page.values[17] != on) state.SkipWithError("the switch did not write its setting");
    state.counters["views"] = static_cast<double>(f.host->records().size());
}
BENCHMARK(BM_PassAfterOneToggle)->Unit(benchmark::kMicrosecond);

void BM_PassWithNothingChanged(benchmark::State& state) {
    Fixture f;
    bench::measureFrameShare(state, [&] {
        // Called directly, since there is no change here that would lead to a pass.
        f.host->update();
        benchmark::DoNotOptimize(f.host->passCount());
    });
    state.counters["views"] = static_cast<double>(f.host->records().size());
}
BENCHMARK(BM_PassWithNothingChanged)->Unit(benchmark::kMicrosecond);

void BM_DrawThePage(benchmark::State& state) {
    Fixture f;
    const CGSize size = f.host->frame().size;
    // One pixel per point of the page. The bitmap is made once, outside the measured body, so its
    // allocation is not counted.
    auto context = CGContext::bitmap(std::size_t(size.width), std::size_t(size.height), 8, CGColorSpace::sRGB(),
                                     CGImageAlphaInfo::premultipliedLast);
    if (!context) {
        state.SkipWithError("no bitmap context");
        return;
    }
    bench::measureFrameShare(state, [&] { f.host->displayHierarchy(*context); });
}
BENCHMARK(BM_DrawThePage)->Unit(benchmark::kMicrosecond);

// A download that runs as long as the benchmark holds it, at the share it sets.
struct HeldDownload final : ModelDownloadTask {
    // Setting this tells nobody; the benchmark announces each new value through the repository.
    double fraction = 0;
    double fractionCompleted() const override { return fraction; }
};

void BM_GeneralPanePassPerDownloadValue(benchmark::State& state) {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    // The shared repository outlives this function, so the task placed in it has to be taken out
    // again at the end.
    ModelRepository& repository = ModelRepository::shared();
    auto task = std::make_shared<HeldDownload>();
    repository.objectWillChange().send();
    repository.downloadTask = task;
    auto host = std::make_shared<NSHostingView>(AnyView(GeneralSettingsPane{}));
    const CGFloat height = host->sizeThatFits({640, std::nullopt}).height;
    host->setFrame(CGRect(0, 0, 640, height));
    host->update();
    // Work left from the set-up is finished before the pass count is read, so the count per value
    // starts clean.
    runtime.runUntilIdle();
    const auto passesBefore = host->passCount();
    // Counts the values delivered and also makes them: 1 gives 0.001, 999 gives 0.999 and 1000
    // wraps to 0. Neighbouring values thus always differ, and the share never reaches 1.
    std::int64_t values = 0;
    bench::measureFrameShare(state, [&] {
        // The next value reaches the pane's progress on the main queue, which redraws it.
        task->fraction = double(++values % 1000) / 1000.0;
        repository.objectWillChange().send();
        runtime.runUntilIdle();
        benchmark::DoNotOptimize(host->passCount());
    });
    // Without a progress bar, the passes measured would not be those of a running download.
    if (ViewInspector(*host).findAll("Representable").empty()) state.SkipWithError("no progress bar shown");
    // A result of 1 means one pass for each value delivered; the test for zero avoids a division
    // by zero.
    state.counters["passes/value"] = values ? double(host->passCount() - passesBefore) / double(values) : 0;
    state.counters["views"] = static_cast<double>(host->records().size());
    // The pane goes before its task is cleared, and the runtime is run last so that nothing stays
    // queued when it is destroyed.
    host.reset();
    repository.downloadTask.reset();
    runtime.runUntilIdle();
}
BENCHMARK(BM_GeneralPanePassPerDownloadValue)->Unit(benchmark::kMicrosecond);

}  // namespace

// ---- The personalisation pane's instructions editor and the statistics pane ----

namespace {

// A key window holding one editor, its text view first responder.
struct EditorFixture {
    // The runtime and the platform come first so that they are destroyed last, after the window
    // and the host.
    ManualRuntime runtime;
    sim::SimPlatform sim;
    std::shared_ptr<NSHostingView> host;
    std::unique_ptr<NSWindow> window;
    std::string plain;

    explicit EditorFixture(AnyView root) {
        host = std::make_shared<NSHostingView>(ScrollView(std::move(root)));
        window = std::make_unique<NSWindow>(CGRect(100, 100, 600, 500), NSWindow::titled);
        window->setContentView(host);
        host->setFrame(window->contentView()->bounds());
        window->makeKeyAndOrderFront(nullptr);
        runtime.runUntilIdle();
        window->layoutIfNeeded();
        // The search comes after the window is shown and laid out. Representables that are not
        // text editors give null and are passed over.
        for (const auto* r : ViewInspector(*host).findAll("Representable")) {
            if (auto* view = textEditorTextView(*r->view)) {
                window->makeFirstResponder(view);
                // An empty selection at the end puts the caret there, so a typed key is added and
                // replaces nothing.
                view->setSelectedRange(NSRange{std::int64_t(view->string().size()), 0});
            }
        }
    }
    // One key typed, then taken back, each with its pass: two keystrokes.
    void twoKeystrokes() {
        // The delete key takes the letter back, so the text has the same length in every round,
        // however many rounds are run. The runtime is run after each key so that the two do not
        // share a pass.
        sim.desktop().keyboard().type("x");
        runtime.runUntilIdle();
        sim.desktop().keyboard().press(kVK_Delete);
        runtime.runUntilIdle();
    }
};

void BM_InstructionsKeystrokeWithTheStoredWrite(benchmark::State& state) {
    // Stored before the editor is built, so that it opens on 400 bytes of text, and removed at the
    // end so that later benchmarks do not find it.
    MainAppPreferences::sharedInstance().setString(std::string(400, 'a'), PreferenceKeys::userPrompt);
    EditorFixture f(AnyView(GlobalCustomInstructionsEditor{}));
    // Started after the fixture is built, which leaves the set-up out. Each round is two
    // keystrokes, hence the halving: 1000 rounds in 8 s are reported as 4 s, the time of 1000
    // single keystrokes.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) f.twoKeystrokes();
    // Per keystroke.
    bench::reportFrameShare(state, (std::chrono::steady_clock::now() - start) / 2);
    MainAppPreferences::sharedInstance().removeValue(PreferenceKeys::userPrompt);
}
BENCHMARK(BM_InstructionsKeystrokeWithTheStoredWrite)->Unit(benchmark::kMicrosecond);

void BM_InstructionsKeystrokeWithTheBindingAlone(benchmark::State& state) {
    // Both lambdas share this string, so the editor reads back what it wrote. No preference is
    // written, unlike in the benchmark above.
    auto text = std::make_shared<std::string>(400, 'a');
    EditorFixture f(TextEditor(Binding<std::string>([text] { return *text; }, [text](std::string v) { *text = v; }),
                               {Font::system(13, NSFont::Weight::regular(), Font::Design::monospaced), true})
                        .frame(FrameLimits{.minHeight = 120, .maxHeight = 300}));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) f.twoKeystrokes();
    bench::reportFrameShare(state, (std::chrono::steady_clock::now() - start) / 2);
}
BENCHMARK(BM_InstructionsKeystrokeWithTheBindingAlone)->Unit(benchmark::kMicrosecond);

// Long instructions: prose of the given size in paragraphs of about 600 bytes, or as one
// paragraph, in the editor over a plain binding (the store's write is measured above). A
// keystroke lays the text out once; a pass that changes nothing, not at all.
std::string instructionsOf(std::size_t bytes, bool paragraphs) {
    const std::string sentence = "Write in a calm, plain voice and keep sentences short where you can. ";
    std::string text;
    while (text.size() < bytes) {
        text += sentence;
        // The sentence is 69 bytes, so the remainder is below 69 just after a multiple of 600 is
        // passed: nine sentences make 621, remainder 21, and a break follows. After the first
        // sentence the remainder is 69, so no break comes there.
        if (paragraphs && text.size() % 600 < sentence.size()) text += "\n\n";
    }
    // The loop ends at or above the size asked for, so this cuts and never pads. The text is plain
    // ASCII, so no character is split.
    text.resize(bytes);
    return text;
}

AnyView longTextEditor(std::size_t bytes, bool paragraphs) {
    // The bindings keep the string alive after this function returns.
    auto text = std::make_shared<std::string>(instructionsOf(bytes, paragraphs));
    return TextEditor(Binding<std::string>([text] { return *text; }, [text](std::string v) { *text = v; }),
                      {Font::system(13, NSFont::Weight::regular(), Font::Design::monospaced), true})
        .frame(FrameLimits{.minHeight = 120, .maxHeight = 300});
}

void BM_InstructionsKeystrokeInALongText(benchmark::State& state) {
    // The first argument is the size in bytes; the second is 1 for paragraphs and 0 for one
    // unbroken paragraph. The three sizes and two forms make six runs.
    EditorFixture f(longTextEditor(static_cast<std::size_t>(state.range(0)), state.range(1) != 0));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) f.twoKeystrokes();
    bench::reportFrameShare(state, (std::chrono::steady_clock::now() - start) / 2);
}
BENCHMARK(BM_InstructionsKeystrokeInALongText)
    ->ArgsProduct({{2048, 8192, 32768}, {1, 0}})
    ->ArgNames({"bytes", "paragraphs"})
    ->Unit(benchmark::kMillisecond);

void BM_InstructionsIdlePassInALongText(benchmark::State& state) {
    EditorFixture f(longTextEditor(static_cast<std::size_t>(state.range(0)), true));
    for (auto _ : state) {
        // Asks for a pass although the text is unchanged. The window's layout is in the loop too,
        // so a text layout set off by the pass would show in the time.
        f.host->setNeedsUpdate();
        f.host->update();
        f.window->layoutIfNeeded();
    }
}
BENCHMARK(BM_InstructionsIdlePassInALongText)->Arg(8192)->Arg(32768)->Unit(benchmark::kMicrosecond);

// The statistics pane's work for one pass over a year of days: the series and the figures
// from the records, the chart's layout for its area and its drawing.
void BM_StatisticsPassOverAYear(benchmark::State& state) {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    CompletionStats stats;
    // Taken once and used for the day keys, the chart and the figures, so a run that crosses
    // midnight still works on the same 365 days.
    const Date now = Date::now();
    for (int i = 0; i < 365; ++i) {
        CompletionStats::DayRecord r;
        // The numbers vary from day to day so that the records are not all alike: day 20 gets 3,
        // 50, 0 and 170.
        r.shortCompletions = {i % 17, 30 + i % 90, 0, 150 + i % 400};
        // Keyed by day, so two records for the same day would become one and the bar count checked
        // at the end would fall short.
        stats.perDay[SharedDateFormatters::dayKey().string(*CalendarDays::adding(-i, now))] = r;
    }
    ChartView view;
    view.setFrame(CGRect(0, 0, 680, 300));
    auto context = CGContext::bitmap(680, 300, 8, CGColorSpace::sRGB(), CGImageAlphaInfo::premultipliedLast);
    if (!context) {
        state.SkipWithError("no bitmap context");
        return;
    }
    // Kept outside the measured body so that the last round's count can be checked after it.
    std::size_t bars = 0;
    bench::measureFrameShare(state, [&] {
        const auto points = CompletionStatsModel::chartData(stats, StatsTimeRange::allTime, StatsMetric::words,
                                                            StatsGrouping::day, now);
        const auto figures =
            CompletionStatsModel::summaryFigures(stats, StatsTimeRange::allTime, StatsMetric::words, now);
        // The formatted text is not drawn, so without this the compiler could drop the work.
        benchmark::DoNotOptimize(CompletionStatsModel::formatTimeSaved(figures.wordTotal));
        std::vector<BarMark> marks;
        for (const auto& p : points)
            marks.push_back(BarMark{"Date", p.date, ChartCalendarUnit::day, "Words", p.value, {}});
        // Whole division: 365 points give 45 days for the axis.
        view.setContent(
            ChartContent{std::move(marks), ChartXAxis{ChartCalendarUnit::day, int(points.size() / 8), "MMMd"}});
        bars = view.chartLayout().bars.size();
        view.displayHierarchy(*context);
    });
    // Each of the 365 days must have its bar; fewer would mean that less work was measured than a
    // full year.
    if (bars != 365) state.SkipWithError("a day is missing from the chart");
}
BENCHMARK(BM_StatisticsPassOverAYear)->Unit(benchmark::kMicrosecond);

}  // namespace
