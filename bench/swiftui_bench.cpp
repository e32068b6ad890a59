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

#include "models/model_repository.h"
#include "platform/appkit/cg_context.h"
#include "platform/concurrency/manual_runtime.h"
#include "platform/sim/sim_platform.h"
#include "platform/swiftui/inspector/view_inspector.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "settings/kit/settings_rows.h"
#include "settings/panes/general_settings_pane.h"
#include "support/bench_main.h"
#include "support/frame_share.h"

namespace {

using namespace quillet;

constexpr int kRows = 40;

struct Page {
    std::vector<bool> values = std::vector<bool>(kRows, false);

    AnyView root() {
        std::vector<AnyView> sections;
        for (int s = 0; s < kRows / 10; ++s) {
            std::vector<AnyView> rows;
            for (int r = 0; r < 10; ++r) {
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

struct Fixture {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    Page page;
    std::shared_ptr<NSHostingView> host;

    Fixture() {
        host = std::make_shared<NSHostingView>(page.root());
        const CGFloat height = host->sizeThatFits({520, std::nullopt}).height;
        host->setFrame(CGRect(0, 0, 520, height));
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
        f.runtime.runUntilIdle();
        benchmark::DoNotOptimize(f.host->passCount());
    });
    if (f.page.values[17] != on) state.SkipWithError("the switch did not write its setting");
    state.counters["views"] = static_cast<double>(f.host->records().size());
}
BENCHMARK(BM_PassAfterOneToggle)->Unit(benchmark::kMicrosecond);

void BM_PassWithNothingChanged(benchmark::State& state) {
    Fixture f;
    bench::measureFrameShare(state, [&] {
        f.host->update();
        benchmark::DoNotOptimize(f.host->passCount());
    });
    state.counters["views"] = static_cast<double>(f.host->records().size());
}
BENCHMARK(BM_PassWithNothingChanged)->Unit(benchmark::kMicrosecond);

void BM_DrawThePage(benchmark::State& state) {
    Fixture f;
    const CGSize size = f.host->frame().size;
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
    double fraction = 0;
    double fractionCompleted() const override { return fraction; }
};

void BM_GeneralPanePassPerDownloadValue(benchmark::State& state) {
    ManualRuntime runtime;
    sim::SimPlatform sim;
    ModelRepository& repository = ModelRepository::shared();
    auto task = std::make_shared<HeldDownload>();
    repository.objectWillChange().send();
    repository.downloadTask = task;
    auto host = std::make_shared<NSHostingView>(AnyView(GeneralSettingsPane{}));
    const CGFloat height = host->sizeThatFits({640, std::nullopt}).height;
    host->setFrame(CGRect(0, 0, 640, height));
    host->update();
    runtime.runUntilIdle();
    const auto passesBefore = host->passCount();
    std::int64_t values = 0;
    bench::measureFrameShare(state, [&] {
        // The next value reaches the pane's progress on the main queue, which redraws it.
        task->fraction = double(++values % 1000) / 1000.0;
        repository.objectWillChange().send();
        runtime.runUntilIdle();
        benchmark::DoNotOptimize(host->passCount());
    });
    if (ViewInspector(*host).findAll("Representable").empty()) state.SkipWithError("no progress bar shown");
    state.counters["passes/value"] = values ? double(host->passCount() - passesBefore) / double(values) : 0;
    state.counters["views"] = static_cast<double>(host->records().size());
    host.reset();
    repository.downloadTask.reset();
    runtime.runUntilIdle();
}
BENCHMARK(BM_GeneralPanePassPerDownloadValue)->Unit(benchmark::kMicrosecond);

}  // namespace
